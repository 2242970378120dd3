// Where the program's windows open: a dialog or helper window centred on the main window, kept on the
// screen; the settings window docked under the main window, and windows that open beside it, clear of
// its controls and of its 3D view.
#pragma once

#include <span>
#include <vector>

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WindowRect&) const = default;
};

// The place of a window of size w x h centred on `over`, moved as little as needed to lie on `screen`
// (a window larger than the screen starts at the screen's top-left corner).
WindowRect centred_on(const WindowRect& over, int w, int h, const WindowRect& screen);

// What a window placed near the main window keeps clear of, in screen pixels.
struct MainWindowParts {
    WindowRect window;                 // the main window with its frame
    std::vector<WindowRect> controls;  // its menus, buttons, lists, sliders and title bar
    WindowRect view;                   // its 3D view
};

// The room a window manager's frame takes around a window: between two windows side by side, and
// between a window and one under it.
struct FrameGaps {
    int beside = 0;
    int under = 0;
};

// The places next to the main window (`main` without its frame) for a window of w x h, in this order:
// under it at its left edge, right of it at its top, left of it at its top, above it at its left edge.
// They may lie partly off the screen.
std::vector<WindowRect> places_around(const WindowRect& main, int w, int h, FrameGaps gaps);

// Where a window of w x h stands near the main window: the first of `preferred` that lies wholly on
// `screen` and covers nothing of the main window nor of `others` (other windows it should not hide).
// When none does, the place on the screen that covers the least of the main window's controls, then of
// `others`, then of the 3D view, and then lies nearest the first preferred place.
WindowRect place_clear_of(const MainWindowParts& main, int w, int h, std::span<const WindowRect> preferred,
                          std::span<const WindowRect> others, const WindowRect& screen);
