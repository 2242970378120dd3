// Helpers for the tests that drive the real program's controls through their widgets: a private home (the
// preferences file) and settings folder, the main window built and started as the program starts it, and
// built again to see what the preferences kept; menu picks, value changes and button presses that run the
// widgets' own callbacks; the widgets of a window found by label.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/main_ui.h"
#include "app/preference_store.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

class Fl_Group;
class Fl_Widget;

// The program's own settings samples (samples/settings of the source tree).
std::filesystem::path sample_settings_folder();

// The main window over a private HOME and settings folder. The settings folder starts as a copy of the
// samples, or empty. Everything the program keeps between runs stays inside the object's folders; the
// global program state (profile lists, flags, tuning parameter, widget scheme) is reset when it dies.
class WiredProgram {
  public:
    enum class Settings { samples, empty };
    explicit WiredProgram(Settings settings = Settings::samples);
    ~WiredProgram();
    WiredProgram(const WiredProgram&) = delete;
    WiredProgram& operator=(const WiredProgram&) = delete;

    // Builds the main window and runs the program's start-up on the settings folder, then shows the main
    // window. The first start's welcome question is answered "Basic" and its hint closed; `answers` runs
    // first with the dialog answers of the start-up, to queue answers for what comes before the welcome
    // (the empty folder's wizard messages). False when start-up ended the program.
    bool start(const std::function<void(DialogAnswers&)>& answers = {});
    // Quits as the user would (the profiles and preferences are saved), destroys the main window, runs
    // `between` (to change files as another program would) and starts again on the same home and settings
    // folder.
    bool restart(const std::function<void()>& between = {});

    MainUI& ui() { return *ui_; }
    std::string settings_folder() const { return (work_.path() / "settings").string(); }
    // A scratch folder for the test's own files (models, outputs).
    std::string scratch(const std::string& name) const { return work_.file(name); }
    // The preferences file as the program wrote it last.
    PreferenceStore stored_preferences() const;

  private:
    TempDir home_;
    TempDir work_;
    std::string old_home_;
    std::unique_ptr<MainUI> ui_;
};

// Picks an item of the main menu (English path, "Preferences/Widget Scheme/Plastic") as a user would: the
// menu bar flips a toggle and runs the item's callback. Returns false when there is no such item or it is
// inactive.
bool pick_menu_item(MainUI& ui, const char* path);
// The state of a main-menu toggle.
bool menu_toggle_on(MainUI& ui, const char* path);
// Sets the value of a valuator, button or choice (item index) and runs its callback.
void set_value_and_call(Fl_Widget* widget, double value);
// Sets the text of an input and runs its callback.
void set_text_and_call(Fl_Widget* input, const std::string& text);
// Presses a button: runs its callback.
void press(Fl_Widget* button);

// The first widget under `group` (searched depth first) whose label is `label`, or null.
Fl_Widget* find_labelled(Fl_Group* group, const char* label);

// Runs `action` once `ready` holds, checking every `period_s` seconds while the toolkit waits (inside a
// modal wait, a slice or a save). The returned flag turns true once the action ran.
std::shared_ptr<bool> when_ready(std::function<bool()> ready, std::function<void()> action,
                                 double period_s = 0.02);
// Drops the actions `when_ready` still holds (WiredProgram does it when it dies).
void cancel_pending_waits();
