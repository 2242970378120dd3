// The main and settings windows on a virtual screen: docking (also beside a main window too large to
// dock under), colours of buttons, tabs and warnings read back as pixels, a focused input that the settings
// timer leaves alone, every slider, scrollbar and counter of the windows moving one step of its range per
// arrow click or arrow key, and labels that change leaving nothing of their old text on the screen.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/model_container.h"
#include "app_test_fixture.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

class MainWindowGui : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        app = std::make_unique<AppFixture>();
        app->ui->show_windows(false);
        show_and_wait(app->ui->main_window());
        show_and_wait(app->ui->settings_window());
    }
    void TearDown() override { app.reset(); }
    MainUI& ui() { return *app->ui; }
    std::unique_ptr<AppFixture> app;
};

bool near_hue(Rgb c, double hue, double tolerance) {
    if (saturation(c) < 0.25) return false;
    double d = std::abs(hue_degrees(c) - hue);
    if (d > 180) d = 360 - d;
    return d <= tolerance;
}

// Every widget under `widget`, depth first.
void visit_widgets(Fl_Widget* widget, const std::function<void(Fl_Widget*)>& visit) {
    visit(widget);
    if (Fl_Group* group = widget->as_group())
        for (int i = 0; i < group->children(); ++i) visit_widgets(group->child(i), visit);
}

// The valuators a user moves with arrows or arrow keys, by the table row that built them.
bool moved_by_arrows(const WidgetRow* row) {
    if (!row) return false;
    switch (row->type) {
        case WidgetType::scrollbar:
        case WidgetType::slider:
        case WidgetType::value_slider:
        case WidgetType::counter:
        case WidgetType::simple_counter:
            return true;
        default:
            return false;
    }
}

// A key press as the toolkit hands it to the widget that has the focus.
void press_key_on(Fl_Widget* widget, int key) {
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    widget->handle(FL_KEYBOARD);
}

// A click of the left button at (x, y) of the widget's window: the push and the release.
void click_on(Fl_Widget* widget, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::e_clicks = 0;
    widget->handle(FL_PUSH);
    Fl::e_state = 0;
    widget->handle(FL_RELEASE);
}

// The middle of each arrow that moves a valuator one step down and up (none for a slider, whose track
// moves it to the pointer): a scrollbar's square end buttons, a counter's single arrows.
struct Arrows {
    bool present = false;
    int down_x = 0, down_y = 0, up_x = 0, up_y = 0;
};
Arrows single_step_arrows(Fl_Valuator* valuator, WidgetType type) {
    const int x = valuator->x(), y = valuator->y(), w = valuator->w(), h = valuator->h();
    if (type == WidgetType::scrollbar) {
        if (valuator->type() & FL_HORIZONTAL)
            return {true, x + h / 2, y + h / 2, x + w - h / 2 - 1, y + h / 2};
        return {true, x + w / 2, y + w / 2, x + w / 2, y + h - w / 2 - 1};
    }
    if (type == WidgetType::counter) {
        const int arrow = w * 15 / 100;  // "<<", "<", the value, ">", ">>"
        return {true, x + arrow + arrow / 2, y + h / 2, x + w - arrow - arrow / 2 - 1, y + h / 2};
    }
    if (type == WidgetType::simple_counter) {
        const int arrow = w * 20 / 100;
        return {true, x + arrow / 2, y + h / 2, x + w - arrow / 2 - 1, y + h / 2};
    }
    return {};
}

}  // namespace

TEST_F(MainWindowGui, SettingsWindowDocksUnderTheMainWindow) {
    // Without the settings panel the main window keeps the room above it.
    EXPECT_EQ(ui().main_window()->h(), 490);
    Fl_Double_Window* main = ui().main_window();
    Fl_Double_Window* settings = ui().settings_window();
    EXPECT_TRUE(settings->shown());
    EXPECT_EQ(ui().widgets.get(Kept::settings_panel)->window(), settings);
    EXPECT_EQ(settings->x(), main->x());
    // Under the main window (a frame's room below it), covering none of its controls.
    EXPECT_EQ(settings->y(), main->y() + main->decorated_h());
    EXPECT_GE(settings->y(), main->y() + main->h());
    EXPECT_EQ(settings->w(), 720);
    EXPECT_EQ(settings->h(), 325);
    EXPECT_EQ(ui().widgets.get(Kept::settings_panel)->x(), 0);
    EXPECT_EQ(ui().widgets.get(Kept::settings_panel)->y(), 0);
    // The panel fills its window; the tabs follow.
    const Pixels tabs = read_widget_pixels(ui().widgets.get(Kept::settings_tabs));
    const Rgb background = toolkit_rgb(FL_BACKGROUND_COLOR);
    EXPECT_GT(tabs.count([&](Rgb c) { return colours_near(c, background, 12); }),
              tabs.width * tabs.height / 3)
        << "the tabs are drawn and not hidden behind the main window";
}

// Moved, the main window takes the docked settings window along at once, not at the 3D view's next frame
// (which an idle program never draws).
TEST_F(MainWindowGui, TheDockedSettingsWindowFollowsAMove) {
    Fl_Double_Window* main = ui().main_window();
    Fl_Double_Window* settings = ui().settings_window();
    main->position(main->x() + 60, main->y() + 40);
    EXPECT_EQ(settings->x(), main->x());
    EXPECT_EQ(settings->y(), main->y() + main->decorated_h());
}

// Made so large that the docked settings window cannot stand under it (nor beside or above it) on the
// screen, the main window keeps its controls free: the settings window stands over the 3D view instead of
// being pushed up over the buttons and lists. Made small again, it docks under the main window again.
TEST_F(MainWindowGui, ALargeMainWindowKeepsItsControlsFreeOfTheSettingsWindow) {
    Fl_Double_Window* main = ui().main_window();
    Fl_Double_Window* settings = ui().settings_window();
    const int screen_w = Fl::w(), screen_h = Fl::h();
    main->resize(0, 0, screen_w - 100, screen_h - 150);
    pump_events(0.1);
    ASSERT_GT(main->h() + settings->h(), screen_h) << "no room under it";
    ASSERT_GT(main->w() + settings->w(), screen_w) << "no room beside it";
    EXPECT_GE(settings->x(), 0);
    EXPECT_GE(settings->y(), 0);
    EXPECT_LE(settings->x() + settings->w(), screen_w);
    EXPECT_LE(settings->y() + settings->h(), screen_h);
    const auto covers = [&](Fl_Widget* control) {
        const int x = main->x() + control->x(), y = main->y() + control->y();
        return x < settings->x() + settings->w() && settings->x() < x + control->w() &&
               y < settings->y() + settings->h() && settings->y() < y + control->h();
    };
    for (Kept slot : {Kept::menu_main, Kept::view_bar, Kept::path_percent_slider, Kept::right_panel,
                      Kept::open_button, Kept::slice_button, Kept::model_scroll, Kept::layer_slider,
                      Kept::z_value_choice, Kept::log_box, Kept::filament_box}) {
        EXPECT_FALSE(covers(ui().widgets.get(slot))) << static_cast<int>(slot);
    }
    // The screen shows the Open button, not the settings window over it, once the display server has moved
    // the windows and they have drawn.
    Fl_Widget* open = ui().widgets.get(Kept::open_button);
    const double hue15 = hue_degrees(toolkit_rgb(15));
    EXPECT_TRUE(wait_until([&] {
        const Pixels on_screen =
            read_screen_pixels(main->x() + open->x(), main->y() + open->y(), open->w(), open->h());
        return on_screen.count([&](Rgb c) { return near_hue(c, hue15, 25); }) > open->w() * open->h() / 3;
    }));
    screenshot_screen("main_window_large_with_settings");

    main->resize(0, 0, 720, 490);
    pump_events(0.1);
    EXPECT_EQ(settings->x(), main->x());
    EXPECT_EQ(settings->y(), main->y() + main->decorated_h());
}

TEST_F(MainWindowGui, OpenTakesColourFifteenAndSliceIsGreyed) {
    const double hue15 = hue_degrees(toolkit_rgb(15));
    const Pixels open = read_widget_pixels(ui().widgets.get(Kept::open_button));
    const int coloured = open.count([&](Rgb c) { return near_hue(c, hue15, 25); });
    EXPECT_GT(coloured, open.width * open.height / 3);
    const Pixels slice = read_widget_pixels(ui().widgets.get(Kept::slice_button));
    const int coloured_slice = slice.count([&](Rgb c) { return near_hue(c, hue15, 25); });
    EXPECT_LT(coloured_slice, coloured / 4) << "an inactive button is drawn in faded colours";
}

TEST_F(MainWindowGui, TabLabelsAreBlue) {
    auto* tabs = ui().widgets.as<Fl_Tabs>(Kept::settings_tabs);
    // The tab headers are the strip above the tab groups.
    const Pixels strip = read_window_pixels(ui().settings_window(), tabs->x(), tabs->y(), tabs->w(), 30);
    const int blue = strip.count([](Rgb c) { return c.b > 150 && c.r < 100 && c.g < 100; });
    EXPECT_GT(blue, 40);
}

TEST_F(MainWindowGui, ThickLayerTextTurnsRed) {
    auto* input = ui().widgets.as<Fl_Input>(Kept::layer_thickness_input);
    auto red_pixels = [&] {
        return read_widget_pixels(input).count([](Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; });
    };
    EXPECT_EQ(red_pixels(), 0);
    input->value("0.6");
    settings_timer_cb(nullptr);
    EXPECT_STREQ(input->value(), "0.6");
    EXPECT_GT(red_pixels(), 5);
}

TEST_F(MainWindowGui, AFocusedInputSurvivesATimerStep) {
    auto* max = ui().widgets.as<Fl_Input>(Kept::max_layer_input);
    auto* width = ui().widgets.as<Fl_Valuator>(Kept::extrusion_width_input);
    ui().settings_window()->show();
    max->take_focus();
    pump_events(0.05);
    ASSERT_EQ(Fl::focus(), max);
    max->value("2 %");
    width->value(0.6);  // not focused: rewritten after the read-back
    settings_timer_cb(nullptr);
    EXPECT_EQ(style_profiles[0].max_layer_thickness_mm, -2);
    EXPECT_STREQ(max->value(), "2 %");
    EXPECT_EQ(style_profiles[0].extrusion_width_mm, 0.6f);
    Fl::focus(nullptr);
    ui().profiles_to_widgets(false, nullptr);
    EXPECT_STREQ(max->value(), "2%");
}

TEST_F(MainWindowGui, TreeRowsShowTheirPartIcons) {
    RecordingUserInterface quiet;
    ModelEntry entry("pins");
    auto* list = ui().widgets.as<Fl_Pack>(Kept::model_list);
    Fl_Group::current(nullptr);
    auto* tile = new ModelContainer(0, 0, 200, 110, "pins", &ui(), entry);
    list->add(tile);
    ASSERT_GT(tile->setup({test_data_path("Tolerance_6shells.stl")}, 1, 0, {}, false), 0);
    ASSERT_EQ(entry.part_extruders.size(), 6u);
    entry.part_extruders[0].choice = 1;
    entry.part_extruders[1].choice = 2;
    ui().widgets.as<Fl_Choice>(Kept::expand_tree_choice)->value(2);
    ui().rebuild_model_list();
    show_and_wait(ui().extruder_map_window());
    const Pixels tree = read_widget_pixels(ui().widgets.get(Kept::mesh_tree));
    const int blue = tree.count([](Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; });
    const int green = tree.count([](Rgb c) { return c.g > 200 && c.r < 60 && c.b < 60; });
    EXPECT_GT(blue, 40) << "extruder 1's icon";
    EXPECT_GT(green, 40) << "extruder 2's icon";
    EXPECT_LT(blue, 200) << "one icon only";
    list->clear();
}

TEST_F(MainWindowGui, EscapeClearsTheSelectionAndKeepsTheWindow) {
    app->view.selected.clear();
    send_key(ui().main_window(), FL_Escape);
    pump_events(0.02);
    EXPECT_TRUE(ui().main_window()->shown());
    ASSERT_FALSE(app->view.selected.empty());
    EXPECT_EQ(app->view.selected.back(), -1);
}

// One arrow click or one arrow key moves every slider, scrollbar and counter of every window one step of its
// own range (a slider without a step: a hundredth of its range, as the toolkit moves a free slider), and the
// opposite arrow moves it back. The scrollbar's line size once made one click jump sixteen steps.
TEST_F(MainWindowGui, ArrowsMoveEveryValuatorOneStep) {
    int checked = 0;
    for (Fl_Double_Window* window : ui().windows()) {
        visit_widgets(window, [&](Fl_Widget* widget) {
            const WidgetRow* row = ui().row_of(widget);
            if (!moved_by_arrows(row)) return;
            auto* valuator = static_cast<Fl_Valuator*>(widget);
            const std::string name = widget->label() ? widget->label() : "(unlabelled)";
            SCOPED_TRACE(name);
            // What the widget's callback does with the value is tested elsewhere: here the value it is
            // handed is recorded.
            Fl_Callback* callback = widget->callback();
            void* data = widget->user_data();
            double handed = NAN;
            widget->callback(
                [](Fl_Widget* w, void* out) {
                    *static_cast<double*>(out) = static_cast<Fl_Valuator*>(w)->value();
                },
                &handed);
            // The program gives "Slicing Threads" its range at start-up (the cores).
            if (valuator->maximum() == valuator->minimum()) valuator->maximum(valuator->minimum() + 7);
            const double step =
                valuator->step() != 0 ? valuator->step() : (valuator->maximum() - valuator->minimum()) / 100;
            const double middle = valuator->minimum() +
                                  std::round((valuator->maximum() - valuator->minimum()) / 2 / step) * step;
            const double tolerance = std::abs(step) * 1e-6;
            valuator->value(middle);

            // A counter takes Left and Right; a vertical slider or scrollbar Up and Down.
            const bool counter = row->type == WidgetType::counter || row->type == WidgetType::simple_counter;
            const bool vertical = !counter && (valuator->type() & FL_HORIZONTAL) == 0;
            const int forward = vertical ? FL_Down : FL_Right, back = vertical ? FL_Up : FL_Left;
            press_key_on(widget, forward);
            EXPECT_NEAR(std::abs(valuator->value() - middle), std::abs(step), tolerance) << "a key press";
            EXPECT_EQ(handed, valuator->value()) << "the callback has the new value";
            press_key_on(widget, back);
            EXPECT_NEAR(valuator->value(), middle, tolerance) << "the opposite key";

            const Arrows arrows = single_step_arrows(valuator, row->type);
            if (arrows.present) {
                click_on(widget, arrows.up_x, arrows.up_y);
                EXPECT_NEAR(valuator->value(), middle + step, tolerance) << "a click on the up arrow";
                click_on(widget, arrows.down_x, arrows.down_y);
                click_on(widget, arrows.down_x, arrows.down_y);
                EXPECT_NEAR(valuator->value(), middle - step, tolerance) << "two clicks on the down arrow";
            }
            widget->callback(callback, data);
            ++checked;
        });
    }
    EXPECT_GE(checked, 20) << "every slider, scrollbar and counter the tables build";
}

// "Infill Density" one click right of "Infill: 20.0%" reads the next density, not the end of the range.
TEST_F(MainWindowGui, OneClickOnTheInfillArrowIsOneDensityStep) {
    auto* infill = ui().widgets.as<Fl_Valuator>(Kept::infill_density_scrollbar);
    infill->value(4);
    infill->do_callback();
    ASSERT_STREQ(infill->label(), "Infill: 20.0%  ");
    const Arrows arrows = single_step_arrows(infill, WidgetType::scrollbar);
    click_on(infill, arrows.up_x, arrows.up_y);
    EXPECT_EQ(infill->value(), 5);
    EXPECT_STREQ(infill->label(), "Infill: 16.7%  ");
    click_on(infill, arrows.down_x, arrows.down_y);
    click_on(infill, arrows.down_x, arrows.down_y);
    EXPECT_EQ(infill->value(), 3);
    EXPECT_STREQ(infill->label(), "Infill: 25.0%  ");
}

// A label that the program changes as its control moves clears the whole place the old text took: a
// shorter text centred above, below or beside its control once left the ends of the longer one ("I
// Infill: Vase", "C < Off [Support: Ultra] On > n").
TEST_F(MainWindowGui, AChangedLabelLeavesNothingOfTheOldText) {
    // The settings read-back runs only when the test says: on its own timer, on a loaded machine, it could
    // come between the two drawings a stale-pixel count compares, and change what they show.
    Fl::remove_timeout(settings_timer_cb);
    auto* tabs = ui().widgets.as<Fl_Tabs>(Kept::settings_tabs);
    const struct {
        Kept control;
        const char* tab;
        double longer, shorter;
    } rows[] = {
        {Kept::infill_density_scrollbar, "Style", 0, 11},  // "Infill: 100.0%", "Infill: Vase"
        {Kept::support_density_slider, "Support", 3, 6},   // "Intermediate", "Ultra"
        {Kept::support_angle_slider, "Support", 45, 5},    // "Support 45 [deg]", "Support 5 [deg]"
        {Kept::support_density_slider, "Support", 6, 1},   // "Ultra", "Coarse"
    };
    for (const auto& row : rows) {
        auto* control = ui().widgets.as<Fl_Valuator>(row.control);
        for (int i = 0; i < tabs->children(); ++i) {
            const char* kind = static_cast<const char*>(tabs->child(i)->user_data());
            if (kind && std::string(kind) == row.tab) tabs->value(tabs->child(i));
        }
        Fl_Window* window = control->window();
        control->value(row.longer);
        control->do_callback();
        read_window_pixels(window, 0, 0, window->w(), window->h());  // drawn whole, the longer text shown
        const std::string longer = control->label();
        control->value(row.shorter);
        control->do_callback();
        SCOPED_TRACE(longer + " -> " + control->label());
        ASSERT_NE(longer, control->label());
        // Everything around the control: its label stands above, below or beside it.
        const Fl_Group* group = control->parent();
        EXPECT_EQ(stale_pixels(window, group->x(), group->y(), group->w(), group->h()), 0);
    }
}
