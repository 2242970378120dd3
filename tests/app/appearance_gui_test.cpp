// Colour schemes, the colour chooser, the path colour key, the about box and the sliding top panel on a
// virtual screen: the bare background after the "Dark" preset read back as pixels, the tint of a tuning
// test, the chooser answered through the dialog hook, the key's row colours, the renderer named in the
// about box, and a finished slide that leaves no idle callback behind.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "app/bed_view_link.h"
#include "app/calibration_wizards.h"
#include "app/main_menu.h"
#include "app/texture_previews.h"
#include "app/widget_animation.h"
#include "app_test_fixture.h"
#include "printjob/surface_texture.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"
#include "view/bed_model.h"
#include "view/opengl_box.h"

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
    // A strip of the main window that no widget covers: below the 3D view, above the window's edge.
    Pixels bare_background() {
        Fl_Double_Window* main = ui().main_window();
        Fl_Widget* view = ui().widgets.get(Kept::view_3d);
        const int below_view = view->y() + view->h();
        EXPECT_GE(main->h() - below_view, 3);
        return read_window_pixels(main, 20, below_view + 1, 400, main->h() - below_view - 2);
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
    // The panel shrunk as a slice leaves it, so that the slide has a way to go.
    panel->resize(panel->x(), panel->y(), panel->w(), panel->h() - 120);
    ASSERT_NE(panel->h(), main->h() - panel->y());
    const int view_before = ui().widgets.get(Kept::view_3d)->h();
    ui().animate_settings_panel(1.0, true);
    EXPECT_TRUE(Fl::has_idle(animation_idle_cb));
    // Part of the way at a third of the slide: one step, taken as the idle callback takes it, once the
    // animation's clock has come that far (nothing is drawn in between, so that a busy machine drawing
    // slowly cannot carry the slide past its end first).
    const double third = widget_animator().now() + 1.0 / 3;
    while (widget_animator().now() < third) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int from = panel->h();
    animation_idle_cb(nullptr);
    const bool moved_between = panel->h() != from && panel->h() != main->h() - panel->y();
    // And there when the slide is over.
    EXPECT_TRUE(wait_until([] { return !Fl::has_idle(animation_idle_cb); }));
    EXPECT_TRUE(moved_between);
    EXPECT_FALSE(Fl::has_idle(animation_idle_cb));
    EXPECT_EQ(panel->h(), main->h() - panel->y());
    EXPECT_EQ(panel->y() + panel->h(), main->h()) << "the panel ends at the window's bottom, not past it";
    EXPECT_EQ(panel->w(), main->w());
    // The 3D view inside the panel grew with it.
    EXPECT_GT(ui().widgets.get(Kept::view_3d)->h(), view_before);
}

TEST_F(AppearanceGui, PathColourKeyShowsTheExtruderColoursAndTheTint) {
    ui().widgets.as<Fl_Choice>(Kept::path_type_selector)->value(1);  // "Extruder"
    ui().fill_path_color_key();
    auto* window = ui().widgets.as<Fl_Window>(Kept::colour_key_window);
    show_and_wait(window);
    ASSERT_EQ(window->h(), 4 * 20 + 62);
    const Pixels key = screenshot_window(window, "path_colour_key");
    // A patch at the left of each row, inside its rounded frame and away from the centred label.
    const auto row_is = [&key](int top, int height, int right, Rgb colour) {
        int matching = 0, total = 0;
        for (int y = top + height / 2 - 3; y < top + height / 2 + 3; ++y) {
            for (int x = 8; x < right; ++x, ++total) matching += colours_near(key.at(x, y), colour, 8);
        }
        return matching == total;
    };
    EXPECT_TRUE(row_is(0, 20, 40, {0, 0, 255}));
    EXPECT_TRUE(row_is(20, 20, 40, {0, 255, 0}));
    EXPECT_TRUE(row_is(40, 20, 40, {255, 0, 0}));
    EXPECT_TRUE(row_is(100, 40, 16, {0xff, 0x6b, 0xb5}));
    window->hide();
}

TEST_F(AppearanceGui, AboutBoxNamesTheRenderer) {
    BedModel bed;
    bed.hooks.busy = [] { return false; };
    auto view_window = std::make_unique<OpenGLbox>(50, 50, 200, 150, "3D Window", bed);
    view_window->end();
    show_and_wait(view_window.get());
    BedViewLink link(bed);
    link.attach_window(view_window.get());
    const std::array<std::string, 2> strings = link.opengl_strings();
    ASSERT_FALSE(strings[1].empty());
    ui().view = &link;

    // Start-up gives the message boxes a fixed-width font, which the library table is laid out for.
    toolkit_user_interface().set_message_font(FL_COURIER, 14);
    DialogAnswers answers;
    Pixels box;
    answers.then([&box](DialogView& view) {
        box = screenshot_window(view.window, "about_box");
        view.buttons.at(0)->do_callback();
    });
    run_menu_command(ui(), MenuCommand::about);
    toolkit_user_interface().set_message_font(FL_HELVETICA, 14);
    ui().view = &app->view;
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find("OpenGL: " + strings[0] + "\n        " + strings[1]), std::string::npos);
    EXPECT_EQ(answers.unanswered, 0);
    // The box shows dark text on its light face.
    EXPECT_GT(box.width, 200);
    EXPECT_GT(box.count([](Rgb c) { return c.r < 64 && c.g < 64 && c.b < 64; }), 100);
    // The whole text fits, unwrapped: one band of ink per line of text between the top and the button.
    int lines = 0;
    std::istringstream text(answers.texts[0]);
    for (std::string line; std::getline(text, line);) lines += !line.empty();
    int bands = 0;
    bool inked_before = false;
    for (int y = 0; y < box.height - 40; ++y) {
        bool inked = false;
        for (int x = 75; x < box.width - 10 && !inked; ++x) inked = box.at(x, y).r < 100;
        bands += inked && !inked_before;
        inked_before = inked;
    }
    EXPECT_EQ(bands, lines);
    view_window->hide();
}

TEST_F(AppearanceGui, TexturePreviewsShowTheNoiseAndTheTintedRepeats) {
    ui().take_texture_inputs();
    auto* window = ui().widgets.as<Fl_Window>(Kept::texture_window);
    show_and_wait(window);
    Fl_Widget* box = ui().widgets.get(Kept::noise_preview_box);
    const int side = std::min(box->w(), box->h()) - 20;
    // The picture stands centred in the box above its "avg val" label; the label's line moves it up.
    const Pixels noise = read_widget_pixels(box);
    const float z = static_cast<float>(ui().widgets.as<Fl_Valuator>(Kept::texture_z_slider)->value());
    const auto matches_at = [&](int left, int top) {
        int matching = 0;
        for (int i = 0; i < side; i += 23) {
            for (int j = 0; j < side; j += 19) {
                const float value =
                    ui().surface_texture.noise_value(float(j) / side, float(i) / side, z, true);
                const int level = std::clamp(int(value * 255.999f), 0, 255);
                matching += colours_near(noise.at(left + j, top + i), {level, level, level}, 1);
            }
        }
        return matching;
    };
    const int compared = ((side + 22) / 23) * ((side + 18) / 19);
    int matching = 0;
    for (int lift = 0; lift <= (box->h() - side) / 2; ++lift)
        matching = std::max(matching, matches_at((box->w() - side) / 2, (box->h() - side) / 2 - lift));
    EXPECT_EQ(matching, compared);

    // An image: after loading it, a change of its scale draws two repeats, those outside the centre tile
    // green.
    TempDir dir;
    const std::string image = dir.file("ramp.pgm");
    std::string bytes = "P5\n16 16\n255\n";
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i % 16) * 16);
    ASSERT_TRUE(write_file_bytes(image, bytes));
    DialogAnswers answers;
    answers.then(DialogAnswers::choose({image}));
    ui().load_texture_image_file();
    auto* scale = ui().widgets.as<Fl_Valuator>(Kept::image_scale_input);
    scale->value(10);
    scale->do_callback();
    Fl_Widget* image_box = ui().widgets.get(Kept::image_preview_box);
    const Pixels picture = screenshot_window(window, "surface_texture_previews");
    const auto greenish = [](Rgb c) { return c.g > c.r + 8 && c.r == c.b; };
    const auto grey = [](Rgb c) { return std::abs(c.g - c.r) <= 1 && c.r == c.b; };
    int corner_green = 0, centre_grey = 0;
    for (int d = 10; d < 40; ++d) {
        corner_green += greenish(picture.at(image_box->x() + d, image_box->y() + d));
        centre_grey += grey(picture.at(image_box->x() + image_box->w() / 2 + d - 25,
                                       image_box->y() + image_box->h() / 2 + d - 25));
    }
    EXPECT_GT(corner_green, 15);
    EXPECT_EQ(centre_grey, 30);
    window->hide();
}
