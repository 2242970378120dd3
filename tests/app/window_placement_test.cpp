// Where windows open: centred on the main window and kept on the screen; the settings window docked under
// the main window, or where it covers none of its controls; windows that open beside it.
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

const WindowRect kScreen{0, 0, 1280, 1024};

// The main window's parts laid out as the program lays them out at any size: the menu bar on top, the
// view bar and the Path% slider over the 3D view, the right panel (buttons, model list, layer slider) at
// the right edge.
MainWindowParts parts_like_the_program(const WindowRect& m) {
    MainWindowParts parts;
    parts.window = m;
    parts.view = {m.x + 5, m.y + 75, m.w - 235, m.h - 80};
    parts.controls = {{m.x, m.y, m.w, 20},
                      {m.x, m.y + 20, m.w - 230, 31},
                      {m.x + 5, m.y + 50, m.w - 235, 20},
                      {m.x + m.w - 225, m.y + 20, 225, m.h - 25}};
    return parts;
}

int64_t area_shared(const WindowRect& a, const WindowRect& b) {
    const int64_t w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int64_t h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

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

TEST(WindowPlacement, PlacesAroundTheMainWindow) {
    const std::vector<WindowRect> places = places_around({100, 200, 720, 490}, 225, 473, {4, 30});
    ASSERT_EQ(places.size(), 4u);
    EXPECT_EQ(places[0], (WindowRect{100, 720, 225, 473}));   // under, the frame's room below
    EXPECT_EQ(places[1], (WindowRect{824, 200, 225, 473}));   // right
    EXPECT_EQ(places[2], (WindowRect{-129, 200, 225, 473}));  // left
    EXPECT_EQ(places[3], (WindowRect{100, -303, 225, 473}));  // above
}

// The settings window (720 x 325) docks under the main window where the screen has room for both; else it
// stands beside or above it; where there is no room around the main window at all, it covers none of the
// main window's controls and as little of the 3D view as it can.
TEST(WindowPlacement, TheDockedSettingsWindowCoversNoControlOfTheMainWindow) {
    const struct {
        const char* what;
        WindowRect screen, main;
        FrameGaps gaps;
        WindowRect expected;
    } cases[] = {
        {"under", kScreen, {10, 20, 720, 490}, {}, {10, 510, 720, 325}},
        {"under, past the frame", kScreen, {10, 20, 720, 490}, {0, 30}, {10, 540, 720, 325}},
        {"right of a tall one", {0, 0, 1600, 1000}, {10, 20, 720, 816}, {}, {730, 20, 720, 325}},
        {"left of a tall one at the right",
         {0, 0, 1600, 1000},
         {870, 20, 720, 816},
         {4, 0},
         {146, 20, 720, 325}},
        {"above a low one", kScreen, {10, 600, 720, 490}, {}, {10, 275, 720, 325}},
        // 1400 x 900 on 1600 x 1000: nothing fits around it; the settings window stands over the lower left
        // corner of the view, as far out of the main window as the screen lets it.
        {"over the view of a large one", {0, 0, 1600, 1000}, {100, 50, 1400, 900}, {}, {0, 675, 720, 325}},
        {"over the view of a full-screen one", kScreen, {0, 0, 1280, 1024}, {}, {0, 699, 720, 325}},
    };
    for (const auto& c : cases) {
        const MainWindowParts parts = parts_like_the_program(c.main);
        const WindowRect place =
            place_clear_of(parts, 720, 325, places_around(c.main, 720, 325, c.gaps), {}, c.screen);
        EXPECT_EQ(place, c.expected) << c.what;
        for (const WindowRect& control : parts.controls) EXPECT_EQ(area_shared(place, control), 0) << c.what;
        EXPECT_GE(place.x, c.screen.x) << c.what;
        EXPECT_GE(place.y, c.screen.y) << c.what;
        EXPECT_LE(place.x + place.w, c.screen.x + c.screen.w) << c.what;
        EXPECT_LE(place.y + place.h, c.screen.y + c.screen.h) << c.what;
    }
}

// A window that opens beside the main window (the Mesh Error Key, 225 x 473) keeps clear of the main
// window and of the settings window; with no room for it, it covers no control and the least of the view.
TEST(WindowPlacement, BesideTheMainWindowClearOfTheOtherWindows) {
    const WindowRect settings_under{0, 490, 720, 325};
    const struct {
        const char* what;
        WindowRect main;
        std::vector<WindowRect> others;
        WindowRect expected;
    } cases[] = {
        {"right", {0, 0, 720, 490}, {settings_under}, {720, 0, 225, 473}},
        {"left when the right has no room", {560, 0, 720, 490}, {{560, 490, 720, 325}}, {335, 0, 225, 473}},
        // Right of the main window the settings window stands (docked beside it): the key goes left.
        {"left of the main window when the settings window is right of it",
         {300, 0, 720, 490},
         {{1020, 0, 260, 325}},
         {75, 0, 225, 473}},
        // (A corner of the view, beside the right panel, the nearest to the place right of the main window.)
        {"over the view's corner of a full-screen main window", {0, 0, 1280, 1024}, {}, {830, 70, 225, 473}},
    };
    for (const auto& c : cases) {
        const MainWindowParts parts = parts_like_the_program(c.main);
        const std::vector<WindowRect> around = places_around(c.main, 225, 473, {});
        const WindowRect places[] = {around[1], around[2], around[0], around[3]};
        const WindowRect place = place_clear_of(parts, 225, 473, places, c.others, kScreen);
        EXPECT_EQ(place, c.expected) << c.what;
        for (const WindowRect& control : parts.controls) EXPECT_EQ(area_shared(place, control), 0) << c.what;
        for (const WindowRect& other : c.others) EXPECT_EQ(area_shared(place, other), 0) << c.what;
    }
}
