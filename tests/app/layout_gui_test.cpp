// The layout of every window the program builds, on a virtual screen: the main window with a sliced
// model, the settings window on every tab at every experience level, every dialog and wizard window and
// the door's dialogs with a long text. Nothing may lie on anything else or outside its window or group,
// every text must fit its box, windows open centred on the main window, and the docked settings window
// leaves the main window's controls free.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include <filesystem>
#include <map>
#include <set>

#include "app/main_ui.h"
#include "support/gui_test_support.h"
#include "support/layout_check.h"
#include "support/window_tour.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples";

using Kind = LayoutProblem::Kind;

// Deliberate exceptions: a window (by the start of its tour name; empty for all), the widget, the other
// widget (empty for any), the kind of problem and why it is accepted.
struct Exception {
    const char* window;
    const char* widget;
    const char* other;
    Kind kind;
    const char* reason;
};
const Exception kExceptions[] = {
    {"", "", "", Kind::overlap, "placeholder"},
};

bool excepted(const std::string& stop, const LayoutProblem& problem) {
    for (const Exception& e : kExceptions) {
        if (e.kind != problem.kind) continue;
        if (stop.rfind(e.window, 0) != 0) continue;
        if (problem.widget != e.widget) continue;
        if (*e.other && problem.other != e.other) continue;
        return true;
    }
    return false;
}

class Layout : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        tour = new WindowTour;
        std::string why;
        started = tour->start(kSamples.string(), &why);
        if (!started) start_error = why;
    }
    static void TearDownTestSuite() {
        delete tour;
        tour = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << start_error; }
    MainUI& ui() { return tour->ui(); }

    static WindowTour* tour;
    static bool started;
    static std::string start_error;
};
WindowTour* Layout::tour = nullptr;
bool Layout::started = false;
std::string Layout::start_error;

}  // namespace

TEST_F(Layout, NothingOverlapsNothingIsCutOff) {
    // Each problem once, with the first state that shows it (a tab shows the same at several levels).
    std::map<std::string, std::string> problems;
    int stops = 0;
    tour->everything([&](const TourStop& stop) {
        ++stops;
        for (const LayoutProblem& problem : check_layout(stop.window)) {
            if (excepted(stop.name, problem)) continue;
            std::string key = std::string(kind_name(problem.kind)) + ": '" + problem.widget + "'";
            if (!problem.other.empty()) key += " / '" + problem.other + "'";
            key += " " + problem.detail;
            std::string where = stop.name;
            if (!stop.level.empty()) where.replace(where.find(stop.level), stop.level.size(), "*");
            problems.emplace(where + ": " + key, stop.name);
        }
    });
    EXPECT_GT(stops, 40);
    std::string list;
    for (const auto& [text, stop] : problems) list += "  " + text + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " layout problems:\n" << list;
}
