// Where windows open: centred on the main window and kept on the screen; the settings window docked under
// the main window.
#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace {

const WindowRect kScreen{0, 0, 1280, 1024};

}  // namespace

TEST(WindowPlacement, CentredOnTheMainWindowAndKeptOnTheScreen) {
    const struct {
        WindowRect main;
        int w, h;
        WindowRect expected;
    } cases[] = {
        {{100, 50, 720, 490}, 320, 520, {300, 35, 320, 520}},    // centred
        {{0, 0, 720, 490}, 320, 520, {200, 0, 320, 520}},        // would start above the screen
        {{900, 700, 720, 490}, 640, 425, {640, 599, 640, 425}},  // would end past the right and bottom
        {{100, 50, 720, 490}, 1400, 1100, {0, 0, 1400, 1100}},   // larger than the screen
        {{-300, 10, 720, 490}, 240, 290, {0, 110, 240, 290}},    // main window partly off the screen
    };
    for (const auto& c : cases) EXPECT_EQ(centred_on(c.main, c.w, c.h, kScreen), c.expected);
}

TEST(WindowPlacement, DockedUnderTheMainWindow) {
    EXPECT_EQ(docked_under({10, 20, 720, 490}, 720, 325, 0, kScreen), (WindowRect{10, 510, 720, 325}));
    EXPECT_EQ(docked_under({10, 20, 720, 490}, 720, 325, 30, kScreen), (WindowRect{10, 540, 720, 325}));
    // A tall main window: the settings window stays on the screen, as low as it can.
    EXPECT_EQ(docked_under({10, 20, 720, 816}, 720, 325, 30, kScreen), (WindowRect{10, 699, 720, 325}));
}
