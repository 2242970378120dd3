// Helpers for tests that open windows on the virtual screen that CTest starts for them (xvfb-run): open
// the display, show a window and wait until it is drawn, read its pixels back, compare colours, send keys,
// and answer the program's dialogs through the toolkit user interface's dialog hook.
#pragma once

#include <FL/Enumerations.H>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/toolkit_user_interface.h"

class Fl_Widget;
class Fl_Window;

// Opens the display and installs the toolkit user interface as the door, and gives the toolkit its first
// colour map back (what an earlier test of the same process changed); false when there is no display.
bool start_gui_test_display();

// Lets the toolkit handle events for about `seconds` (at least once).
void pump_events(double seconds = 0.05);

// Lets the toolkit handle events until `ready` holds; true then. `most_seconds` only ends a test that would
// hang (a loaded machine can take seconds for what takes milliseconds alone): false when it ran out.
bool wait_until(const std::function<bool()>& ready, double most_seconds = 60);

// Shows the window and waits until it is mapped and drawn.
void show_and_wait(Fl_Window* window);

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// The screen colour of a toolkit colour (index or 0xRRGGBB00).
Rgb toolkit_rgb(Fl_Color colour);
// Hue in degrees 0..360 (0 for greys), saturation and value 0..1.
double hue_degrees(Rgb colour);
double saturation(Rgb colour);
// Every channel within `tolerance`.
bool colours_near(Rgb a, Rgb b, int tolerance);

// Pixels of a rectangle of a window, read from the screen after drawing.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top to bottom
    Rgb at(int x, int y) const;
    // Pixels for which `test` holds.
    int count(const std::function<bool(Rgb)>& test) const;
};

// Draws the window now and reads the rectangle (window coordinates).
Pixels read_window_pixels(Fl_Window* window, int x, int y, int w, int h);
// The rectangle of a widget inside its window.
Pixels read_widget_pixels(Fl_Widget* widget);

// The pixels of a rectangle of a window (window coordinates) as the screen shows them once the window has
// drawn what it was told had changed: nothing more is asked for.
Pixels read_drawn_pixels(Fl_Window* window, int x, int y, int w, int h);
// The pixels of the rectangle that differ between the screen as the window's own redraws left it and the
// window drawn anew whole: what a change left behind (a label's old text, say). Fails the test when two
// whole drawings of the rectangle differ (it changes by itself, and proves nothing).
int stale_pixels(Fl_Window* window, int x, int y, int w, int h);

// The screen's pixels in a rectangle of the root window (several windows together, as a person sees them).
Pixels read_screen_pixels(int x, int y, int w, int h);

// Writes the pixels as a PNG file (the screenshots a test leaves for people to look at); false on failure.
bool save_png(const Pixels& pixels, const std::string& path);
// Reads a whole window and saves it as "<name>.png" in the folder "screenshots" of the working folder
// (the build folder of the tests); returns the pixels.
Pixels screenshot_window(Fl_Window* window, const std::string& name);
// The same of the whole screen, as a person sees the windows on it.
Pixels screenshot_screen(const std::string& name);

// Sends a key press to a window as the toolkit would deliver it (Escape, Return, ...).
void send_key(Fl_Window* window, int key);

// Answers the program's dialogs in order: each dialog shown takes the next queued action (the dialog is
// drawn before the action runs). With no action left the dialog is closed with Escape and counted in
// `unanswered`. Installed for the object's lifetime.
class DialogAnswers {
  public:
    using Action = std::function<void(DialogView&)>;
    DialogAnswers();
    ~DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    void then(Action action) { actions_.push_back(std::move(action)); }
    // Common actions.
    static Action press(int answer_index);
    static Action escape();
    static Action type_and_accept(std::string text);
    static Action choose(std::vector<std::string> paths);

    std::vector<DialogView::Kind> seen;  // every dialog shown, in order
    std::vector<std::string> texts;      // the label of each dialog's text (empty for choosers)
    int unanswered = 0;

  private:
    std::deque<Action> actions_;
    ToolkitUserInterface::DialogHook previous_;
};
