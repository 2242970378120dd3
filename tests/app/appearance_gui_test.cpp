// Colour schemes, the colour chooser and the sliding top panel on a virtual screen: the bare background
// after the "Dark" preset read back as pixels, the tint of a tuning test, the chooser answered through the
// dialog hook, and a finished slide that leaves no idle callback behind.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Double_Window.H>

#include <chrono>
#include <thread>

#include "app/calibration_wizards.h"
#include "app/main_menu.h"
#include "app/widget_animation.h"
#include "app_test_fixture.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

class AppearanceGui : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        app = std::make_unique<AppFixture>();
        app->ui->show_windows(false);
        show_and_wait(app->ui->main_window());
        tuning_parameter = TuningParameter();
    }
    void TearDown() override {
        tuning_parameter = TuningParameter();
        run_menu_command(ui(), MenuCommand::preset_orange);
        app.reset();
    }
    MainUI& ui() { return *app->ui; }
    // A spot of the main window that no widget covers once the settings panel has moved out.
    Pixels bare_background() {
        Fl_Double_Window* main = ui().main_window();
        return read_window_pixels(main, 300, main->h() - 60, 100, 40);
    }
    std::unique_ptr<AppFixture> app;
};

}  // namespace

TEST_F(AppearanceGui, DarkPresetPaintsTheBareBackgroundGrey) {
    run_menu_command(ui(), MenuCommand::preset_dark);
    const Pixels bare = bare_background();
    EXPECT_EQ(bare.count([](Rgb c) {
        return colours_near(c, {0x80, 0x80, 0x80}, 2);
    }),
              bare.width * bare.height);
    run_menu_command(ui(), MenuCommand::preset_orange);
    const Pixels orange = bare_background();
    EXPECT_EQ(orange.count([](Rgb c) {
        return colours_near(c, {0xcc, 0xcc, 0xcc}, 2);
    }),
              orange.width * orange.height);
}

TEST_F(AppearanceGui, ATuningTestTintsTheBackgroundUntilItEnds) {
    tuning_parameter.kind = TuningParameter::temperature;
    ui().apply_color_scheme();
    const Pixels tinted = bare_background();
    EXPECT_EQ(tinted.count([](Rgb c) {
        return colours_near(c, {255, 220, 84}, 2);
    }),
              tinted.width * tinted.height);
    tuning_parameter.kind = TuningParameter::none;
    ui().apply_color_scheme();
    const Pixels plain = bare_background();
    EXPECT_EQ(plain.count([](Rgb c) {
        return colours_near(c, {0xcc, 0xcc, 0xcc}, 2);
    }),
              plain.width * plain.height);
}

TEST_F(AppearanceGui, ColourChooserAnswersThroughTheDialogHook) {
    DialogAnswers answers;
    answers.then([](DialogView& view) {
        ASSERT_NE(view.colour_chooser, nullptr);
        view.colour_chooser->rgb(0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0);
        view.buttons.at(1)->do_callback();
    });
    answers.then(DialogAnswers::escape());
    run_menu_command(ui(), MenuCommand::pick_background);
    EXPECT_EQ(ui().background_colour, 0x12345600u);
    const Pixels picked = bare_background();
    EXPECT_EQ(picked.count([](Rgb c) {
        return colours_near(c, {0x12, 0x34, 0x56}, 2);
    }),
              picked.width * picked.height);
    run_menu_command(ui(), MenuCommand::pick_foreground);  // Escape: unchanged
    EXPECT_EQ(ui().foreground_colour, 0xf28d3400u);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0], DialogView::Kind::colour);
    EXPECT_EQ(answers.unanswered, 0);
}

TEST_F(AppearanceGui, AFinishedSlideLeavesThePanelAndNoIdleCallback) {
    Fl_Double_Window* main = ui().main_window();
    Fl_Widget* panel = ui().widgets.get(Kept::upper_group);
    EXPECT_FALSE(Fl::has_idle(animation_idle_cb));
    ASSERT_NE(panel->h(), main->h() - 15);
    const int view_before = ui().widgets.get(Kept::view_3d)->h();
    ui().animate_settings_panel(0.2, true);
    EXPECT_TRUE(Fl::has_idle(animation_idle_cb));
    // Part of the way after a little while, and there after the duration.
    const auto start = std::chrono::steady_clock::now();
    const int from = panel->h();
    bool moved_between = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2) &&
           Fl::has_idle(animation_idle_cb)) {
        Fl::wait(0.01);
        if (panel->h() != from && panel->h() != main->h() - 15) moved_between = true;
    }
    EXPECT_TRUE(moved_between);
    EXPECT_FALSE(Fl::has_idle(animation_idle_cb));
    EXPECT_EQ(panel->h(), main->h() - 15);
    EXPECT_EQ(panel->w(), main->w());
    // The 3D view inside the panel grew with it.
    EXPECT_GT(ui().widgets.get(Kept::view_3d)->h(), view_before);
}
