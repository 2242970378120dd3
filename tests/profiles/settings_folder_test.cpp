#include "profiles/settings_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "profiles/hex_text.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"
#include "support/test_support.h"
#include "translation/translation_catalogue.h"

namespace {

namespace fs = std::filesystem;

// The message for a file that cannot be written: the first sentence, the advice that fits the reason
// and the reason.
std::string save_failure_for(const std::string& file_name, const std::string& advice,
                             const std::string& reason) {
    return "Error: failed to save '" + file_name + "'.  " + advice + "\n(" + reason + ")";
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
    EXPECT_EQ(ui_.messages[0],
              save_failure_for("Alpha.ini", "Please make sure the folder exists.", "Not a directory"));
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
    // The write of PLA.ini fails half-way (a full disk): files as long as it cannot be written, while the
    // much shorter style file can.
    install_translations({{"Error: failed to save '%s'.", "Fehler: '%s' nicht gespeichert."},
                          {"Please raise the limit on file size.", "Bitte die Dateigröße erlauben."}});
    {
        FileSizeLimit full(before.size() - 1);
        EXPECT_FALSE(save_profiles(folder()));
    }
    EXPECT_EQ(read_file_bytes(kind_file("_materials", "PLA.ini")), before);
    EXPECT_TRUE(file_exists(kind_file("_styles", "Fine.ini")));  // the others are still written
    ASSERT_EQ(ui_.messages.size(), 1u);
    // Through the translation, with the system's reason.
    EXPECT_EQ(ui_.messages[0],
              "Fehler: 'PLA.ini' nicht gespeichert.  Bitte die Dateigröße erlauben.\n(File too large)");
    EXPECT_TRUE(replacement_files_in(dir_.path() / "_materials").empty());

    // A translation with conversions of its own is shown as text, never formatted with missing arguments.
    install_translations({{"Error: failed to save '%s'.", "100%% %d %s %s"}});
    {
        FileSizeLimit full(before.size() - 1);
        EXPECT_FALSE(save_profiles(folder()));
    }
    EXPECT_EQ(ui_.messages.back(),
              "100% %d PLA.ini %s  Please raise the limit on file size.\n(File too large)");

    // A target that cannot be replaced (a folder of that name) is reported in English without a catalogue.
    clear_translations();
    fs::create_directories(dir_.path() / "_styles" / "Coarse.ini" / "inside");
    style.display_name = "Coarse";
    style.add_or_replace_profile();
    EXPECT_FALSE(save_profiles(folder()));
    EXPECT_EQ(
        ui_.messages.back(),
        save_failure_for("Coarse.ini", "Please give the name of a file, not of a folder.", "Is a directory"));
    EXPECT_TRUE(fs::is_directory(dir_.path() / "_styles" / "Coarse.ini" / "inside"));
}

// A profile file whose write permission was taken away is not replaced by the save: the message names
// the file, the result is false, the file keeps its bytes, and the other profiles are still saved.
TEST_F(SettingsFolderTest, AReadOnlyProfileFileIsNotReplaced) {
    MaterialProfile material;
    material.display_name = "PLA";
    material.bed_C = 55;
    material.add_or_replace_profile();
    ASSERT_TRUE(save_profiles(folder()));
    const std::string path = kind_file("_materials", "PLA.ini");
    const std::string before = read_file_bytes(path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    material_profiles[0].bed_C = 65;
    StyleProfile style;
    style.display_name = "Fine";
    style.add_or_replace_profile();
    EXPECT_FALSE(save_profiles(folder()));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0],
              save_failure_for("PLA.ini", "Please check file permissions.", "Permission denied"));
    EXPECT_EQ(read_file_bytes(path), before);
    EXPECT_TRUE(file_exists(kind_file("_styles", "Fine.ini")));
    EXPECT_TRUE(replacement_files_in(dir_.path() / "_materials").empty());

    // Unchanged, it is not written at all, and nothing is said.
    material_profiles[0].bed_C = 55;
    EXPECT_TRUE(save_profiles(folder()));
    EXPECT_EQ(ui_.messages.size(), 1u);
}

// Names in a kind folder that are no regular files, and files larger than any profile, are said and
// passed over without waiting on them; the profiles beside them load.
TEST_F(SettingsFolderTest, WhatIsNoProfileFileIsSaidAndPassedOver) {
    write("_styles/Fine.ini", "[Fine]\r\nlayer_thickness_mm=0.1\r\n");
    ASSERT_EQ(::mkfifo(kind_file("_styles", "pipe.ini").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", kind_file("_styles", "zero.ini"));
    write("_styles/huge.ini", "[Huge]\r\nlayer_thickness_mm=0.3\r\n");
    fs::resize_file(kind_file("_styles", "huge.ini"), (std::uintmax_t{64} << 20) + 1);
    EXPECT_EQ(load_profiles(folder() + "/_styles", kStyleProfiles), 1);
    ASSERT_EQ(style_profiles.size(), 1u);
    EXPECT_EQ(style_profiles[0].display_name, "Fine");
    const std::string styles = folder() + "/_styles/";
    EXPECT_EQ(ui_.messages,
              (std::vector<std::string>{
                  "'" + styles + "huge.ini' is not read: it holds more than 64 MB, more than any such file.",
                  "'" + styles + "pipe.ini' is not read: it is a named pipe, not a regular file.",
                  "'" + styles + "zero.ini' is not read: it is a character device, not a regular file.",
              }));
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
    EXPECT_EQ(ui_.messages[0],
              save_failure_for("Fine.ini", "Please make sure the folder exists.", "Not a directory"));
    EXPECT_EQ(read_file_bytes(dir_.file("_styles.ini")), "[Fine]\r\nnum_loops=3\r\n");
    EXPECT_FALSE(file_exists(dir_.file("_styles(0).ini")));
    EXPECT_EQ(style_profiles.size(), 1u);
}

// ---- Profile names: every name that a wizard, Copy or Rename can give survives a save and a load, in each
// of the four kinds. Names that map to the same file name each keep a file of their own, and what cannot be
// stored or loaded faithfully is said, never silently changed. ----

struct NameCase {
    std::string typed;   // the display name as given
    std::string loaded;  // the name it comes back with (blanks at the ends are dropped)
};

std::vector<NameCase> name_table() {
    const std::string long_ascii(300, 'n');
    std::string long_accented;
    while (long_accented.size() < 300) long_accented += "\xc3\xa9";  // 'é', two bytes each
    std::vector<NameCase> cases = {
        {"a/b", "a/b"},
        {"a-b", "a-b"},
        {"a\\b", "a\\b"},
        {"x]y", "x]y"},
        {"x", "x"},
        {"[x]", "[x]"},
        {"[x", "[x"},
        {"x]", "x]"},
        {"a=b", "a=b"},
        {"=", "="},
        {"#hash", "#hash"},
        {";semicolon", ";semicolon"},
        {"mid # and ; signs", "mid # and ; signs"},
        {"  padded  ", "padded"},
        {"\tleading tab", "leading tab"},
        {long_ascii, long_ascii},
        {long_ascii.substr(0, 299) + "m", long_ascii.substr(0, 299) + "m"},  // same first 240 bytes
        {long_accented, long_accented},
        {"Caf\xc3\xa9 \xc3\x9cml\xc3\xa4ut", "Caf\xc3\xa9 \xc3\x9cml\xc3\xa4ut"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"..", ".."},
        {"-", "-"},
    };
    return cases;
}

template <class Profile>
std::vector<std::string> names_of(const std::vector<Profile>& list) {
    std::vector<std::string> names;
    for (const Profile& profile : list) names.push_back(profile.display_name);
    std::sort(names.begin(), names.end());
    return names;
}

template <class Profile>
void add_every_name(const std::vector<NameCase>& cases, float marker) {
    for (size_t i = 0; i < cases.size(); ++i) {
        Profile profile;
        profile.display_name = cases[i].typed;
        // Each profile carries a value of its own, so a profile that overwrote another would show.
        if constexpr (std::is_same_v<Profile, PrinterProfile>) profile.bed_size_x_mm = marker + i;
        if constexpr (std::is_same_v<Profile, MaterialProfile>)
            profile.temperature_C = 100 + static_cast<int>(i);
        if constexpr (std::is_same_v<Profile, StyleProfile>) profile.skin_thickness_mm = marker + i;
        if constexpr (std::is_same_v<Profile, SupportProfile>) profile.brim_mm = marker + i;
        if constexpr (std::is_same_v<Profile, PrinterProfile>)
            profile.add_or_replace_profile({});
        else
            profile.add_or_replace_profile();
    }
}

template <class Profile>
float marker_of(const Profile& profile) {
    if constexpr (std::is_same_v<Profile, PrinterProfile>) return profile.bed_size_x_mm;
    if constexpr (std::is_same_v<Profile, MaterialProfile>)
        return static_cast<float>(profile.temperature_C - 100);
    if constexpr (std::is_same_v<Profile, StyleProfile>) return profile.skin_thickness_mm;
    if constexpr (std::is_same_v<Profile, SupportProfile>) return profile.brim_mm;
}

template <class Profile>
void expect_every_name(const std::vector<NameCase>& cases, const std::vector<Profile>& list, float marker) {
    std::vector<std::string> expected;
    for (const NameCase& c : cases) expected.push_back(c.loaded);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_of(list), expected);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const Profile& p) { return p.display_name == cases[i].loaded; });
        ASSERT_NE(found, list.end()) << cases[i].typed;
        const float expected_marker =
            std::is_same_v<Profile, MaterialProfile> ? static_cast<float>(i) : marker + i;
        EXPECT_EQ(marker_of(*found), expected_marker) << cases[i].typed;
    }
}

// Every name of the table, in every kind, saved into a fresh folder and loaded back: all present, each with
// its own settings; a second save writes nothing.
TEST_F(SettingsFolderTest, EveryNameSurvivesASaveAndALoad) {
    const std::vector<NameCase> cases = name_table();
    add_every_name<PrinterProfile>(cases, 100.0f);
    add_every_name<MaterialProfile>(cases, 0.0f);
    add_every_name<StyleProfile>(cases, 1.0f);
    add_every_name<SupportProfile>(cases, 1.0f);
    ASSERT_TRUE(save_profiles(folder()));
    EXPECT_TRUE(ui_.messages.empty()) << ui_.messages.front();

    // No file left the kind folders, and none was written beside them.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (entry.is_directory()) continue;
        EXPECT_EQ(entry.path().parent_path().parent_path(), dir_.path()) << entry.path();
        EXPECT_LE(entry.path().filename().string().size(), 255u);
    }
    std::set<std::string> dates;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
        if (!entry.is_directory())
            dates.insert(entry.path().string() + read_file_bytes(entry.path().string()));

    clear_profile_lists();
    EXPECT_EQ(load_all(), static_cast<int>(4 * cases.size()));
    EXPECT_TRUE(ui_.messages.empty()) << ui_.messages.front();
    expect_every_name(cases, printer_profiles, 100.0f);
    expect_every_name(cases, material_profiles, 0.0f);
    expect_every_name(cases, style_profiles, 1.0f);
    expect_every_name(cases, support_profiles, 1.0f);

    // Saving what was loaded finds every profile in its own file again and leaves all files alone.
    ASSERT_TRUE(save_profiles(folder()));
    std::set<std::string> again;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
        if (!entry.is_directory())
            again.insert(entry.path().string() + read_file_bytes(entry.path().string()));
    EXPECT_EQ(again, dates);
}

// Two names that map to one file name keep two files whichever is saved first, and each file holds the
// profile it was given: a profile is found again by the name in its file, not by the file's number.
TEST_F(SettingsFolderTest, NamesSharingAFileNameKeepFilesOfTheirOwn) {
    for (const char* first : {"a/b", "a-b"}) {
        clear_profile_lists();
        fs::remove_all(dir_.path() / "_styles");
        const std::string second = std::string(first) == "a/b" ? "a-b" : "a/b";
        for (const std::string& name : {std::string(first), second}) {
            StyleProfile style;
            style.display_name = name;
            style.skin_thickness_mm = name == "a/b" ? 1.5f : 2.5f;
            style.add_or_replace_profile();
        }
        ASSERT_TRUE(save_profiles(folder()));
        const std::string styles = folder() + "/_styles";
        EXPECT_EQ(first_profile_name_in_file(styles + "/a-b.ini"), first);
        EXPECT_EQ(first_profile_name_in_file(styles + "/a-b(1).ini"), second);
        EXPECT_EQ(profile_file_for(styles, "a/b"), std::string(first) == "a/b" ? "a-b.ini" : "a-b(1).ini");
        // Case is ignored, as in the profile lists.
        EXPECT_EQ(profile_file_for(styles, "A-B"), std::string(first) == "a-b" ? "a-b.ini" : "a-b(1).ini");
        // A name of the same stem that has no file yet gets the next free number.
        EXPECT_EQ(profile_file_for(styles, "a\\b"), "a-b(2).ini");

        // Changing one of them rewrites its own file only.
        style_profiles[static_cast<size_t>(find_style_profile("a/b", -1))].skin_thickness_mm = 3.0f;
        ASSERT_TRUE(save_profiles(folder()));
        clear_profile_lists();
        load_all();
        ASSERT_EQ(style_profiles.size(), 2u);
        EXPECT_EQ(style_profiles[static_cast<size_t>(find_style_profile("a/b", -1))].skin_thickness_mm, 3.0f);
        EXPECT_EQ(style_profiles[static_cast<size_t>(find_style_profile("a-b", -1))].skin_thickness_mm, 2.5f);
    }
    EXPECT_TRUE(ui_.messages.empty());
}

// A file that is not a profile of that name is never overwritten: an unreadable or foreign file under the
// first file name pushes the profile to the next one.
TEST_F(SettingsFolderTest, AFileHoldingAnotherProfileIsNeverOverwritten) {
    fs::create_directories(dir_.path() / "_styles");
    const std::string foreign = folder() + "/_styles/Fine.ini";
    ASSERT_TRUE(write_file_bytes(foreign, "\r\n[Coarse]\r\nlayer_thickness_mm=0.4\r\n"));
    StyleProfile style;
    style.display_name = "Fine";
    style.add_or_replace_profile();
    ASSERT_TRUE(save_profiles(folder()));
    EXPECT_EQ(read_file_bytes(foreign), "\r\n[Coarse]\r\nlayer_thickness_mm=0.4\r\n");
    EXPECT_EQ(first_profile_name_in_file(folder() + "/_styles/Fine(1).ini"), "Fine");
}

// Loading tells the user when two files (or sections) name one profile, and when a name read from a file
// marks imported settings that are never saved.
TEST_F(SettingsFolderTest, LoadingReportsWhatItCannotKeepFaithfully) {
    fs::create_directories(dir_.path() / "_styles");
    ASSERT_TRUE(write_file_bytes(folder() + "/_styles/Fine.ini", "[Fine]\r\nlayer_thickness_mm=0.1\r\n"));
    ASSERT_TRUE(
        write_file_bytes(folder() + "/_styles/fine copy.ini", "[FINE]\r\nlayer_thickness_mm=0.2\r\n"));
    ASSERT_TRUE(write_file_bytes(folder() + "/_styles/imported.ini",
                                 "[@>> part.Draft]\r\nlayer_thickness_mm=0.3\r\n"));
    EXPECT_EQ(load_profiles(folder() + "/_styles", kStyleProfiles), 3);
    ASSERT_EQ(style_profiles.size(), 2u);
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(
        ui_.messages[0],
        "The profiles in 'Fine.ini' and 'fine copy.ini' are both named 'FINE'; the one in 'fine copy.ini' is "
        "used.");
    EXPECT_NE(ui_.messages[1].find("'@>> part.Draft' in 'imported.ini'"), std::string::npos)
        << ui_.messages[1];
}

// Nothing a file holds is dropped or changed in silence: numbers that cannot be read (with the value used
// instead), settings before any [name] line (loaded under the file's name) and names too long to show (cut).
TEST_F(SettingsFolderTest, LoadingSaysWhatItCouldNotReadAsWritten) {
    const std::string long_name(70000, 'x');
    write("_printers/Odd.ini",
          "[Odd]\r\nfirmware_type=abc\r\nbed_size_x_mm=\r\nz_speed_mm_per_s=inf\r\n"
          "num_extruders=2\r\nbed_size_y_mm=150.5\r\n");
    write("_printers/Headless.ini", "bed_size_x_mm=210\r\n");
    write("_printers/Long.ini", "[" + long_name + "]\r\nbed_size_x_mm=220\r\n");
    EXPECT_EQ(load_profiles(folder() + "/_printers", kPrinterProfiles), 3);
    ASSERT_EQ(ui_.messages.size(), 3u);
    const std::string& headless = ui_.messages[0];
    EXPECT_NE(headless.find("_printers/Headless.ini'"), std::string::npos) << headless;
    EXPECT_NE(headless.find("loaded as the profile 'Headless'"), std::string::npos) << headless;
    const std::string& cut = ui_.messages[1];
    EXPECT_NE(cut.find("_printers/Long.ini'"), std::string::npos);
    EXPECT_NE(cut.find("A profile name of 70000 bytes is cut to its first 400."), std::string::npos) << cut;
    const std::string& odd = ui_.messages[2];
    EXPECT_NE(odd.find("_printers/Odd.ini'"), std::string::npos) << odd;
    EXPECT_NE(odd.find("line 2: firmware_type = \"abc\" is not a number; 0 is used."), std::string::npos)
        << odd;
    EXPECT_NE(
        odd.find("line 3: bed_size_x_mm = \"\" is not a number; a slice that prints with it is refused."),
        std::string::npos)
        << odd;
    EXPECT_NE(
        odd.find(
            "line 4: z_speed_mm_per_s = \"inf\" is not a number; a slice that prints with it is refused."),
        std::string::npos)
        << odd;
    EXPECT_EQ(odd.find("num_extruders"), std::string::npos);
    EXPECT_EQ(odd.find("bed_size_y_mm"), std::string::npos);
    ASSERT_EQ(printer_profiles.size(), 3u);
    std::set<std::string> names;
    for (const PrinterProfile& printer : printer_profiles) names.insert(printer.display_name);
    EXPECT_TRUE(names.count("Headless"));
    EXPECT_TRUE(names.count("Odd"));
    EXPECT_TRUE(names.count(long_name.substr(0, kMaxProfileNameBytes)));
}

// A value that reads as 0 because it starts with a blank or a tab, a key that blanks make unknown and a
// zero byte that ends the text are each said with the file and line; a byte-order mark is skipped.
TEST_F(SettingsFolderTest, LoadingSaysWhatBlanksAndAZeroByteDrop) {
    write("_materials/Blank.ini",
          "\xEF\xBB\xBF[Blank]\r\ntemperature_C= 205\r\nbed_C=\t60\r\nkeep_warm_C = 150\r\n"
          " chamber_C=40\r\nfirst_layer_C=230 \r\n");
    write("_printers/Cut.ini", std::string("\r\n[Cut]\r\nnum_extruders=2\r\nbed_size_x_mm=1") + '\0' +
                                   "50\r\nbed_size_y_mm=150\r\nunknown_key=1\r\nbed_offset_x_mm=75\r\n");
    EXPECT_EQ(load_profiles(folder() + "/_materials", kMaterialProfiles), 1);
    EXPECT_EQ(load_profiles(folder() + "/_printers", kPrinterProfiles), 1);
    ASSERT_EQ(ui_.messages.size(), 2u);
    const std::string& blank = ui_.messages[0];
    EXPECT_NE(blank.find("_materials/Blank.ini'"), std::string::npos) << blank;
    for (const char* said : {
             "line 2: temperature_C = \" 205\" starts with a blank, so it is no number; a slice that prints "
             "with it is refused.",
             "line 3: bed_C = \"<TAB>60\" starts with a blank, so it is no number; 0 is used.",
             "line 4: the key \"keep_warm_C \" is unknown (blanks around a key are part of it; "
             "\"keep_warm_C\" "
             "has none), so the line is not read.",
             "line 5: the key \" chamber_C\" is unknown",
         })
        EXPECT_NE(blank.find(said), std::string::npos) << said << "\n" << blank;
    EXPECT_EQ(blank.find("first_layer_C"), std::string::npos) << blank;  // a blank after a number is fine
    ASSERT_EQ(material_profiles.size(), 1u);
    EXPECT_EQ(material_profiles[0].display_name, "Blank");  // the byte-order mark is no part of the name
    EXPECT_EQ(material_profiles[0].temperature_C, 10);      // 0, brought up to the lowest temperature
    EXPECT_EQ(material_profiles[0].first_layer_C, 230);

    const std::string& cut = ui_.messages[1];
    EXPECT_NE(cut.find("_printers/Cut.ini'"), std::string::npos) << cut;
    EXPECT_NE(
        cut.find("line 4: a zero byte ends the text; the rest of that line and 3 lines after it are not "
                 "read (2 settings: bed_size_y_mm, bed_offset_x_mm)."),
        std::string::npos)
        << cut;
    ASSERT_EQ(printer_profiles.size(), 1u);
    EXPECT_EQ(printer_profiles[0].num_extruders, 2);
    EXPECT_EQ(printer_profiles[0].bed_size_x_mm, 10.0f);  // "1" before the zero byte, brought up to 10
    EXPECT_EQ(printer_profiles[0].bed_size_y_mm, 100.0f);
}

// Every value the clamp changes is said once with the file, the line, the value written and the value used,
// in both directions; a number the reader takes is said for what happened to it, not as "not a number".
TEST_F(SettingsFolderTest, LoadingSaysEveryValueTheClampChanges) {
    const struct {
        const char* kind;  // the kind folder
        const char* lines;
        const char* said;  // "" when nothing is said
    } rows[] = {
        {"_materials", "keep_warm_C=0",
         "line 2: keep_warm_C = \"0\" is below the smallest value; 10 is used."},
        {"_materials", "temperature_C=-1",
         "line 2: temperature_C = \"-1\" is below the smallest value; a slice that prints with it is "
         "refused."},
        {"_materials", "temperature_C=1e-30",
         "line 2: temperature_C = \"1e-30\" is not a whole number and reads as 1, below the smallest value; "
         "a slice that prints with it is refused."},
        {"_materials", "temperature_C=205.7",
         "line 2: temperature_C = \"205.7\" is not a whole number and reads "
         "as 205; 205 is used."},
        {"_materials", "temperature_C=99999999999999999999",
         "line 2: temperature_C = \"99999999999999999999\" is beyond what the setting holds and reads as "
         "2147483647; a slice that prints with it is refused."},
        {"_materials", "bed_C=-5", "line 2: bed_C = \"-5\" is below the smallest value; 0 is used."},
        {"_materials", "bed_C=60C",
         "line 2: bed_C = \"60C\" reads as 60 (what follows is no part of a number); 60 "
         "is used."},
        {"_materials", "fan_loops_percent=150",
         "line 2: fan_loops_percent = \"150\" is above the largest value; 100 is used."},
        {"_materials", "fiber_dia_mm=1e-30",
         "line 2: fiber_dia_mm = \"1e-30\" is below the smallest value; 0.1 is used."},
        {"_materials", "fiber_dia_mm=1e-50",
         "line 2: fiber_dia_mm = \"1e-50\" is nearer to 0 than the setting holds and reads as 0, below the "
         "smallest "
         "value; a slice that prints with it is refused."},
        {"_materials", "shrink_percent_xy=70",
         "line 2: shrink_percent_xy = \"70\" is above the largest value; 50 is used."},
        {"_materials", "temperature_C=nan",
         "line 2: temperature_C = \"nan\" is not a number; a slice that prints with it is refused."},
        {"_materials", "temperature_C=205", ""},
        {"_materials", "keep_warm_C=10", ""},
        {"_printers", "travel_speed_mm_per_s=-1e308",
         "line 2: travel_speed_mm_per_s = \"-1e308\" is beyond what the setting holds and reads as "
         "-3.40282e+38, "
         "below the smallest value; a slice that prints with it is refused."},
        {"_printers", "bed_size_x_mm=-1",
         "line 2: bed_size_x_mm = \"-1\" is below the smallest value; a slice that prints with it is "
         "refused."},
        {"_printers", "nozzle_dia_3=-1",
         "line 2: nozzle_dia_3 = \"-1\" is below the smallest value; a slice that prints with it is "
         "refused."},
        {"_printers", "num_extruders=1\r\nmodel_ext=2",
         "line 3: model_ext = \"2\" does not go with the profile's other settings; 0 is used."},
        {"_printers", "num_extruders=9\r\nsupport_ext=3",
         "line 2: num_extruders = \"9\" is above the largest value; 4 is used."},
        {"_printers", "num_extruders=2\r\nsupport_ext=1", ""},
        {"_styles", "seam_gap_scaler=99",
         "line 2: seam_gap_scaler = \"99\" is above the largest value; 4 is used."},
        {"_styles", "stacked_layers=0",
         "line 2: stacked_layers = \"0\" is below the smallest value; 1 is used."},
        {"_supports", "raft_mode=7", "line 2: raft_mode = \"7\" is above the largest value; 3 is used."},
        {"_supports", "support_angle_deg=-10",
         "line 2: support_angle_deg = \"-10\" is below the smallest value; 0 is "
         "used."},
    };
    for (const auto& row : rows) {
        clear_profile_lists();
        ui_.messages.clear();
        fs::remove_all(dir_.path() / row.kind);
        write(std::string(row.kind) + "/Odd.ini", std::string("[Odd]\r\n") + row.lines + "\r\n");
        const int kind = std::string(row.kind) == "_printers"    ? kPrinterProfiles
                         : std::string(row.kind) == "_materials" ? kMaterialProfiles
                         : std::string(row.kind) == "_styles"    ? kStyleProfiles
                                                                 : kSupportProfiles;
        EXPECT_EQ(load_profiles(folder() + "/" + row.kind, kind), 1) << row.lines;
        if (*row.said == '\0') {
            EXPECT_TRUE(ui_.messages.empty()) << row.lines << ": " << ui_.messages.front();
            continue;
        }
        ASSERT_EQ(ui_.messages.size(), 1u) << row.lines;
        EXPECT_NE(ui_.messages[0].find(std::string(row.kind) + "/Odd.ini':\n"), std::string::npos)
            << ui_.messages[0];
        EXPECT_NE(ui_.messages[0].find(row.said), std::string::npos) << row.lines << ":\n" << ui_.messages[0];
        // Said once: one line for the one value.
        EXPECT_EQ(std::count(ui_.messages[0].begin(), ui_.messages[0].end(), '\n'), 2) << ui_.messages[0];
    }
}

// Only "*.ini" files of a kind folder are profiles: notes, backups and other files a user keeps beside them
// are neither read nor changed by a save.
TEST_F(SettingsFolderTest, OnlyIniFilesAreProfiles) {
    const std::string profile = "[Second]\r\nbed_size_x_mm=150\r\n";
    const char* others[] = {"Second.txt", "Second.ini~", "Second.ini.bak",     "Second",
                            "README",     ".Second.swp", "Second.ini.partial", "Second.inix"};
    for (const char* name : others) write(std::string("_printers/") + name, profile);
    write("_printers/First.ini", "[First]\r\nbed_size_x_mm=210\r\n");
    write("_printers/Upper.INI", "[Upper]\r\nbed_size_x_mm=220\r\n");
    fs::create_directories(dir_.path() / "_printers" / "Folder.ini");
    EXPECT_EQ(load_profiles(folder() + "/_printers", kPrinterProfiles), 2);
    ASSERT_EQ(printer_profiles.size(), 2u);
    EXPECT_EQ(printer_profiles[0].display_name, "First");
    EXPECT_EQ(printer_profiles[1].display_name, "Upper");
    EXPECT_TRUE(ui_.messages.empty()) << ui_.messages.front();

    printer_profiles[1].bed_size_x_mm = 230;
    EXPECT_TRUE(save_profiles(folder()));
    for (const char* name : others) EXPECT_EQ(read_file_bytes(kind_file("_printers", name)), profile) << name;
    EXPECT_TRUE(read_file_bytes(kind_file("_printers", "Upper.INI")).find("bed_size_x_mm=230\r\n") !=
                std::string::npos);
    EXPECT_FALSE(fs::exists(kind_file("_printers", "Upper.ini")));
}

// A name with a line break cannot be written into a section header: it is refused with a message, the
// other profiles are saved.
TEST_F(SettingsFolderTest, ANameWithALineBreakIsRefusedWithAMessage) {
    for (const char* name : {"two\nlines", "Fine"}) {
        SupportProfile support;
        support.display_name = name;
        support.add_or_replace_profile();
    }
    EXPECT_FALSE(save_profiles(folder()));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find("line break"), std::string::npos);
    EXPECT_EQ(first_profile_name_in_file(folder() + "/_supports/Fine.ini"), "Fine");
    EXPECT_EQ(list_folder_sorted(folder() + "/_supports").size(), 3u);  // "./", "../", Fine.ini
}

TEST(ProfileFileStem, TrimsReplacesSeparatorsAndCutsLongNamesAtACharacter) {
    EXPECT_EQ(profile_file_stem("  a/b\\c  "), "a-b-c");
    std::string accented;
    while (accented.size() < 300) accented += "\xc3\xa9";
    const std::string stem = profile_file_stem(accented);
    EXPECT_EQ(stem.size(), 240u);
    EXPECT_EQ(stem, accented.substr(0, 240));
    const std::string odd = "x" + accented;  // a character now straddles byte 240
    EXPECT_EQ(profile_file_stem(odd), odd.substr(0, 239));
}

}  // namespace

TEST_F(SettingsFolderTest, AProfileStaysInTheFileItCameFrom) {
    // "foo.ini" holds the style "bar": saves go back into it, and its path is the profile's file.
    write("_styles/foo.ini", "\r\n[bar]\r\nlayer_thickness_mm=0.2\r\n");
    ASSERT_EQ(load_profiles(folder() + "/_styles", kStyleProfiles), 1);
    ASSERT_EQ(style_profiles[0].display_name, "bar");
    EXPECT_EQ(profile_file_path(folder(), kStyleProfiles, "BAR"), kind_file("_styles", "foo.ini"));
    style_profiles[0].layer_thickness_mm = 0.3f;
    ASSERT_TRUE(save_profiles(folder()));
    EXPECT_FALSE(fs::exists(kind_file("_styles", "bar.ini")));
    clear_profile_lists();
    ASSERT_EQ(load_profiles(folder() + "/_styles", kStyleProfiles), 1);
    EXPECT_FLOAT_EQ(style_profiles[0].layer_thickness_mm, 0.3f);
    EXPECT_TRUE(ui_.messages.empty());

    // Once the file names another profile, it is no longer this profile's file.
    write("_styles/foo.ini", "\r\n[other]\r\n");
    EXPECT_EQ(profile_file_path(folder(), kStyleProfiles, "bar"), "");
    forget_profile_file(kStyleProfiles, "bar");
    EXPECT_EQ(profile_file_path(folder(), kStyleProfiles, "bar"), "");
    ASSERT_TRUE(save_profiles(folder()));
    EXPECT_EQ(profile_file_path(folder(), kStyleProfiles, "bar"), kind_file("_styles", "bar.ini"));
    EXPECT_EQ(read_file_bytes(kind_file("_styles", "foo.ini")), "\r\n[other]\r\n");
}

TEST_F(SettingsFolderTest, RenamedProfileFiles) {
    write("_styles/a-b.ini", "\r\n[a/b]\r\nnum_loops=2\r\n");
    write("_styles/foo.ini", "\r\n[bar]\r\nnum_loops=2\r\n");
    write("_styles/c.ini", "\r\n[taken]\r\nnum_loops=2\r\n");
    ASSERT_EQ(load_profiles(folder() + "/_styles", kStyleProfiles), 3);
    const std::string a_b = profile_file_path(folder(), kStyleProfiles, "a/b");
    const std::string foo = profile_file_path(folder(), kStyleProfiles, "bar");
    EXPECT_EQ(a_b, kind_file("_styles", "a-b.ini"));
    // The old file fits the new name: it is reused.
    EXPECT_EQ(renamed_profile_file(folder(), kStyleProfiles, "a-b", a_b), a_b);
    EXPECT_EQ(renamed_profile_file(folder(), kStyleProfiles, "A-B", a_b), a_b);
    // Otherwise the new name's own file, never the old one, and never a file of another profile.
    EXPECT_EQ(renamed_profile_file(folder(), kStyleProfiles, "baz", foo), kind_file("_styles", "baz.ini"));
    EXPECT_EQ(renamed_profile_file(folder(), kStyleProfiles, "c", foo), kind_file("_styles", "c(1).ini"));
    EXPECT_EQ(renamed_profile_file(folder(), kStyleProfiles, "new", ""), kind_file("_styles", "new.ini"));
}

TEST_F(SettingsFolderTest, SaveProfileFileWritesOneRecordOrNothing) {
    StyleProfile style;
    style.display_name = style.section_name = "Solo";
    style.layer_thickness_mm = 0.15f;
    const std::string path = kind_file("_styles", "Solo.ini");
    ASSERT_TRUE(save_profile_file(path, style));
    EXPECT_FALSE(style.profile_date.empty());
    EXPECT_EQ(profile_file_path(folder(), kStyleProfiles, "solo"), path);
    const std::string before = read_file_bytes(path);
    // The write fails half-way (a full disk) and the file stays whole.
    style.layer_thickness_mm = 0.25f;
    {
        FileSizeLimit full(16);
        EXPECT_FALSE(save_profile_file(path, style));
    }
    EXPECT_EQ(read_file_bytes(path), before);
    EXPECT_TRUE(replacement_files_in(dir_.path() / "_styles").empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0],
              save_failure_for("Solo.ini", "Please raise the limit on file size.", "File too large"));
}
