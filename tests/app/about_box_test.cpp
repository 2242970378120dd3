// The about text from its facts, the translator credit, and the quick-reference document opened through a
// stand-in `xdg-open` first on PATH, which records the arguments it was given.
#include "app/about_box.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/help_commands.h"
#include "app/main_ui.h"
#include "profiles/text_helpers.h"
#include "support/test_support.h"
#include "translation/translation_catalogue.h"

namespace {

namespace fs = std::filesystem;

// Every field is filled so each test can change one and check its effect; translator_credit is
// left unset, so the text ends with the thanks line and its newline.
AboutFacts facts() {
    AboutFacts f;
    f.version = "1.6.4 Release Linux64";
    f.build_date = "Dec 12 2026, 10:00:00";
    f.cores = 8;
    f.opengl_vendor = "Mesa";
    f.opengl_renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    f.toolkit_version[0] = 1;
    f.toolkit_version[1] = 3;
    f.toolkit_version[2] = 8;
    return f;
}

// Each find is asserted before the offsets are compared, because npos is the largest size_t and
// would make the order checks meaningless. The version search starts at the toolkit label so that
// a "1.3.8" elsewhere cannot satisfy it.
TEST(AboutText, HoldsTheFactsInOrder) {
    const std::string text = about_text(facts());
    const size_t version = text.find("1.6.4 Release Linux64");
    const size_t cores = text.find("\nCPU has 8 cores\n");
    const size_t opengl = text.find("\nOpenGL: Mesa\n        llvmpipe (LLVM 15.0.6, 256 bits)\n");
    const size_t toolkit = text.find("FLTK ..");
    const size_t thanks = text.find("Thanks");
    ASSERT_NE(version, std::string::npos);
    ASSERT_NE(cores, std::string::npos);
    ASSERT_NE(opengl, std::string::npos);
    ASSERT_NE(toolkit, std::string::npos);
    ASSERT_NE(thanks, std::string::npos);
    EXPECT_LT(version, cores);
    EXPECT_LT(cores, opengl);
    EXPECT_LT(opengl, toolkit);
    EXPECT_LT(toolkit, thanks);
    EXPECT_NE(text.find("1.3.8", toolkit), std::string::npos);
    EXPECT_EQ(text.back(), '\n');  // no credit: the thanks end the text
}

// Empty vendor and renderer strings each become "unknown", and the two-line layout with the
// renderer indented eight spaces is kept.
TEST(AboutText, MissingOpenGlStringsAreUnknown) {
    AboutFacts f = facts();
    f.opengl_vendor.clear();
    f.opengl_renderer.clear();
    EXPECT_NE(about_text(f).find("\nOpenGL: unknown\n        unknown\n"), std::string::npos);
}

// The credit holds %s, %n and @B markers; finding them unchanged at the very end shows the credit
// is appended as data and not read as a format. After clear_translations the credit is empty again
// for later tests.
TEST(AboutText, TheTranslatorCreditIsDataAndComesLast) {
    install_translations({{"_Translation_By_", "Traduit par %s %n @B"}});
    AboutFacts f = facts();
    f.translator_credit = translator_credit();
    const std::string text = about_text(f);
    const std::string tail = "\nTraduit par %s %n @B";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    clear_translations();
    EXPECT_EQ(translator_credit(), "");
}

// A relative folder is joined to the current working folder. An absolute folder with a trailing
// slash is joined without a doubled slash.
TEST(QuickReference, PathIsAbsoluteInTheSettingsFolder) {
    const std::string path = quick_reference_path("some folder");
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_EQ(path, (fs::current_path() / "some folder" / kQuickReferenceName).string());
    EXPECT_EQ(quick_reference_path("/opt/p/"), "/opt/p/Plyvander_quick_reference_EN.pdf");
}

// A stand-in opener first on PATH, run from a scratch folder as the working folder.
class StandInOpener : public ::testing::Test {
  protected:
    // PATH and the working folder are saved before they are changed so that TearDown can restore
    // both. Putting bin first means the xdg-open script is found before any system one.
    void SetUp() override {
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        old_cwd_ = fs::current_path();
        fs::create_directories(bin());
        fs::create_directories(work());
        setenv("PATH", (bin() + ":" + old_path_).c_str(), 1);
        fs::current_path(work());
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        setenv("PATH", old_path_.c_str(), 1);
    }
    std::string bin() const { return dir.file("bin"); }
    std::string work() const { return dir.file("work"); }
    std::string record() const { return dir.file("arguments"); }

    // The stand-in writes its argument count and each argument on a line, then exits with `status`.
    void install_opener(int status) {
        // The record holds $# and then each argument on its own line, so a path that had been
        // split into words would show a count above 1.
        const std::string script = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                                   record() + "'\nexit " + std::to_string(status) + "\n";
        ASSERT_TRUE(write_file_bytes(bin() + "/xdg-open", script));
        // owner_all includes the execute bit; without it the script could not be run.
        fs::permissions(bin() + "/xdg-open", fs::perms::owner_all);
    }

    // Polls the running openers until none is left (at most ten seconds).
    void wait_for_openers() {
        // The loop ends when poll_quick_reference_openers reports none running, or after ten
        // seconds, so a hung opener fails the test instead of blocking it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (poll_quick_reference_openers() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    TempDir dir;
    RecordingUserInterface ui;
    std::string old_path_;
    fs::path old_cwd_;
};

TEST_F(StandInOpener, GetsTheDocumentsAbsolutePathAsItsOneArgument) {
    install_opener(0);
    // The folder name holds a space, #, ;, a $(touch x) substitution and both quote kinds. No file
    // x appearing in any of the three folders shows that the path never passed through a shell.
    const std::string folder = dir.file("a b#c;$(touch x)'\"");
    fs::create_directories(folder);
    ASSERT_TRUE(write_file_bytes(folder + "/" + kQuickReferenceName, "%PDF-1.4\n"));
    MainUI window;
    window.settings_folder = folder;
    window.open_quick_reference();
    wait_for_openers();
    EXPECT_EQ(read_file_bytes(record()), "1\n" + folder + "/" + kQuickReferenceName + "\n");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(fs::exists(work() + "/x"));
    EXPECT_FALSE(fs::exists(folder + "/x"));
    EXPECT_FALSE(fs::exists(dir.file("x")));
}

// "settings" is resolved against the working folder set in SetUp, so the expected argument is
// work()/settings/….
TEST_F(StandInOpener, ARelativeSettingsFolderIsMadeAbsolute) {
    install_opener(0);
    fs::create_directories(work() + "/settings");
    ASSERT_TRUE(write_file_bytes(work() + "/settings/" + kQuickReferenceName, "%PDF-1.4\n"));
    MainUI window;
    window.settings_folder = "settings";
    window.open_quick_reference();
    wait_for_openers();
    EXPECT_EQ(read_file_bytes(record()), "1\n" + work() + "/settings/" + kQuickReferenceName + "\n");
}

// The three failures share one window and one ui.messages list; the size checks confirm that each
// step adds exactly one alert.
TEST_F(StandInOpener, FailuresGiveTheAlert) {
    const std::string folder = dir.file("settings");
    fs::create_directories(folder);
    MainUI window;
    window.settings_folder = folder;
    window.program_folder = dir.file("nowhere");

    // No document: the opener is not started; the files looked for are named.
    install_opener(0);
    // With no document, no record file exists, which shows the opener was never started. The alert
    // lists the reference in the settings folder, then the guide there, then the guide in the
    // program folder.
    window.open_quick_reference();
    wait_for_openers();
    EXPECT_FALSE(fs::exists(record()));
    const std::string pdf = folder + "/" + kQuickReferenceName;
    ASSERT_EQ(ui.messages,
              std::vector<std::string>{"Opening the QuickStart PDF failed.\n" + pdf + "\n" + folder + "/" +
                                       kQuickStartGuideName + "\n" + dir.file("nowhere") + "/" +
                                       kQuickStartGuideName + "\nNone of these files exists."});
    EXPECT_EQ(ui.message_kinds.back(), MessageKind::alert);

    // The opener ends with status 3: the file and what the status means.
    ASSERT_TRUE(write_file_bytes(pdf, "%PDF-1.4\n"));
    // Exit status 3 is reported with its meaning, and the record file shows that the script did
    // run.
    install_opener(3);
    window.open_quick_reference();
    wait_for_openers();
    EXPECT_TRUE(fs::exists(record()));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages.back(),
              "Opening the QuickStart PDF failed.\n" + pdf +
                  "\n'xdg-open' ended with status 3: a program it needs to open this kind of "
                  "file was not found.");

    // No opener anywhere on PATH: the system's reason and where the opener comes from.
    setenv("PATH", bin().c_str(), 1);
    // PATH now holds only bin, and removing the script leaves no xdg-open to find, so the start
    // fails with the system's "No such file or directory" text.
    fs::remove(bin() + "/xdg-open");
    window.open_quick_reference();
    wait_for_openers();
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages.back(), "Opening the QuickStart PDF failed.\n" + pdf +
                                      "\n'xdg-open' could not be started: No such file or directory.\nThe "
                                      "desktop's opener comes with the package xdg-utils.");
}

}  // namespace
