// The layout of every window the program builds, on a virtual screen: the main window with a sliced
// model, the settings window on every tab at every experience level, every dialog and wizard window and
// the door's dialogs with a long text, in English and in a language of longer words. Nothing may lie on
// anything else or outside its window or group, every text must fit its box, windows open centred on the
// main window (the Mesh Error Key beside it), and the docked settings window leaves the main window's
// controls free.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Valuator.H>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "app/label_fit.h"
#include "app/label_geometry.h"
#include "app/main_ui.h"
#include "app/print_estimates.h"
#include "app/toolkit_user_interface.h"
#include "support/control_wiring_support.h"
#include "support/gui_test_support.h"
#include "support/layout_check.h"
#include "support/marked_catalogue.h"
#include "support/test_support.h"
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
// None at present: every window, tab and level is laid out without one. (What the check does not judge
// at all is said in support/layout_check.h: the contents of browsers and text editors, which
// scroll, and the texts of password fields.)
const std::vector<Exception> kExceptions = {};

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

    // The problems of every state of the tour, each once, with the first state that shows it (a tab
    // shows the same at several levels); `stops` counts the states.
    static std::map<std::string, std::string> tour_problems(int& stops) {
        std::map<std::string, std::string> problems;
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
        return problems;
    }
    // The widgets of every window whose label or items are not drawn at the size their row builds them
    // with (the sizes the windows are laid out for), one a line.
    static std::string sizes_off_their_rows() {
        std::string off;
        std::function<void(Fl_Widget*)> visit = [&](Fl_Widget* widget) {
            if (const WidgetRow* row = tour->ui().row_of(widget)) {
                const int label = row->label_size ? row->label_size : FL_NORMAL_SIZE;
                if (widget->labelsize() != label)
                    off += layout_name(widget) + ": label " + std::to_string(widget->labelsize()) + "\n";
                const auto* choice = dynamic_cast<Fl_Choice*>(widget);
                if (choice && row->text_size && choice->textsize() != row->text_size)
                    off += layout_name(widget) + ": items " + std::to_string(choice->textsize()) + "\n";
            }
            if (Fl_Group* group = widget->as_group())
                for (int i = 0; i < group->children(); ++i) visit(group->child(i));
        };
        for (Fl_Double_Window* window : tour->ui().windows()) visit(window);
        return off;
    }
    static std::string listed(const std::map<std::string, std::string>& problems) {
        std::string list;
        for (const auto& [text, stop] : problems) list += "  " + text + "\n";
        return list;
    }

    static WindowTour* tour;
    static bool started;
    static std::string start_error;
};
WindowTour* Layout::tour = nullptr;
bool Layout::started = false;
std::string Layout::start_error;

}  // namespace

TEST_F(Layout, NothingOverlapsNothingIsCutOff) {
    EXPECT_EQ(sizes_off_their_rows(), "") << "in English every text fits at its own size";
    int stops = 0;
    const std::map<std::string, std::string> problems = tour_problems(stops);
    EXPECT_GT(stops, 40);
    EXPECT_TRUE(problems.empty()) << problems.size() << " layout problems:\n" << listed(problems);
}

// The same tour in a language of longer words, every text of its catalogue 1.4 times as long as the
// English ("Open" is "Oeffnen" in German): what a catalogue relabels still fits its box and lies on
// nothing else. English back, every label has its own size again.
TEST_F(Layout, TextsOfALanguageOfLongerWordsStillFit) {
    TempDir dir;
    const std::string pot = dir.file("Plyvander_language.pot");
    ASSERT_TRUE(ui().ui_texts.write_template(pot));
    const std::string po = dir.file("longer_words.po");
    ASSERT_TRUE(write_file_bytes(po, fill_lengthened(read_file_bytes(pot), 1.4)));
    Fl_Widget* open = ui().widgets.get(Kept::open_button);
    const Fl_Fontsize open_size = open->labelsize();
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({po}));
        answers.then(DialogAnswers::press(0));  // the translator's credit
        ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Load a Language File"));
    }
    ASSERT_EQ(std::string(open->label()), lengthened_text("&Open", 1.4));
    // Open and Save (the labels that ran into each other in German) fit their buttons.
    Fl_Widget* save = ui().widgets.get(Kept::slice_button);
    ASSERT_EQ(std::string(save->label()), lengthened_text("&Save", 1.4));
    for (Fl_Widget* button : {open, save}) {
        const LayoutRect label = label_rect(button);
        EXPECT_GE(label.x, button->x()) << button->label();
        EXPECT_LE(label.x + label.w, button->x() + button->w()) << button->label();
    }

    int stops = 0;
    const std::map<std::string, std::string> problems = tour_problems(stops);
    EXPECT_GT(stops, 40);
    EXPECT_TRUE(problems.empty()) << problems.size() << " layout problems:\n" << listed(problems);

    ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Revert to English"));
    EXPECT_STREQ(open->label(), "&Open");
    EXPECT_EQ(open->labelsize(), open_size);
    // (The speeds table is written anew by the next settings refresh.)
    ui().widgets_to_profiles();
    EXPECT_EQ(sizes_off_their_rows(), "");
}

// In a language of much longer words (every text 2.6 times its English: "Ext Map" is "Extruder-Zuordnung")
// the rows of tabs still fit: their labels drawn at a readable size, each whole or its beginning with an
// ellipsis, never a fragment of its end. English back, no tab's label is cut.
TEST_F(Layout, TabsOfALanguageOfMuchLongerWordsKeepTheBeginningOfEachLabel) {
    constexpr double kFactor = 2.6;
    TempDir dir;
    const std::string pot = dir.file("Plyvander_language.pot");
    ASSERT_TRUE(ui().ui_texts.write_template(pot));
    const std::string po = dir.file("much_longer_words.po");
    ASSERT_TRUE(write_file_bytes(po, fill_lengthened(read_file_bytes(pot), kFactor)));
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({po}));
        answers.then(DialogAnswers::press(0));  // the translator's credit
        ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Load a Language File"));
    }
    const std::string ellipsis = "\u2026";
    std::vector<Fl_Tabs*> rows_of_tabs;
    std::function<void(Fl_Widget*)> find = [&](Fl_Widget* widget) {
        if (auto* tabs = dynamic_cast<Fl_Tabs*>(widget)) rows_of_tabs.push_back(tabs);
        if (Fl_Group* group = widget->as_group())
            for (int i = 0; i < group->children(); ++i) find(group->child(i));
    };
    for (Fl_Double_Window* window : ui().windows()) find(window);
    ASSERT_FALSE(rows_of_tabs.empty());
    int cut = 0;
    for (Fl_Tabs* tabs : rows_of_tabs) {
        SCOPED_TRACE(layout_name(tabs));
        EXPECT_LE(tabs_needed_width(tabs), tabs->w());
        for (int i = 0; i < tabs->children(); ++i) {
            Fl_Widget* tab = tabs->child(i);
            const std::string whole = text_fitter().whole_label(tab), shown = tab->label();
            SCOPED_TRACE(whole + " shown as " + shown);
            EXPECT_GE(tab->labelsize(), kSmallestFittedSize);
            if (shown == whole) continue;
            ++cut;
            ASSERT_GT(shown.size(), ellipsis.size());
            EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
            EXPECT_EQ(whole.rfind(shown.substr(0, shown.size() - ellipsis.size()), 0), 0u);
        }
    }
    EXPECT_GT(cut, 0) << "some labels are too long for any readable size";
    ui().show_settings_window();
    show_and_wait(ui().settings_window());
    screenshot_window(ui().settings_window(), "layout_tabs_of_much_longer_words");

    ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Revert to English"));
    for (Fl_Tabs* tabs : rows_of_tabs) {
        for (int i = 0; i < tabs->children(); ++i) {
            const char* label = tabs->child(i)->label();
            EXPECT_EQ(std::string(label ? label : "").find(ellipsis), std::string::npos) << label;
        }
    }
}

// Every window but the main and the settings window opens centred on the main window, and so do the
// door's dialogs; the Mesh Error Key, which opens by itself when a model is opened, stands beside the
// main window instead, clear of it.
TEST_F(Layout, WindowsOpenCentredOnTheMainWindow) {
    Fl_Window* main = ui().main_window();
    // The main window somewhere else than the screen's corner, as a person may have moved it.
    main->position(150, 60);
    pump_events(0.1);
    const int centre_x = main->x() + main->w() / 2, centre_y = main->y() + main->h() / 2;
    int windows = 0;
    Fl_Window* mesh_error_key = static_cast<Fl_Window*>(ui().widgets.get(Kept::mesh_error_window));
    auto centred = [&](const TourStop& stop) {
        ++windows;
        Fl_Window* w = stop.window;
        if (w == mesh_error_key) {
            EXPECT_TRUE(w->x() >= main->x() + main->w() || w->x() + w->w() <= main->x() ||
                        w->y() >= main->y() + main->h() || w->y() + w->h() <= main->y())
                << stop.name << " at " << w->x() << "," << w->y();
            return;
        }
        int sx = 0, sy = 0, sw = 0, sh = 0;
        Fl::screen_work_area(sx, sy, sw, sh, centre_x, centre_y);
        // Centred, unless the screen's edge kept it from that.
        const bool fits_x = centre_x - w->w() / 2 >= sx && centre_x + (w->w() + 1) / 2 <= sx + sw;
        const bool fits_y = centre_y - w->h() / 2 >= sy && centre_y + (w->h() + 1) / 2 <= sy + sh;
        if (fits_x) {
            EXPECT_NEAR(w->x() + w->w() / 2, centre_x, 1) << stop.name;
        }
        if (fits_y) {
            EXPECT_NEAR(w->y() + w->h() / 2, centre_y, 1) << stop.name;
        }
        EXPECT_GE(w->x(), sx) << stop.name;
        EXPECT_GE(w->y(), sy) << stop.name;
        EXPECT_LE(w->x() + w->w(), sx + sw) << stop.name;
        EXPECT_LE(w->y() + w->h(), sy + sh) << stop.name;
    };
    // A window visited again in another state was not opened again: it keeps its place.
    std::set<const Fl_Window*> opened;
    tour->other_windows([&](const TourStop& stop) {
        if (opened.insert(stop.window).second) centred(stop);
    });
    tour->door_dialogs(centred);
    EXPECT_GE(windows, 20);
}

// At its size after start-up the main window shows every control, and the settings window docked under
// it covers none of them (it lies wholly below the main window).
TEST_F(Layout, DockedSettingsWindowCoversNoControlOfTheMainWindow) {
    Fl_Window* main = ui().main_window();
    Fl_Window* settings = ui().settings_window();
    ui().show_settings_window();
    show_and_wait(settings);
    pump_events(0.2);
    EXPECT_EQ(main->w(), 720);
    EXPECT_EQ(main->h(), 490);
    EXPECT_EQ(settings->x(), main->x());
    EXPECT_GE(settings->y(), main->y() + main->h());
    // Both fit the virtual screen (CI's 1280 x 1024) together.
    EXPECT_LE(settings->y() + settings->h(), Fl::h());
    // Every control of the main window lies inside it.
    for (const LayoutProblem& problem : check_layout(main)) {
        EXPECT_NE(problem.kind, Kind::outside) << problem.widget << " " << problem.detail;
    }
}

// The readouts show whole: the layer slider's layer and height inside the window, "Z value", and the
// estimates box with its longest lines (the [HH:MM] form, large volumes and costs).
TEST_F(Layout, ReadoutsAreWholeInsideTheMainWindow) {
    Fl_Window* main = ui().main_window();
    auto* slider = ui().widgets.as<Fl_Valuator>(Kept::layer_slider);
    slider->value(slider->minimum());
    slider->do_callback();
    const std::string readout = slider->label();
    EXPECT_EQ(readout.rfind("Layer ", 0), 0u) << readout;
    EXPECT_NE(readout.find('\n'), std::string::npos) << readout;
    const LayoutRect shown = label_rect(slider);
    EXPECT_GT(shown.w, 0);
    EXPECT_GE(shown.x, 0);
    EXPECT_LE(shown.x + shown.w, main->w());
    EXPECT_LE(shown.y + shown.h, main->h());
    const LayoutRect z_value = label_rect(ui().widgets.get(Kept::z_value_choice));
    EXPECT_GE(z_value.x, ui().widgets.get(Kept::right_panel)->x()) << "'Z value' is not cut at the left";

    auto* log = ui().widgets.as<Fl_Output>(Kept::log_box);
    const std::string before = log->value();
    for (const float minutes : {59.99f, 65.0f, 605.5f, 6039.0f}) {
        const std::string text = estimate_log_text(999.99f, 9999.99f, minutes);
        log->value(text.c_str());
        for (const LayoutProblem& problem : check_layout(main))
            EXPECT_NE(problem.widget, layout_name(log)) << text << ": " << problem.detail;
    }
    log->value(before.c_str());
}

// The check itself: a window with an overlap, a label outside its window, a cut button label, squeezed
// tabs, a choice item wider than its box, a white label on grey and a tree row wider than its tree is
// judged so; the same window laid out cleanly is not.
TEST(LayoutCheck, FindsWhatIsWrongAndPassesWhatIsRight) {
    ASSERT_TRUE(start_gui_test_display());
    for (const bool broken : {true, false}) {
        Fl_Double_Window window(300, 260);
        auto* a = new Fl_Input(broken ? 20 : 100, 10, 60, 20, "Name");
        auto* b = new Fl_Input(broken ? 60 : 200, 10, 60, 20, broken ? "Other" : "B");
        auto* button = new Fl_Button(10, 40, broken ? 30 : 140, 25, "A long button label");
        auto* tabs = new Fl_Tabs(10, 70, broken ? 90 : 280, 60);
        auto* first = new Fl_Group(10, 95, broken ? 90 : 280, 35, "First tab");
        first->end();
        auto* second = new Fl_Group(10, 95, broken ? 90 : 280, 35, "Second tab");
        second->end();
        tabs->end();
        auto* choice = new Fl_Choice(100, 140, broken ? 50 : 150, 25, "Pick");
        choice->add("A rather long item");
        choice->value(0);
        auto* edge = new Fl_Input(broken ? 5 : 60, 170, 60, 20, "Far left");
        // A red swatch whose label stands beside it, on the window's grey: white there cannot be read.
        auto* swatch = new Fl_Box(FL_UP_BOX, 200, 40, 20, 20, "Key");
        swatch->color(FL_RED);
        swatch->align(FL_ALIGN_RIGHT);
        swatch->labelcolor(broken ? FL_WHITE : FL_BLACK);
        auto* tree = new Fl_Tree(10, 200, broken ? 60 : 280, 50);
        tree->showroot(0);
        const Fl_Tree_Item* row = tree->add("a row of some length");
        window.end();
        show_and_wait(&window);
        // A tree lays out its rows when it first draws: the check passes over rows not drawn yet.
        ASSERT_TRUE(wait_until([&] { return row->label_w() > 0; }));
        const std::vector<LayoutProblem> problems = check_layout(&window);
        auto found = [&](Kind kind, const Fl_Widget* widget) {
            for (const LayoutProblem& p : problems)
                if (p.kind == kind && p.widget == layout_name(widget)) return true;
            return false;
        };
        if (broken) {
            EXPECT_TRUE(found(Kind::overlap, a) || found(Kind::overlap, b));
            EXPECT_TRUE(found(Kind::text_cut, button));
            EXPECT_TRUE(found(Kind::text_cut, tabs));
            EXPECT_TRUE(found(Kind::text_cut, choice));
            EXPECT_TRUE(found(Kind::outside, edge));
            EXPECT_TRUE(found(Kind::contrast, swatch));
            EXPECT_TRUE(found(Kind::text_cut, tree));
        } else {
            std::string list;
            for (const LayoutProblem& p : problems) list += p.widget + ": " + p.detail + "\n";
            EXPECT_TRUE(problems.empty()) << list;
        }
        window.hide();
        pump_events(0.02);
    }
}
