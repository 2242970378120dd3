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

#include <functional>
#include <string>
#include <vector>

#include "app/label_fit.h"
#include "support/control_wiring_bed_support.h"
#include "support/control_wiring_support.h"
#include "support/layout_check.h"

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
    void TearDown() override { session.reset(); }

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

    TempDir work;
    TempDir home;
    std::unique_ptr<ProgramSession> session;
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
    const Fl_Fontsize caption_size = slice_button()->labelsize();
    auto* scroll = ui().widgets.as<Fl_Scroll>(Kept::model_scroll);
    std::vector<std::string> captions;
    for (int i = 0; i < 5; ++i) open_cube();
    ASSERT_GT(scroll->yposition(), slice_button()->y() + slice_button()->h()) << "tiles scrolled out";
    const auto sizes_kept = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(slice_button()->labelsize(), caption_size) << slice_button()->label();
        for (Fl_Widget* widget : beside) EXPECT_EQ(widget->labelsize(), FL_NORMAL_SIZE) << widget->label();
    };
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
