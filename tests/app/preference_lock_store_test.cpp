// The settings lock kept in a real preferences file: set through "Restrict Advanced Settings", read back
// at the next start without a trace of the password in the file, and what it then guards on the panel.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>

#include <string>

#include "app/experience_levels.h"
#include "app/preference_lock_store.h"
#include "app/preference_store.h"
#include "app_test_fixture.h"
#include "support/test_support.h"

namespace {

constexpr const char* kPassword = "Secret pw 42";

TEST(PreferenceLockStore, TheLockSurvivesARestartWithoutThePassword) {
    TempDir folder;
    const std::string path = folder.file("plyvander.prefs");
    RecordingUserInterface answers;
    {
        AppFixture app;
        PreferenceStore preferences(path);
        PreferenceLockStore store(preferences);
        app.ui->lock_store = &store;
        answers.scripted_texts = {kPassword, kPassword};
        app.ui->restrict_advanced_settings();
        ASSERT_TRUE(app.ui->settings_lock.is_set());
        EXPECT_EQ(advanced_settings_password, app.ui->settings_lock.stored_entry());
    }
    const std::string bytes = read_file_bytes(path);
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    EXPECT_NE(bytes.find("pbkdf2-sha256$"), std::string::npos);

    // The next start: Expert with Force was stored, the lock gives Basic and Force off.
    AppFixture app;
    PreferenceStore preferences(path);
    PreferenceLockStore store(preferences);
    app.ui->lock_store = &store;
    app.ui->settings_lock.load(store, folder.path().string(), answers);
    ASSERT_TRUE(app.ui->settings_lock.is_set());
    app.ui->apply_stored_level(kLevelExpert, true);
    auto* level = app.ui->widgets.as<Fl_Choice>(Kept::settings_level_choice);
    auto* force = app.ui->widgets.as<Fl_Button>(Kept::force_check);
    EXPECT_EQ(level->value(), kLevelBasic);
    EXPECT_EQ(force->value(), 0);

    answers.scripted_texts = {"secret pw 42"};  // the case matters
    level->value(kLevelExpert);
    app.ui->change_settings_level();
    EXPECT_EQ(level->value(), kLevelBasic);
    answers.scripted_texts = {kPassword};
    level->value(kLevelExpert);
    app.ui->change_settings_level();
    EXPECT_EQ(level->value(), kLevelExpert);

    // Two empty entries remove the lock, in the file too.
    answers.scripted_texts = {kPassword, "", ""};
    app.ui->restrict_advanced_settings();
    EXPECT_FALSE(app.ui->settings_lock.is_set());
    EXPECT_EQ(PreferenceStore(path).text("key", "advanced_settings_password", "none"), "");
    advanced_settings_password.clear();
}

TEST(PreferenceLockStore, AReadOnlyStoreWritesNothing) {
    TempDir folder;
    const std::string path = folder.file("plyvander.prefs");
    PreferenceStore preferences(path);
    preferences.set_read_only(true);
    PreferenceLockStore store(preferences);
    EXPECT_FALSE(store.write_lock_entry(hash_lock_password("pw")));
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
