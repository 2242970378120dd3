// Where the program's windows open: a dialog or helper window centred on the main window, kept on the
// screen; the settings window docked under the main window.
#pragma once

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WindowRect&) const = default;
};

// The place of a window of size w x h centred on `over`, moved as little as needed to lie on `screen`
// (a window larger than the screen starts at the screen's top-left corner).
WindowRect centred_on(const WindowRect& over, int w, int h, const WindowRect& screen);

// The place of the docked settings window (w x h): under the main window at its left edge, `gap` pixels
// below its bottom (the room of a window frame); when that would leave the screen, as low as the screen
// allows.
WindowRect docked_under(const WindowRect& main, int w, int h, int gap, const WindowRect& screen);
