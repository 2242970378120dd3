// The main and settings windows on a virtual screen: docking (also beside a main window too large to
// dock under), colours of buttons, tabs and warnings read back as pixels, and a focused input that the
// settings timer leaves alone.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>

#include <cstdlib>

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
    // The screen shows the Open button, not the settings window over it.
    Fl_Widget* open = ui().widgets.get(Kept::open_button);
    const Pixels on_screen =
        read_screen_pixels(main->x() + open->x(), main->y() + open->y(), open->w(), open->h());
    const double hue15 = hue_degrees(toolkit_rgb(15));
    EXPECT_GT(on_screen.count([&](Rgb c) { return near_hue(c, hue15, 25); }), open->w() * open->h() / 3);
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
