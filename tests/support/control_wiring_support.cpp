/*
 * Runs the real program's main window in tests. WiredProgram points HOME at its own temporary
 * folder so that the preferences file lands there, and fills a settings folder from the samples or
 * leaves it empty. start builds the MainUI, publishes it through the global main_ui and queues
 * dialog answers; the destructor undoes that global state and restores HOME. The free helpers act
 * on widgets by setting values and running their callbacks. when_ready keeps polled toolkit
 * timeouts in a static list that cancel_pending_waits empties.
 */
#include "control_wiring_support.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Valuator.H>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_preferences.h"
#include "app/calibration_wizards.h"
#include "app/command_line.h"
#include "app/main_menu.h"
#include "app/program_state.h"
#include "profiles/profile_lists.h"
#include "translation/translation_catalogue.h"

namespace fs = std::filesystem;

fs::path sample_settings_folder() {
    // lexically_normal folds the ".." steps, so the path names the samples folder directly.
    return (fs::path(test_data_path("..")) / ".." / "samples" / "settings").lexically_normal();
}

WiredProgram::WiredProgram(Settings settings) {
    const char* home = std::getenv("HOME");
    old_home_ = home ? home : "";
    // Set before anything reads preferences, so every preferences read and write of the program
    // goes to home_.
    setenv("HOME", home_.path().c_str(), 1);
    if (settings == Settings::samples) {
        fs::copy(sample_settings_folder(), settings_folder(), fs::copy_options::recursive);
    } else {
        fs::create_directories(settings_folder());
    }
}

WiredProgram::~WiredProgram() {
    // The waits go first, so that no timeout fires into a UI that is being destroyed; HOME is
    // restored last, after everything that could still write preferences.
    cancel_pending_waits();
    ui_.reset();
    main_ui = nullptr;
    clear_profile_lists();
    tuning_parameter = TuningParameter();
    output_file_name.clear();
    cancel_requested = false;
    slicing_in_progress = exporting_gcode = loading_models = startup_in_progress = false;
    set_scheme("gleam");
    clear_translations();
    set_labels_translated(true);
    setenv("HOME", old_home_.c_str(), 1);
}

// `answers` runs before the first-start answers are queued, so its answers are used first. A first
// start is detected by the preferences lacking the app_UUID key.
bool WiredProgram::start(const std::function<void(DialogAnswers&)>& answers) {
    CommandLine line;
    line.settings_folder = settings_folder();
    ui_ = std::make_unique<MainUI>();
    main_ui = ui_.get();
    DialogAnswers dialogs;
    if (answers) answers(dialogs);
    const bool first_start = !stored_preferences().has("key", "app_UUID");
    if (first_start) {
        dialogs.then(DialogAnswers::press(0));  // the welcome question: Basic
        dialogs.then(DialogAnswers::press(0));  // and its hint
    }
    const MainUI::StartupResult started = ui_->startup(line);
    if (!started.run_event_loop) return false;
    show_and_wait(ui_->main_window());
    return true;
}

bool WiredProgram::restart(const std::function<void()>& between) {
    // quit comes before the UI is destroyed; `between` then runs while no UI exists and the
    // profile lists are empty.
    ui_->quit();
    ui_.reset();
    main_ui = nullptr;
    clear_profile_lists();
    if (between) between();
    return start();
}

PreferenceStore WiredProgram::stored_preferences() const {
    return PreferenceStore(
        (home_.path() / ".fltk" / kPreferenceVendor / (std::string(kPreferenceApplication) + ".prefs"))
            .string());
}

bool pick_menu_item(MainUI& ui, const char* path) {
    const Fl_Menu_Item* item = ui.menu_item(path);
    // A missing or inactive item is refused here, so no callback runs.
    if (!item || !item->active()) return false;
    ui.widgets.as<Fl_Menu_Bar>(Kept::menu_main)->picked(item);
    return true;
}

bool menu_toggle_on(MainUI& ui, const char* path) {
    const Fl_Menu_Item* item = ui.menu_item(path);
    return item && item->value() != 0;
}

void set_value_and_call(Fl_Widget* widget, double value) {
    // The casts are tried in order: valuator, then button (any nonzero value sets it to 1), then
    // choice (the value is truncated to an item index). Any other widget gets only its callback.
    if (auto* valuator = dynamic_cast<Fl_Valuator*>(widget)) {
        valuator->value(value);
    } else if (auto* button = dynamic_cast<Fl_Button*>(widget)) {
        button->value(value != 0 ? 1 : 0);
    } else if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
        choice->value(static_cast<int>(value));
    }
    widget->do_callback();
}

void set_text_and_call(Fl_Widget* input, const std::string& text) {
    // The widget must be an Fl_Input or derive from it; nothing is checked.
    static_cast<Fl_Input*>(input)->value(text.c_str());
    input->do_callback();
}

void press(Fl_Widget* button) {
    button->do_callback();
}

Fl_Widget* find_labelled(Fl_Group* group, const char* label) {
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        // A child's own label is checked before its children, so an outer match wins over one
        // nested inside it; null labels are skipped.
        if (child->label() && std::strcmp(child->label(), label) == 0) return child;
        if (Fl_Group* inner = child->as_group()) {
            if (Fl_Widget* found = find_labelled(inner, label)) return found;
        }
    }
    return nullptr;
}

namespace {

struct Waiting {
    std::function<bool()> ready;
    std::function<void()> action;
    double period_s;
    // Shared with the caller, so the flag outlives the record after it is run or dropped.
    std::shared_ptr<bool> done;
};

// The waits not yet run (a test that ends first drops them).
std::vector<std::unique_ptr<Waiting>>& pending_waits() {
    static std::vector<std::unique_ptr<Waiting>> waits;
    return waits;
}

void waiting_cb(void* data) {
    auto* waiting = static_cast<Waiting*>(data);
    if (!waiting->ready()) {
        // Not ready yet: the same record is polled again after another period.
        Fl::repeat_timeout(waiting->period_s, waiting_cb, data);
        return;
    }
    // The action may wait for events itself (a dialog): the record leaves the list first.
    auto& waits = pending_waits();
    std::unique_ptr<Waiting> owned;
    for (auto it = waits.begin(); it != waits.end(); ++it) {
        if (it->get() != waiting) continue;
        owned = std::move(*it);
        waits.erase(it);
        break;
    }
    // A record missing from the list was dropped by cancel_pending_waits, so its action never
    // runs.
    if (!owned) return;
    *owned->done = true;
    owned->action();
}

}  // namespace

std::shared_ptr<bool> when_ready(std::function<bool()> ready, std::function<void()> action, double period_s) {
    auto done = std::make_shared<bool>(false);
    pending_waits().push_back(
        std::make_unique<Waiting>(Waiting{std::move(ready), std::move(action), period_s, done}));
    // The record's address is the timeout data; the unique_ptr keeps that address fixed while the
    // vector grows.
    Fl::add_timeout(period_s, waiting_cb, pending_waits().back().get());
    return done;
}

void cancel_pending_waits() {
    // Removes every pending timeout of waiting_cb, whatever its data, before the records they
    // point to are freed.
    Fl::remove_timeout(waiting_cb);
    pending_waits().clear();
}
