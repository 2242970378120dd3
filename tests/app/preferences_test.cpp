// The preference store and the preferences record: written and read back, defaults and limits, the file
// left alone by reading and by a read-only store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/app_preferences.h"
#include "app/preference_store.h"
#include "support/test_support.h"

namespace {

// Defaults handed to read_app_preferences for a first start. The AppPreferences tests check
// against these numbers: 16 cores is the cap, so a stored 64 reads as 16; the memory threshold is
// 4000 MB and the experience level is 1.
PreferenceDefaults sixteen_cores() {
    PreferenceDefaults defaults;
    defaults.cores = 16;
    defaults.memory_threshold_MB = 4000;
    defaults.experience_level = 1;
    return defaults;
}

}  // namespace

// The file sits in a folder "sub" that does not exist yet, so save() has to create that folder
// before the second store can read the file back.
TEST(PreferenceStore, TextsAndNumbersRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("sub/app.prefs");
    const std::string long_text(300, 'x');
    {
        PreferenceStore store(path);
        // Nothing lies at the path yet, so the constructor reads nothing and was_read stays false.
        EXPECT_FALSE(store.was_read());
        // The text holds a backslash, a quote, a line break, a carriage return, a tab, a colon and
        // brackets. The round trip shows that none of them is lost and none splits the entry when
        // the file is read again.
        store.set_text("GUI", "odd", "a\\b\"c\nd\re\tf:[g]");
        store.set_text("GUI", "long", long_text);
        store.set_text("GUI", "utf8", "Caf\xC3\xA9");
        store.set_integer("selections", "n", -123);
        store.set_real("selections", "r", 0.125);
        ASSERT_TRUE(store.save());
    }
    // A second store on the same path reads the saved file in its constructor, so every value
    // below comes from disk and not from memory.
    PreferenceStore again(path);
    EXPECT_TRUE(again.was_read());
    EXPECT_EQ(again.text("GUI", "odd", ""), "a\\b\"c\nd\re\tf:[g]");
    EXPECT_EQ(again.text("GUI", "long", ""), long_text);
    EXPECT_EQ(again.text("GUI", "utf8", ""), "Caf\xC3\xA9");
    EXPECT_EQ(again.integer("selections", "n", 0), -123);
    EXPECT_EQ(again.real("selections", "r", 0), 0.125);
    // A key the file lacks, or a group it lacks, gives back the default passed in.
    EXPECT_EQ(again.integer("selections", "missing", 7), 7);
    EXPECT_EQ(again.text("nogroup", "k", "def"), "def");
    // A text that is no number reads as 0, as the toolkit reads it.
    EXPECT_EQ(again.integer("GUI", "utf8", 5), 0);
}

// The cut happens as soon as the text is set and is visible before any save: 5000 bytes come back
// as exactly kTextLimit bytes. The previous test's 300-byte text round-trips whole, so kTextLimit
// is at least 300.
TEST(PreferenceStore, LongTextsAreCut) {
    TempDir dir;
    PreferenceStore store(dir.file("p.prefs"));
    store.set_text("g", "k", std::string(5000, 'y'));
    EXPECT_EQ(store.text("g", "k", "").size(), PreferenceStore::kTextLimit);
}

// A store that only read a value, or one set read-only, still reports save() as true. Neither
// creates the file, nor even the folder "q" above it.
TEST(PreferenceStore, ReadingAndReadOnlyStoresWriteNothing) {
    TempDir dir;
    const std::string path = dir.file("q/app.prefs");
    {
        PreferenceStore store(path);
        (void)store.text("selections", "x", "d");
        EXPECT_TRUE(store.save());  // nothing changed: nothing written
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "q"));
    {
        PreferenceStore store(path);
        store.set_read_only(true);
        store.set_text("selections", "x", "changed");
        // The read-only store keeps the change in memory and reads it back, but save() puts
        // nothing on disk.
        EXPECT_EQ(store.text("selections", "x", ""), "changed");
        EXPECT_TRUE(store.save());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "q"));
}

// A name that is no regular file, or a file larger than any preferences, is not read and never written
// over: the store starts empty, says why, and keeps its changes to itself.
TEST(PreferenceStore, WhatIsNoPreferencesFileIsNeitherReadNorReplaced) {
    // Each row builds something at the path with make. refusal is the exact text read_refusal()
    // must give; an empty refusal means the store reads the file as usual.
    TempDir dir;
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string refusal;
    } rows[] = {
        {"a named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a named pipe, not a regular file"},
        {"a link to an endless device",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "it is a character device, not a regular file"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "it is a folder, not a regular file"},
        {"a file of more than 4 MB",
         [](const std::string& p) {
             // resize_file pads the file with zero bytes, so the entry stays at its start. One
             // byte over kMostFileBytes is refused, while exactly kMostFileBytes in the next row
             // is read, so the limit counts as allowed.
             ASSERT_TRUE(write_file_bytes(p, "[./GUI]\nlast_directory:/x\n"));
             std::filesystem::resize_file(p, PreferenceStore::kMostFileBytes + 1);
         },
         "it holds more than 4 MB, more than any such file"},
        {"a file of 4 MB",
         [](const std::string& p) {
             ASSERT_TRUE(write_file_bytes(p, "[./GUI]\nlast_directory:/x\n"));
             std::filesystem::resize_file(p, PreferenceStore::kMostFileBytes);
         },
         ""},
    };
    // n gives each row its own file name, so one row's file cannot affect the next.
    int n = 0;
    for (const auto& row : rows) {
        const std::string path = dir.file("app" + std::to_string(n++) + ".prefs");
        row.make(path);
        // The type is taken before the store opens, with symlink_status so that a link counts as a
        // link and not as what it points to. It is compared again after save() to show the thing
        // at the path was never replaced.
        const auto type = std::filesystem::symlink_status(path).type();
        PreferenceStore store(path);
        EXPECT_EQ(store.read_refusal(), row.refusal) << row.what;
        EXPECT_EQ(store.was_read(), row.refusal.empty()) << row.what;
        // A refused file makes the store read-only by itself, which is why the later set_text and
        // save below leave the path alone.
        EXPECT_EQ(store.read_only(), !row.refusal.empty()) << row.what;
        if (row.refusal.empty()) {
            EXPECT_EQ(store.text("GUI", "last_directory", ""), "/x") << row.what;
            continue;
        }
        store.set_text("GUI", "last_directory", "/y");
        EXPECT_TRUE(store.save());
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type) << row.what;
    }
}

TEST(PreferenceStore, UserPathFollowsHome) {
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    // user_store_path is built from HOME when it is called. The space in the folder name is kept
    // as it stands.
    setenv("HOME", "/tmp/some home", 1);
    EXPECT_EQ(PreferenceStore::user_store_path(kPreferenceVendor, kPreferenceApplication),
              "/tmp/some home/.fltk/quarnell software/Plyvander.prefs");
    setenv("HOME", saved.c_str(), 1);
}

// Thirty-six characters with dashes at 8, 13, 18 and 23 give groups of 8, 4, 4, 4 and 12
// characters. Two calls in a row must differ.
TEST(PreferenceStore, UniqueIdsHaveTheirShape) {
    const std::string a = new_unique_id();
    const std::string b = new_unique_id();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
}

// On an empty store, the three fields taken from PreferenceDefaults differ from a
// default-constructed AppPreferences, and every other field equals it. The checks after the
// comparison pin a few of those built-in defaults.
TEST(AppPreferences, FirstStartGivesTheDefaults) {
    TempDir dir;
    PreferenceStore store(dir.file("p.prefs"));
    const AppPreferences p = read_app_preferences(store, sixteen_cores());
    AppPreferences expected;
    expected.memory_threshold_MB = 4000;
    expected.slicing_cores = 16;
    expected.users_experience_level = 1;
    EXPECT_EQ(p, expected);
    EXPECT_EQ(p.oversample_val, 0.125);
    EXPECT_EQ(p.setting_tab, "None");
    EXPECT_EQ(p.last_directory, ".");
    EXPECT_EQ(p.win_w, -1);
}

// Many fields are set away from their defaults, so a field that was written but not read, or read
// under the wrong key, would break the equality below.
TEST(AppPreferences, WrittenAndReadBack) {
    TempDir dir;
    AppPreferences p;
    p.setting_tab = "Style";
    p.widget_scheme = "plastic";
    p.reference_settings_folder = "/ref";
    p.color_scheme_val = 2;
    p.memory_threshold_MB = 1234;
    p.slicing_cores = 3;
    p.show_model_Z = 1;
    p.sequential_print = 1;
    p.diagonal_pack = 1;
    p.rotate_models = false;
    p.paths_in_3D = true;
    p.draw_lower_layers = false;
    p.preview_on_load = true;
    p.multi_STLs_to_single = false;
    p.translate_tooltips_only = true;
    p.show_mesh_error_key = false;
    p.show_ext_map = false;
    p.show_time_map = true;
    p.ext_map_tree_expand = 0;
    p.warn_material_change = false;
    p.avoid_overwriting_files = false;
    p.disable_3d_preview = true;
    p.display_previous_layer = true;
    p.show_summary_text = false;
    p.use_perspective_view = false;
    p.slice_and_save = true;
    p.dock_settings_window = false;
    p.users_experience_level = 2;
    p.default_advanced_settings = true;
    p.place_x = 0.25;
    p.place_y = -0.5;
    p.oversample_val = 0.0625;
    p.printer_profile = "My Printer";
    p.color_scheme_per_printer = false;
    p.fore_color = 0xff000000;
    p.back_color = 0x00ff0000;
    p.back_3D_color = 0x0000ff00;
    p.win_x = 10;
    p.win_y = 20;
    p.win_w = 800;
    p.win_h = 900;
    p.last_directory = "/home/user/models";
    p.language_file = "/lang/de.po";
    {
        PreferenceStore store(dir.file("p.prefs"));
        // Writing and saving happen in an inner scope, so the store below reads only what reached
        // the file.
        write_app_preferences(p, store);
        ASSERT_TRUE(store.save());
    }
    PreferenceStore store(dir.file("p.prefs"));
    EXPECT_EQ(read_app_preferences(store, sixteen_cores()), p);
    // Toggles are stored as their state bit, buttons as 1.
    EXPECT_EQ(store.integer("selections", "slice_and_save", 0), 4);
    EXPECT_EQ(store.integer("selections", "paths_in_3D", 0), 1);
    // false is written as 0. The default of -1 shows that the key is present and not just missing.
    EXPECT_EQ(store.integer("selections", "avoid_overwriting_files", -1), 0);
    // win_fs is never set on p, yet it is written as 0 alongside the window geometry.
    EXPECT_EQ(store.integer("GUI", "win_fs", -1), 0);
}

// slicing_cores is clamped to the range from 1 to defaults.cores: 64 becomes 16, while 0 and -3
// become 1, and 7 stays 7. Negative colour scheme and memory values read as 0. With
// settings_locked, the stored level 2 and advanced flag 1 are overridden to 0 and false.
TEST(AppPreferences, LimitsAndTheSettingsLock) {
    TempDir dir;
    PreferenceStore store(dir.file("p.prefs"));
    const struct {
        double stored;
        int shown;
    } cores[] = {{64, 16}, {0, 1}, {-3, 1}, {7, 7}};
    for (const auto& row : cores) {
        // The core count is stored as a real number but read as an integer, so the read also has
        // to handle the conversion.
        store.set_real("selections", "slicing_cores", row.stored);
        EXPECT_EQ(read_app_preferences(store, sixteen_cores()).slicing_cores, row.shown) << row.stored;
    }
    store.set_integer("selections", "color_scheme_val", -2);
    store.set_integer("selections", "memory_threshold_MB", -5);
    store.set_integer("selections", "users_experience_level", 2);
    store.set_integer("selections", "default_advanced_settings", 1);
    AppPreferences p = read_app_preferences(store, sixteen_cores());
    EXPECT_EQ(p.color_scheme_val, 0);
    EXPECT_EQ(p.memory_threshold_MB, 0);
    EXPECT_EQ(p.users_experience_level, 2);
    EXPECT_TRUE(p.default_advanced_settings);
    PreferenceDefaults locked = sixteen_cores();
    locked.settings_locked = true;
    p = read_app_preferences(store, locked);
    EXPECT_EQ(p.users_experience_level, 0);
    EXPECT_FALSE(p.default_advanced_settings);
}

TEST(AppPreferences, CommaLocaleReadsAndWritesFullStops) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // The test needs a locale with a decimal comma. Without one it is skipped, since the C locale
    // could not show the difference.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale installed";
    TempDir dir;
    {
        PreferenceStore store(dir.file("p.prefs"));
        AppPreferences p;
        p.oversample_val = 0.0625;
        write_app_preferences(p, store);
        store.save();
    }
    // Even under the comma locale, the file holds the value with a full stop, and the next line
    // reads it back exactly.
    EXPECT_NE(read_file_bytes(dir.file("p.prefs")).find("oversample_val:0.0625"), std::string::npos);
    PreferenceStore store(dir.file("p.prefs"));
    EXPECT_EQ(read_app_preferences(store, sixteen_cores()).oversample_val, 0.0625);
    std::setlocale(LC_ALL, saved.c_str());
}

// The first read makes a 36-character identifier and reports a new installation. The test never
// calls save itself, yet a second store on the same path finds the same identifier and no new
// installation.
TEST(KeyPreferences, FirstStartMakesAnIdentifierOnce) {
    TempDir dir;
    const std::string path = dir.file("k.prefs");
    std::string first_id;
    {
        PreferenceStore store(path);
        const KeyPreferences key = read_key_preferences(store);
        EXPECT_TRUE(key.new_installation);
        EXPECT_EQ(key.app_uuid.size(), 36u);
        EXPECT_TRUE(key.advanced_settings_password.empty());
        first_id = key.app_uuid;
    }
    PreferenceStore store(path);
    const KeyPreferences key = read_key_preferences(store);
    EXPECT_FALSE(key.new_installation);
    EXPECT_EQ(key.app_uuid, first_id);
    // A read-only store makes the identifier but keeps it to itself.
    TempDir other;
    // On a read-only store each read makes an identifier afresh and reports a new installation,
    // and no file appears.
    PreferenceStore read_only(other.file("k.prefs"));
    read_only.set_read_only(true);
    EXPECT_TRUE(read_key_preferences(read_only).new_installation);
    EXPECT_FALSE(std::filesystem::exists(other.file("k.prefs")));
}
