// Profile names survive the settings folder: every name that a wizard, Copy or Rename can give, saved and
// loaded back, in each of the four kinds. Names that map to the same file name each keep a file of their
// own, and what cannot be stored or loaded faithfully is said, never silently changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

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

class ProfileNames : public ::testing::Test {
  protected:
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override { clear_profile_lists(); }

    std::string folder() const { return dir_.path().string(); }
    int load_all() {
        return load_profiles(folder() + "/_materials", kMaterialProfiles) +
               load_profiles(folder() + "/_printers", kPrinterProfiles) +
               load_profiles(folder() + "/_styles", kStyleProfiles) +
               load_profiles(folder() + "/_supports", kSupportProfiles);
    }

    TempDir dir_;
    RecordingUserInterface ui_;
};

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
TEST_F(ProfileNames, EveryNameSurvivesASaveAndALoad) {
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
TEST_F(ProfileNames, NamesSharingAFileNameKeepFilesOfTheirOwn) {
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
TEST_F(ProfileNames, AFileHoldingAnotherProfileIsNeverOverwritten) {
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
TEST_F(ProfileNames, LoadingReportsWhatItCannotKeepFaithfully) {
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

// A name with a line break cannot be written into a section header: it is refused with a message, the
// other profiles are saved.
TEST_F(ProfileNames, ANameWithALineBreakIsRefusedWithAMessage) {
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
