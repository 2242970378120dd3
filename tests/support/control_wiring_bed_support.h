// Helpers for the tests that drive the program's controls through their widgets on a virtual screen: a
// whole program session over a private copy of the sample settings (its own settings folder and its own
// preferences), picks from the main menu and from a model tile's right-click menu as the user makes them,
// clicks on settings tabs, and the colours of the 3D view read back. Header only; include it once per
// test program.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Tabs.H>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/main_ui.h"
#include "app/model_container.h"
#include "app/program_state.h"
#include "profiles/profile_lists.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

// The sample settings and model that ship with the program.
inline std::filesystem::path samples_folder() {
    return std::filesystem::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples";
}

// One run of the program: start-up on a settings folder with the user's home (and so the preferences
// store) in `home`, the main and settings windows shown. The first start answers the welcome question
// with `level` (0 Basic .. 2 Expert).
class ProgramSession {
  public:
    ProgramSession(const std::filesystem::path& settings, const std::filesystem::path& home, int level = 2) {
        setenv("HOME", home.c_str(), 1);
        CommandLine line;
        line.settings_folder = settings.string();
        ui_ = std::make_unique<MainUI>();
        main_ui = ui_.get();
        DialogAnswers answers;
        answers.then(DialogAnswers::press(level));  // the first start's welcome question
        answers.then(DialogAnswers::press(0));      // and, at Basic, its hint
        started_ = ui_->startup(line).run_event_loop;
        if (!started_) return;
        show_and_wait(ui_->main_window());
        show_and_wait(ui_->settings_window());
        pump_events(0.05);
    }
    ~ProgramSession() {
        Fl::remove_timeout(settings_timer_cb);
        ui_.reset();
        main_ui = nullptr;
        clear_profile_lists();
    }
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    bool started() const { return started_; }
    MainUI& ui() { return *ui_; }

  private:
    std::unique_ptr<MainUI> ui_;
    bool started_ = false;
};

// Picks an item of the main menu as the menu bar does when the user chooses it: a toggle changes its
// state, then the item's callback runs. False when there is no such item.
inline bool pick_main_menu(MainUI& ui, const char* path) {
    Fl_Menu_Item* item = ui.menu_item(path);
    if (!item) return false;
    ui.widgets.as<Fl_Menu_Bar>(Kept::menu_main)->picked(item);
    return true;
}

// The popup menu windows shown (a submenu has a window of its own).
inline int shown_menu_windows() {
    int count = 0;
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
        if (dynamic_cast<Fl_Menu_Window*>(window) && window->visible()) ++count;
    return count;
}

// Right-clicks `tile` and chooses the menu item reached with `downs` presses of the Down key (and, for an
// item of the "Transform Mesh" submenu, `rights` presses of Right followed by `sub_downs` of Down), then
// Return: key presses sent to the open menu. Each step waits for the menu it speaks to: the keys go once
// the popup holds the pointer grab, and those for the submenu once the submenu's window shows (the menu's
// own loop opens it after the Down that selects "Transform Mesh"). A menu still open a minute after the
// last key is closed with Escape: a lost key then fails the test instead of hanging it.
inline void pick_tile_menu(ModelContainer& tile, int downs, int rights = 0, int sub_downs = 0) {
    struct Pick {
        int downs = 0, rights = 0, sub_downs = 0;
        bool in_submenu = false;
    };
    static Pick pick;
    pick = {downs, rights, sub_downs, false};
    static void (*give_up)(void*);
    give_up = [](void*) {
        if (Fl_Window* menu = Fl::grab()) send_key(menu, FL_Escape);
    };
    static void (*step)(void*);
    step = [](void*) {
        Fl_Window* menu = Fl::grab();
        if (!menu || (pick.in_submenu && shown_menu_windows() < 2)) {
            Fl::repeat_timeout(0.01, step);
            return;
        }
        if (!pick.in_submenu) {
            for (int i = 0; i < pick.downs; ++i) send_key(menu, FL_Down);
            if (pick.rights > 0) {
                pick.in_submenu = true;
                Fl::repeat_timeout(0.01, step);
                return;
            }
        } else {
            for (int i = 0; i < pick.rights; ++i) send_key(menu, FL_Right);
            for (int i = 0; i < pick.sub_downs; ++i) send_key(menu, FL_Down);
        }
        send_key(menu, FL_Enter);
        Fl::add_timeout(60.0, give_up);
    };
    Fl::add_timeout(0.0, step);
    Fl::e_x = tile.x() + 20;
    Fl::e_y = tile.y() + 20;
    Fl::e_x_root = tile.window()->x() + Fl::e_x;
    Fl::e_y_root = tile.window()->y() + Fl::e_y;
    Fl::e_keysym = FL_Button + FL_RIGHT_MOUSE;
    Fl::e_state = FL_BUTTON3;
    tile.handle(FL_PUSH);
    Fl::e_state = 0;
    Fl::remove_timeout(step);
    Fl::remove_timeout(give_up);
    pump_events(0.05);
}

// Clicks the header of a tab of `tabs` (a push and a release at the middle of its label), as the user
// selects it.
inline void click_tab(Fl_Tabs* tabs, Fl_Widget* tab) {
    int left = 0, right = 0;
    for (int i = 0; i < tabs->children(); ++i) {
        if (tabs->child(i) != tab) continue;
        // The header's extent: the toolkit measures the labels; the probe finds the one under a point.
        for (int x = tabs->x() + 1; x < tabs->x() + tabs->w(); ++x) {
            if (tabs->which(x, tabs->y() + 5) == tab) {
                if (!left) left = x;
                right = x;
            }
        }
    }
    if (!left) return;
    Fl::e_x = (left + right) / 2;
    Fl::e_y = tabs->y() + 5;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    tabs->handle(FL_PUSH);
    Fl::e_state = 0;
    tabs->handle(FL_RELEASE);
}

// The widget under `root` whose settings tag names `key` (the part before any "|"), or null.
inline Fl_Widget* widget_with_key(Fl_Widget* root, std::string_view key) {
    if (!root) return nullptr;
    if (const char* tag = static_cast<const char*>(root->user_data())) {
        const std::string_view text(tag);
        if (text.substr(0, text.find('|')) == key && !root->as_window()) return root;
    }
    if (Fl_Group* group = root->as_group()) {
        for (int i = 0; i < group->children(); ++i)
            if (Fl_Widget* found = widget_with_key(group->child(i), key)) return found;
    }
    return nullptr;
}

// The widget under `root` with exactly this label, or null.
inline Fl_Widget* widget_with_label(Fl_Widget* root, std::string_view label) {
    if (!root) return nullptr;
    if (root->label() && label == root->label()) return root;
    if (Fl_Group* group = root->as_group()) {
        for (int i = 0; i < group->children(); ++i)
            if (Fl_Widget* found = widget_with_label(group->child(i), label)) return found;
    }
    return nullptr;
}
