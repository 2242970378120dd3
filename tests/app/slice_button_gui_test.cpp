// The main window's Slice button and what a slice shows, in the whole program on a virtual screen: the
// button's caption keeps its size beside a scrolled model list, a press acts on the caption the user
// pressed (pushes and releases as the toolkit delivers them), and every figure drawn from a slice goes
// when the slice goes.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Valuator.H>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/command_button.h"
#include "app/label_fit.h"
#include "app/label_geometry.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "printjob/slice_model.h"
#include "support/control_wiring_bed_support.h"
#include "support/control_wiring_support.h"
#include "support/layout_check.h"
#include "support/marked_catalogue.h"
#include "tests/app/sphere_stl.h"
#include "translation/translation_catalogue.h"
#include "view/bed_model.h"

namespace {

namespace fs = std::filesystem;

class SliceButton : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        fs::copy(samples_folder() / "settings", settings(), fs::copy_options::recursive);
        session = std::make_unique<ProgramSession>(settings(), home.path(), 2);
        ASSERT_TRUE(session->started());
        // The settings read-back runs when the test says, not on its timer between two looks.
        Fl::remove_timeout(settings_timer_cb);
    }
    void TearDown() override {
        session.reset();
        CommandButton::clock() = processor_clock_ms;
    }

    fs::path settings() const { return work.path() / "S"; }
    MainUI& ui() { return session->ui(); }
    Fl_Button* slice_button() { return ui().widgets.as<Fl_Button>(Kept::slice_button); }
    void open_cube() {
        const size_t before = ui().model_tiles().size();
        ASSERT_GT(ui().open_model_files({(samples_folder() / "xyzCalibration_cube.stl").string()}, nullptr,
                                        {}, false),
                  0);
        ASSERT_EQ(ui().model_tiles().size(), before + 1);
        pump_events(0.05);
    }

    CommandButton* command_button() { return dynamic_cast<CommandButton*>(slice_button()); }
    // A click on the Slice button as the toolkit delivers it: a push and a release at its middle; `clicks`
    // is 1 for the second click of a double click.
    void click(int clicks) {
        Fl_Widget* button = slice_button();
        Fl::e_x = button->x() + button->w() / 2;
        Fl::e_y = button->y() + button->h() / 2;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::event_clicks(clicks);
        Fl::e_state = FL_BUTTON1;
        button->handle(FL_PUSH);
        Fl::e_state = 0;
        button->handle(FL_RELEASE);
        Fl::event_clicks(0);
    }
    // The button's clock, held by the test: a caption is seen when the test lets the time for it pass.
    void hold_the_clock() {
        CommandButton::clock() = [this] { return now_ms; };
    }
    void let_the_caption_be_seen() { now_ms += 2 * CommandButton::kSeeingTime_ms; }
    // Waits until the button has drawn `caption`.
    bool drawn(const char* caption) {
        return wait_until([&] {
            slice_button()->redraw();
            return command_button()->drawn_caption() == caption;
        });
    }

    TempDir work;
    TempDir home;
    std::unique_ptr<ProgramSession> session;
    int64_t now_ms = 1000000;
};

// Holds the slicing workers at their first layer until released, so that the slice runs while the test
// clicks.
struct HeldSlice {
    std::atomic<bool> held{true};
    SliceTestHooks hooks;
    HeldSlice() {
        hooks.layer_handed_out = [this](SlicePhase, int32_t) {
            while (held) sleep_ms(1);
        };
    }
};

}  // namespace

// With more models than the list shows, the tiles scrolled out of its view stand where the Slice button
// and the controls above the list are: they are not drawn there and shrink nothing. Every caption the
// button takes, and the labels beside the list, keep their own size, also when the list is scrolled back.
TEST_F(SliceButton, CaptionsKeepTheirSizeBesideAScrolledModelList) {
    Fl_Window* main = ui().main_window();
    Fl_Widget* const beside[] = {find_labelled(main, "&Profile Settings"), find_labelled(main, "Ext Matl"),
                                 ui().widgets.get(Kept::printer_quick_choice)};
    for (Fl_Widget* widget : beside) ASSERT_NE(widget, nullptr);
    // The size the button is laid out with.
    const Fl_Fontsize caption_size = ui().row_of(slice_button())->label_size;
    auto* scroll = ui().widgets.as<Fl_Scroll>(Kept::model_scroll);
    std::vector<std::string> captions;
    const auto sizes_kept = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(slice_button()->labelsize(), caption_size) << slice_button()->label();
        for (Fl_Widget* widget : beside) EXPECT_EQ(widget->labelsize(), FL_NORMAL_SIZE) << widget->label();
    };
    sizes_kept("at start-up");
    for (int i = 0; i < 5; ++i) open_cube();
    ASSERT_GT(scroll->yposition(), slice_button()->y() + slice_button()->h()) << "tiles scrolled out";
    std::vector<Fl_Fontsize> sizes;
    const auto look = [&] {
        captions.push_back(slice_button()->label());
        sizes.push_back(slice_button()->labelsize());
    };
    open_cube();
    look();
    // "Stop" while the slice runs, "Save" after it.
    const auto stop_seen = when_ready(
        [&] { return slicing_in_progress && std::string(slice_button()->label()) != "&Slice"; }, look, 0.001);
    slice_button()->do_callback();
    look();
    EXPECT_TRUE(*stop_seen);
    EXPECT_EQ(captions, (std::vector<std::string>{"&Slice", "&Stop", "&Save"}));
    EXPECT_EQ(sizes, std::vector<Fl_Fontsize>(3, caption_size));
    sizes_kept("captions");
    for (Fl_Double_Window* window : ui().windows()) text_fitter().fit_window(window);
    sizes_kept("the windows fitted anew");
    scroll->scroll_to(0, scroll->yposition() / 2);
    for (Fl_Double_Window* window : ui().windows()) text_fitter().fit_window(window);
    sizes_kept("the list scrolled half way");
    screenshot_window(main, "slice_button_beside_scrolled_list");
    // The layout check judges the window by the same rules: nothing drawn lies on anything else.
    std::string problems;
    for (const LayoutProblem& p : check_layout(main))
        problems += std::string(kind_name(p.kind)) + " " + p.widget + " / " + p.other + " " + p.detail + "\n";
    EXPECT_EQ(problems, "");
}

// A press acts on the caption the user pressed: the caption shown when the button was pushed, and seen
// (drawn long enough before the push for a person to have read it); the second click of a double click on
// Slice is not a Stop. Each row clicks again while the slice that a first click started runs.
TEST_F(SliceButton, ASecondClickWhileTheSliceRunsActsOnTheCaptionItPressed) {
    const struct {
        const char* case_name;
        int clicks;      // 1: the second click of a double click
        bool stop_seen;  // "Stop" was on screen long enough before the second push
        bool stops;      // the second click stops the slice
    } rows[] = {
        {"the second click of a double click on Slice", 1, true, false},
        {"a push landing as Stop is drawn, meant for Slice", 0, false, false},
        {"a click on Stop, seen", 0, true, true},
    };
    hold_the_clock();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.case_name);
        ASSERT_TRUE(pick_main_menu(ui(), "All Models/Remove"));
        ui().bed().run_pending_arrangement();
        open_cube();
        ASSERT_TRUE(drawn("&Slice"));
        let_the_caption_be_seen();
        HeldSlice slice;
        ui().slice_test_hooks = &slice.hooks;
        const auto second =
            when_ready([&] { return slicing_in_progress && command_button()->drawn_caption() == "&Stop"; },
                       [&] {
                           if (row.stop_seen) let_the_caption_be_seen();
                           click(row.clicks);
                           slice.held = false;
                       },
                       0.001);
        DialogAnswers answers;
        click(0);
        ui().slice_test_hooks = nullptr;
        EXPECT_TRUE(*second);
        EXPECT_FALSE(slicing_in_progress);
        if (row.stops) {
            EXPECT_EQ(answers.texts, std::vector<std::string>{"Slicing Canceled"});
            EXPECT_STREQ(slice_button()->label(), "&Slice");
        } else {
            EXPECT_EQ(answers.texts, std::vector<std::string>{});
            EXPECT_STREQ(slice_button()->label(), "&Save");
            EXPECT_FALSE(ui().bed().bed_layers.empty());
        }
    }
}

// A Stop pressed for a model that is still loading, whose push is handled only after the load ended and
// the button went back to Slice, stops nothing and starts no slice. A Slice seen afterwards slices.
TEST_F(SliceButton, AStopPressedForALoadThatEndedStartsNoSlice) {
    const std::string sphere = work.file("sphere.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(40, 120)));
    hold_the_clock();
    const auto stop_seen = when_ready(
        [&] {
            slice_button()->redraw();
            return command_button()->drawn_caption() == "&Stop";
        },
        [&] { let_the_caption_be_seen(); }, 0.001);
    ASSERT_GT(ui().open_model_files({sphere}, nullptr, {}, true), 0);
    ASSERT_TRUE(*stop_seen) << "the load showed Stop long enough to be pressed";
    ASSERT_TRUE(drawn("&Slice"));
    DialogAnswers answers;
    click(0);  // pushed while the load ran, handled now
    EXPECT_EQ(answers.seen.size(), 0u);
    EXPECT_EQ(ui().last_slice_result, MainUI::SliceResult::none);
    EXPECT_TRUE(ui().bed().bed_layers.empty());
    EXPECT_STREQ(slice_button()->label(), "&Slice");

    let_the_caption_be_seen();
    click(0);
    EXPECT_STREQ(slice_button()->label(), "&Save");
    EXPECT_FALSE(ui().bed().bed_layers.empty());
}

// Every figure drawn from a slice goes when the slice goes: after each change that leaves the models
// needing a slice, the estimates and filament lengths show no figure (dashes, or the zeros of an empty
// bed), the view's summary no length, and the layer readout no layer or height.
TEST_F(SliceButton, EveryFigureOfASliceGoesWithTheSlice) {
    auto* slider = ui().widgets.as<Fl_Valuator>(Kept::layer_slider);
    auto* log = ui().widgets.as<Fl_Multiline_Output>(Kept::log_box);
    Fl_Widget* filament = ui().widgets.get(Kept::filament_box);
    const struct {
        const char* case_name;
        std::function<void()> act;
    } rows[] = {
        {"the infill changed",
         [&] {
             auto* infill = ui().widgets.as<Fl_Valuator>(Kept::infill_density_scrollbar);
             infill->value(infill->value() + 1);
             infill->do_callback();
         }},
        {"another model opened", [&] { open_cube(); }},
        {"a finer slicing raster",
         [&] {
             auto* raster = ui().widgets.as<Fl_Valuator>(Kept::oversample_input);
             raster->value(raster->value() * 0.5);
             raster->do_callback();
         }},
        {"every model removed", [&] { ASSERT_TRUE(pick_main_menu(ui(), "All Models/Remove")); }},
    };
    Fl_Window* window = slider->window();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.case_name);
        ASSERT_TRUE(pick_main_menu(ui(), "All Models/Remove"));
        ui().bed().run_pending_arrangement();
        open_cube();
        slice_button()->do_callback();
        ASSERT_STREQ(slice_button()->label(), "&Save");
        settings_timer_cb(nullptr);
        ASSERT_EQ(std::string(slider->label()).rfind("Layer ", 0), 0u) << slider->label();
        ASSERT_NE(ui().summary_text.find(" m)"), std::string::npos) << ui().summary_text;
        const std::string figures = log->value();

        const PixelRect readout = label_place(slider).drawn;
        ASSERT_FALSE(is_empty(readout));

        row.act();
        ui().bed().run_pending_arrangement();
        settings_timer_cb(nullptr);
        pump_events(0.05);
        EXPECT_STREQ(slice_button()->label(), "&Slice");
        EXPECT_EQ(std::string(slider->label()).find("Layer"), std::string::npos) << slider->label();
        EXPECT_EQ(ui().summary_text.find(" m)"), std::string::npos) << ui().summary_text;
        const std::string estimates = log->value();
        EXPECT_TRUE(estimates == " [cm^3] -\n    [$] -\n  [min] -" ||
                    estimates == " [cm^3] 0.00\n    [$] 0.00\n  [min] 0.00")
            << estimates;
        const std::string length = filament->label();
        EXPECT_TRUE(length == "- [m]" || length == "0 [m]") << length;
        // As drawn: the readout's place holds nothing of the readout before.
        EXPECT_EQ(stale_pixels(window, readout.x, readout.y, readout.w, readout.h), 0);
        screenshot_window(window, std::string("slice_figures_gone_") + std::to_string(&row - rows));
    }
}

// A language loaded or English restored relabels every widget from the table of texts, which holds the
// Slice button's caption at start-up: the button still says what a press does (Save once the paths are
// ready, Slice when they went), in the language now shown.
TEST_F(SliceButton, ALanguageChangeKeepsTheCaptionOfWhatThePressDoes) {
    open_cube();
    slice_button()->do_callback();
    ASSERT_STREQ(slice_button()->label(), "&Save");
    ui().fill_ui_text_table();
    TempDir dir;
    const std::string pot = dir.file("Plyvander_language.pot");
    ASSERT_TRUE(ui().ui_texts.write_template(pot));
    const std::string po = dir.file("marked.po");
    ASSERT_TRUE(write_file_bytes(po, fill_marked(read_file_bytes(pot))));
    ASSERT_TRUE(ui().load_language(po, false));
    EXPECT_EQ(std::string(slice_button()->label()), marked_text("&Save"));
    ui().revert_to_english();
    EXPECT_STREQ(slice_button()->label(), "&Save");
    auto* infill = ui().widgets.as<Fl_Valuator>(Kept::infill_density_scrollbar);
    infill->value(infill->value() + 1);
    infill->do_callback();
    settings_timer_cb(nullptr);
    ASSERT_STREQ(slice_button()->label(), "&Slice");
    ASSERT_TRUE(ui().load_language(po, false));
    EXPECT_EQ(std::string(slice_button()->label()), marked_text("&Slice"));
    ui().revert_to_english();
    clear_translations();
}
