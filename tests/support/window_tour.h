// A walk through every window the program builds, as a person would see them on the screen: the program
// started on a copy of the sample settings with the sample cube opened, sliced, saved and shown as paths;
// the settings window on every tab (and every tab inside a tab) at each experience level; every other
// window the program built; and the door's dialogs (a message with a long text, a question, a text and a
// password prompt, a progress window, the about box and the command-line options).
//
// The tour finds tabs and windows by walking the real widget trees and the program's list of windows, so
// whatever is added to them later is visited too. Each state is handed to a visitor while it is shown and
// drawn; the layout test checks it and the screenshot program saves it. Needs an open display.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Fl_Tabs;
class Fl_Widget;
class Fl_Window;
class MainUI;

struct TourStop {
    std::string name;             // names the state as a file would: "settings_expert_style", ...
    Fl_Window* window = nullptr;  // shown and drawn
    std::string level;            // the settings level of a settings stop ("basic", ...), else empty
};

using TourVisitor = std::function<void(const TourStop&)>;

class WindowTour {
  public:
    WindowTour();
    ~WindowTour();
    WindowTour(const WindowTour&) = delete;
    WindowTour& operator=(const WindowTour&) = delete;

    // Starts the program on a copy of `samples_folder`'s settings (its HOME in a temporary folder, so the
    // user's preferences are never touched), opens `samples_folder`'s cube, slices it, saves the G-code
    // and shows the paths. False with a reason when a step fails.
    bool start(const std::string& samples_folder, std::string* error);
    MainUI& ui() { return *ui_; }

    // The main window with the sliced cube shown as paths.
    void main_window(const TourVisitor& visit);
    // The settings window on every tab at each named level ("basic", "intermediate", "expert").
    void settings_tabs(const std::vector<std::string>& levels, const TourVisitor& visit);
    // Every window the program built other than the main and the settings window, each opened as its
    // command opens it (centred on the main window) and closed again; a window that a choice relabels is
    // visited once more for each other item of that choice (the tuning wizard for each parameter, the
    // path colour key for each way of colouring the paths).
    void other_windows(const TourVisitor& visit);
    // The door's dialogs, each answered with Escape once visited.
    void door_dialogs(const TourVisitor& visit);
    // All of the above, every level.
    void everything(const TourVisitor& visit);

  private:
    // Shows a window as the program's command for it does (preparing its contents first).
    void open_window(Fl_Window* window);
    void window_states(Fl_Window* window, const std::string& name, const TourVisitor& visit);
    void visit_tabs(Fl_Tabs* tabs, const std::string& prefix, const std::string& level,
                    const TourVisitor& visit);

    struct Folders;
    std::unique_ptr<Folders> folders_;
    std::unique_ptr<MainUI> ui_;
};

// A label as a file-name word: symbols ("@<", "@2->") and mnemonics dropped, lower case, every run of other
// characters one "_" ("@< Printer\nG-code" gives "printer_g_code").
std::string name_of_label(const char* label);
