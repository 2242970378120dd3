#include "profiles/settings_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>

#include "profiles/hex_text.h"
#include "profiles/text_helpers.h"
#include "support/test_support.h"
#include "translation/translation_catalogue.h"

namespace {

namespace fs = std::filesystem;

const std::string kSaveFailure =
    "Error: failed to save '%s'.  Please check file permissions and make sure the name has no illegal "
    "characters.";

std::string save_failure_for(const std::string& file_name) {
    return std::regex_replace(kSaveFailure, std::regex("%s"), file_name);
}

// Every test starts and ends with empty lists, its own settings folder and a recording user interface.
class SettingsFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override {
        clear_profile_lists();
        clear_translations();
    }

    std::string folder() const { return dir_.path().string(); }
    std::string kind_file(const std::string& kind, const std::string& name) const {
        return dir_.file(kind + "/" + name);
    }
    void write(const std::string& relative, const std::string& bytes) {
        fs::create_directories((dir_.path() / relative).parent_path());
        ASSERT_TRUE(write_file_bytes(dir_.file(relative), bytes));
    }
    // Start-up order: materials first, so that printers find them.
    int load_all() {
        return load_profiles(folder() + "/_materials", kMaterialProfiles) +
               load_profiles(folder() + "/_printers", kPrinterProfiles) +
               load_profiles(folder() + "/_styles", kStyleProfiles) +
               load_profiles(folder() + "/_supports", kSupportProfiles);
    }

    TempDir dir_;
    RecordingUserInterface ui_;
};

// A few profiles of every kind with non-default values.
void fill_sample_lists() {
    for (const char* name : {"PLA", "PETG"}) {
        MaterialProfile material;
        material.display_name = name;
        material.temperature_C = 215;
        material.linked_printers = {"Alpha"};
        material.g_code_matl = hex_encode_text(std::string("M106\nM107 ; ") + name);
        material.add_or_replace_profile();
    }
    PrinterProfile printer;
    printer.display_name = "Alpha";
    printer.num_extruders = 2;
    printer.ext_1_mat_name = "PLA";
    printer.ext_2_mat_name = "PETG";
    printer.printer_ID_string = "Line one\nLine two";
    printer.bed_size_x_mm = 123.25f;
    printer.add_or_replace_profile({});
    StyleProfile style;
    style.display_name = "Fine";
    style.layer_thickness_mm = 0.1f;
    style.add_or_replace_profile();
    StyleProfile percent;
    percent.display_name = "Percent";
    percent.layer_thickness_mm = -50.0f;
    percent.add_or_replace_profile();
    SupportProfile support;
    support.display_name = "Everywhere";
    support.support_density = 3;
    support.add_or_replace_profile();
}

// The INI texts of a list in byte order (loading orders profiles by file name, not by insertion).
template <class Profile>
std::vector<std::string> ini_texts(std::vector<Profile>& list) {
    std::vector<std::string> texts;
    for (Profile& profile : list) texts.push_back(profile.to_ini_text());
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct AllTexts {
    std::vector<std::string> printers, materials, styles, supports;
    bool operator==(const AllTexts&) const = default;
};

void PrintTo(const AllTexts& texts, std::ostream* out) {
    for (const auto* list : {&texts.printers, &texts.materials, &texts.styles, &texts.supports}) {
        for (const std::string& text : *list) *out << text;
    }
}

AllTexts all_ini_texts() {
    return {ini_texts(printer_profiles), ini_texts(material_profiles), ini_texts(style_profiles),
            ini_texts(support_profiles)};
}

TEST_F(SettingsFolderTest, SaveThenLoadGivesTheSameProfiles) {
    fill_sample_lists();
    const AllTexts saved = all_ini_texts();
    EXPECT_TRUE(save_profiles(folder()));
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_TRUE(file_exists(kind_file("_printers", "Alpha.ini")));
    EXPECT_TRUE(file_exists(kind_file("_materials", "PETG.ini")));
    EXPECT_TRUE(file_exists(kind_file("_styles", "Percent.ini")));
    EXPECT_TRUE(file_exists(kind_file("_supports", "Everywhere.ini")));

    const std::string bytes = read_file_bytes(kind_file("_styles", "Fine.ini"));
    EXPECT_EQ(bytes.substr(0, 8), "\r\n[Fine]");
    EXPECT_TRUE(std::regex_search(
        bytes, std::regex("\r\nprofile_date=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n$")));
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);  // CR LF line ends

    clear_profile_lists();
    EXPECT_EQ(load_all(), 6);
    EXPECT_EQ(all_ini_texts(), saved);
    EXPECT_EQ(printer_profiles[0].printer_ID_string, "Line one\nLine two");
    EXPECT_EQ(style_profiles[find_style_profile("Percent", -1)].layer_thickness_mm, -50.0f);
}

TEST_F(SettingsFolderTest, SavingTwiceWritesNothingTheSecondTime) {
    fill_sample_lists();
    ASSERT_TRUE(save_profiles(folder()));
    // Mark every file; a second save that wrote anything would replace the mark with a new date.
    const std::string marked_date = "profile_date=2001-02-03 04:05:06\r\n";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        std::string bytes = read_file_bytes(path);
        bytes = std::regex_replace(bytes, std::regex("profile_date=[^\r]*\r\n"), marked_date);
        ASSERT_TRUE(write_file_bytes(path, bytes));
        files.push_back(path);
    }
    ASSERT_EQ(files.size(), 6u);
    EXPECT_TRUE(save_profiles(folder()));
    for (const std::string& path : files) {
        EXPECT_NE(read_file_bytes(path).find(marked_date), std::string::npos) << path;
        EXPECT_FALSE(file_exists(path + FileReplacement::kReplacementSuffix));
    }

    // A changed profile is written again, and only that one.
    style_profiles[0].num_loops += 1;
    EXPECT_TRUE(save_profiles(folder()));
    EXPECT_EQ(read_file_bytes(kind_file("_styles", "Fine.ini")).find(marked_date), std::string::npos);
    EXPECT_NE(read_file_bytes(kind_file("_styles", "Percent.ini")).find(marked_date), std::string::npos);
}

TEST_F(SettingsFolderTest, ImportedProfilesAreNeverWritten) {
    const char* imported_names[] = {"@>> part.Alpha", " @>> part.Alpha", "@>> part./../../evil"};
    for (const char* name : imported_names) {
        PrinterProfile printer;
        printer.display_name = name;
        printer.post_process = hex_encode_text("rm -rf ~");
        printer_profiles.push_back(printer);
        MaterialProfile material;
        material.display_name = name;
        material_profiles.push_back(material);
        StyleProfile style;
        style.display_name = name;
        style_profiles.push_back(style);
        SupportProfile support;
        support.display_name = name;
        support_profiles.push_back(support);
    }
    EXPECT_TRUE(save_profiles(folder()));
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
    EXPECT_TRUE(is_imported_profile_name("@>> x"));
    EXPECT_FALSE(is_imported_profile_name("@> x"));
    EXPECT_FALSE(is_imported_profile_name("x @>> y"));
}

TEST_F(SettingsFolderTest, FileNamesStayInTheKindFolder) {
    const struct {
        const char* display_name;
        const char* file_name;
    } cases[] = {
        {"Fine", "Fine.ini"}, {"PLA - PETG (1)", "PLA - PETG (1).ini"}, {"Caf\xc3\xa9", "Caf\xc3\xa9.ini"},
        {"a/b", "a-b.ini"},   {"../../escape", "..-..-escape.ini"},     {"..\\up", "..-up.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile_file_stem(c.display_name) + ".ini", c.file_name);
        StyleProfile style;
        style.display_name = c.display_name;
        style.add_or_replace_profile();
    }
    EXPECT_TRUE(save_profiles(folder()));
    for (const auto& c : cases) EXPECT_TRUE(file_exists(kind_file("_styles", c.file_name))) << c.file_name;
    // "../../escape" would land beside the settings folder; nothing named after the escaping names may
    // appear there or anywhere inside it. (Only the settings folder itself is walked: other tests create
    // and remove their own folders beside it at the same time.)
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape.ini"));
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "up.ini"));
    int files_misplaced = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (entry.path().filename() == "escape.ini" || entry.path().filename() == "up.ini") ++files_misplaced;
    }
    EXPECT_EQ(files_misplaced, 0);

    // The header keeps the real name, so loading gives the same profiles back.
    clear_profile_lists();
    EXPECT_EQ(load_all(), 6);
    EXPECT_GE(find_style_profile("../../escape", -1), 0);
}

TEST_F(SettingsFolderTest, LoadOrderAndHeaders) {
    write("_styles/b.ini", "[b]\r\nnum_loops=1\r\n");
    write("_styles/A.ini", "[Same]\r\nnum_loops=2\r\n");
    write("_styles/a.ini", "[SAME]\r\nnum_loops=3\r\n");
    write("_styles/Fine.ini", "[ Fine ]\r\nlayer_thickness_mm=0.2\r\nnum_loops = 9\r\n");
    write("_styles/sub/ignored.ini", "[Inner]\r\nnum_loops=4\r\n");
    write("_materials/PLA.ini", "[PLA]\r\nmaterial_name=Other\r\nbed_C=70\r\n");
    write("_printers/Path.ini", "[Path]\r\nbed_STL_filename=C:\\[beds]\\bed.stl\r\nnum_extruders=2\r\n");
    write("_supports/empty.ini", "[Nothing]\r\nunknown_key=1\r\n");

    EXPECT_EQ(list_folder_sorted(folder() + "/_styles"),
              (std::vector<std::string>{"../", "./", "A.ini", "Fine.ini", "a.ini", "b.ini", "sub/"}));
    EXPECT_EQ(load_all(), 6);

    ASSERT_EQ(style_profiles.size(), 3u);
    EXPECT_EQ(style_profiles[0].display_name, "SAME");  // 'a.ini' replaced 'A.ini'
    EXPECT_EQ(style_profiles[0].num_loops, 3);
    EXPECT_EQ(style_profiles[1].display_name, "Fine");
    EXPECT_FLOAT_EQ(style_profiles[1].layer_thickness_mm, 0.2f);
    EXPECT_NE(style_profiles[1].num_loops, 9);  // "num_loops " is not a key
    EXPECT_EQ(style_profiles[2].display_name, "b");

    ASSERT_EQ(material_profiles.size(), 1u);
    EXPECT_EQ(material_profiles[0].display_name, "PLA");
    ASSERT_EQ(printer_profiles.size(), 1u);
    EXPECT_EQ(printer_profiles[0].bed_STL_filename, "C:\\[beds]\\bed.stl");  // a "[" in a value is no header
    EXPECT_EQ(printer_profiles[0].num_extruders, 2);
    EXPECT_TRUE(support_profiles.empty());
}

TEST_F(SettingsFolderTest, ReadProfileFile) {
    std::vector<StyleProfile> styles(3);
    EXPECT_TRUE(read_profile_file(dir_.file("missing.ini"), styles));
    EXPECT_TRUE(styles.empty());
    write("two.ini", "num_loops=2\r\n[First]\r\nnum_loops=3\r\n[First]\r\nnum_loops=4\r\n[Empty]\r\n");
    EXPECT_FALSE(read_profile_file(dir_.file("two.ini"), styles));
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0].section_name, "");
    EXPECT_EQ(styles[1].section_name, "First");
    EXPECT_EQ(styles[2].num_loops, 4);
    EXPECT_TRUE(read_profile_file(dir_.path().string(), styles));  // a folder holds no profile
}

TEST_F(SettingsFolderTest, BadFoldersAndFiles) {
    write("plain", "a regular file");
    std::string ten_megabytes(10u << 20, 'x');
    for (std::size_t i = 80; i < ten_megabytes.size(); i += 81) ten_megabytes[i] = '\n';
    write("_materials/big.ini", ten_megabytes);
    write("_materials/binary.ini", std::string("\0\xff[\r=\n", 6) + std::string(1000, '\xfe'));
    write("_materials/ok.ini", "[ok]\r\nbed_C=60\r\n");
    write("_materials/ok.ini.partial", "[ok]\r\nbed_C=");  // left by an interrupted save

    const struct {
        std::string folder;
        int kind;
        int expected;
    } cases[] = {
        {dir_.file("missing"), kStyleProfiles, 0},
        {dir_.file("plain"), kPrinterProfiles, 0},        // not a folder
        {dir_.file("plain/below"), kSupportProfiles, 0},  // below a regular file
        {dir_.file("_materials"), kMaterialProfiles, 1},
        {folder(), kCombinedProfileFiles, 0},  // no combined files
        {folder(), 17, 0},                     // no such kind
    };
    for (const auto& c : cases) EXPECT_EQ(load_profiles(c.folder, c.kind), c.expected) << c.folder;
    ASSERT_EQ(material_profiles.size(), 1u);
    EXPECT_EQ(material_profiles[0].bed_C, 60);
    EXPECT_TRUE(list_folder_sorted(dir_.file("plain")).empty());
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(SettingsFolderTest, UnwritableFolderIsReportedPerFileAndLosesNothing) {
    fill_sample_lists();
    write("plain", "a regular file");
    EXPECT_FALSE(save_profiles(dir_.file("plain")));  // its kind folders cannot be made
    EXPECT_EQ(ui_.messages.size(), 6u);
    EXPECT_EQ(ui_.messages[0], save_failure_for("Alpha.ini"));
    EXPECT_EQ(read_file_bytes(dir_.file("plain")), "a regular file");
    EXPECT_EQ(printer_profiles.size(), 1u);
}

TEST_F(SettingsFolderTest, FailedSaveKeepsTheOldFileWhole) {
    MaterialProfile material;
    material.display_name = "PLA";
    material.bed_C = 55;
    material.add_or_replace_profile();
    ASSERT_TRUE(save_profiles(folder()));
    const std::string before = read_file_bytes(kind_file("_materials", "PLA.ini"));

    material_profiles[0].bed_C = 65;
    StyleProfile style;
    style.display_name = "Fine";
    style.add_or_replace_profile();
    // The write of PLA.ini fails half-way (a full disk).
    ASSERT_TRUE(fs::exists("/dev/full"));
    fs::create_symlink("/dev/full", kind_file("_materials", "PLA.ini") + FileReplacement::kReplacementSuffix);
    install_translations({{kSaveFailure, "Fehler: '%s' nicht gespeichert."}});

    EXPECT_FALSE(save_profiles(folder()));
    EXPECT_EQ(read_file_bytes(kind_file("_materials", "PLA.ini")), before);
    EXPECT_TRUE(file_exists(kind_file("_styles", "Fine.ini")));  // the others are still written
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0], "Fehler: 'PLA.ini' nicht gespeichert.");  // through the translation

    // A translation with conversions of its own is shown as text, never formatted with missing arguments.
    install_translations({{kSaveFailure, "100%% %d %s %s"}});
    fs::create_symlink("/dev/full", kind_file("_materials", "PLA.ini") + FileReplacement::kReplacementSuffix);
    EXPECT_FALSE(save_profiles(folder()));
    EXPECT_EQ(ui_.messages.back(), "100% %d PLA.ini %s");

    // A target that cannot be replaced (a folder of that name) is reported in English without a catalogue.
    clear_translations();
    fs::create_directories(dir_.path() / "_styles" / "Coarse.ini" / "inside");
    style.display_name = "Coarse";
    style.add_or_replace_profile();
    EXPECT_FALSE(save_profiles(folder()));
    EXPECT_EQ(ui_.messages.back(), save_failure_for("Coarse.ini"));
    EXPECT_TRUE(fs::is_directory(dir_.path() / "_styles" / "Coarse.ini" / "inside"));
}

TEST_F(SettingsFolderTest, MigrationOfCombinedFiles) {
    write("_materials.ini", "\r\n[PLA]\r\nbed_C=60\r\n\r\n[ABS]\r\nbed_C=100\r\n");
    write("_printers.ini", "[Alpha]\r\nnum_extruders=2\r\next_material_1=1\r\next_material_2=0\r\n");
    write("_styles.ini", "[Fine]\r\nnum_loops=3\r\n");
    write("_supports.ini", "[None]\r\nsupport_density=0\r\n");
    write("_printers(0).ini", "older");

    EXPECT_TRUE(migrate_old_profiles(folder()));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0], "Found old-style configuration files.  They were imported and renamed.");
    EXPECT_FALSE(file_exists(dir_.file("_printers.ini")));
    EXPECT_EQ(read_file_bytes(dir_.file("_printers(0).ini")), "older");
    EXPECT_TRUE(file_exists(dir_.file("_printers(1).ini")));
    EXPECT_TRUE(file_exists(dir_.file("_materials(0).ini")));
    EXPECT_TRUE(file_exists(dir_.file("_styles(0).ini")));
    EXPECT_TRUE(file_exists(dir_.file("_supports(0).ini")));

    ASSERT_EQ(printer_profiles.size(), 1u);
    EXPECT_EQ(printer_profiles[0].ext_1_mat_name, "ABS");  // legacy indices follow the file order
    EXPECT_EQ(printer_profiles[0].ext_2_mat_name, "PLA");
    const AllTexts migrated = all_ini_texts();

    // The folder layout now holds the same profiles.
    clear_profile_lists();
    EXPECT_EQ(load_all(), 5);
    EXPECT_EQ(all_ini_texts(), migrated);
    EXPECT_FALSE(read_file_bytes(kind_file("_printers", "Alpha.ini")).empty());

    // Nothing left to migrate.
    EXPECT_FALSE(migrate_old_profiles(folder()));
    EXPECT_EQ(ui_.messages.size(), 1u);
}

TEST_F(SettingsFolderTest, MigrationThatCannotSaveKeepsTheCombinedFiles) {
    write("_styles.ini", "[Fine]\r\nnum_loops=3\r\n");
    write("_styles", "a regular file where the folder should be");
    EXPECT_TRUE(migrate_old_profiles(folder()));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0], save_failure_for("Fine.ini"));
    EXPECT_EQ(read_file_bytes(dir_.file("_styles.ini")), "[Fine]\r\nnum_loops=3\r\n");
    EXPECT_FALSE(file_exists(dir_.file("_styles(0).ini")));
    EXPECT_EQ(style_profiles.size(), 1u);
}

}  // namespace
