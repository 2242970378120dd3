// The whole program left alone and used for long: while nothing happens the one-second settings timer
// and the toolkit draw nothing and recompute nothing, and a long session of loading, slicing, saving and
// removing models keeps no memory from round to round. Time is counted in ticks of the settings timer
// (the toolkit runs until the timer has run so many times), never by sleeping.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_ui.h"
#include "app/model_container.h"
#include "platform/process_probes.h"
#include "sphere_stl.h"
#include "support/control_wiring_support.h"
#include "view/bed_model.h"
#include "view/opengl_box.h"

namespace {

// Every shown widget that waits to be drawn again, as "label (damage bits)".
void collect_damaged(Fl_Widget* widget, std::vector<std::string>& out) {
    if (!widget->visible_r()) return;
    if (widget->damage()) {
        out.push_back(std::string(widget->label() ? widget->label() : "(no label)") + " (" +
                      std::to_string(widget->damage()) + ")");
    }
    if (Fl_Group* group = widget->as_group())
        for (int i = 0; i < group->children(); ++i) collect_damaged(group->child(i), out);
}

// What the toolkit was about to draw each time it finished handling events (a check callback runs just
// before the toolkit draws and waits).
std::vector<std::string> damaged_before_drawing;
void note_damage(void*) {
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
        collect_damaged(window, damaged_before_drawing);
}

// Runs the toolkit until the settings timer has run `ticks` more times, or `done` holds (checked after
// every event). Returns whether `done` held.
bool run_ticks(int ticks, const std::function<bool()>& done = {}) {
    const uint64_t end = settings_timer_ticks() + uint64_t(ticks);
    while (settings_timer_ticks() < end) {
        if (done && done()) return true;
        Fl::wait(1.0);
    }
    return done && done();
}

class QuietProgram : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        program = std::make_unique<WiredProgram>();
        ASSERT_TRUE(program->start());
        ASSERT_NE(view(), nullptr);
    }
    void TearDown() override {
        Fl::remove_check(note_damage);
        program.reset();
    }

    MainUI& ui() { return program->ui(); }
    BedModel& bed() { return ui().bed(); }
    Fl_Widget* kept(Kept slot) { return ui().widgets.get(slot); }
    OpenGLbox* view() { return dynamic_cast<OpenGLbox*>(kept(Kept::view_3d)); }
    Fl_Widget* slice_button() { return kept(Kept::slice_button); }

    // A made sphere (about `rings` x 2 `rings` facets) written to the scratch folder once.
    std::string sphere_file(int rings) {
        const std::string path = program->scratch("sphere" + std::to_string(rings) + ".stl");
        if (!std::ifstream(path)) {
            EXPECT_TRUE(write_file_bytes(path, sphere_stl_bytes(10, rings)));
        }
        return path;
    }
    // Opens a model through the Open button and its file chooser.
    void open_through_button(const std::string& path) {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({path}));
        press(kept(Kept::open_button));
        EXPECT_EQ(answers.unanswered, 0);
    }
    void slice() {
        press(slice_button());
        ASSERT_STREQ(slice_button()->label(), "&Save");
    }
    // The lower layers of the sliced bed as ribbons ("Models+Paths" with "3D" on).
    void show_ribbons() {
        set_value_and_call(kept(Kept::paths_3d_check), 1);
        press(kept(Kept::models_paths_radio));
        Fl::flush();
        ASSERT_TRUE(bed().paths_in_3D);
        ASSERT_EQ(bed().view_mode, 1);
    }
    // Lets the work that follows a slice or a load run: the first read-back after it counts as a change
    // (it rebuilds the bed's layers), the heap gives back what the work freed.
    void let_the_work_end() { run_ticks(2); }

    std::unique_ptr<WiredProgram> program;
};

}  // namespace

// What a quiet period of some ticks drew and recomputed.
struct QuietPeriod {
    uint64_t frames = 0;              // frames of the 3D view
    int memory_figures = 0;           // new memory figures the view printed
    uint64_t rebuilds = 0;            // new generations of the bed's layers
    std::vector<std::string> others;  // other widgets that waited to be drawn
};

QuietPeriod watch_ticks(OpenGLbox& view, BedModel& bed, int ticks) {
    QuietPeriod period;
    const uint64_t frames = view.frames_drawn();
    const uint64_t generation = bed.layers_generation;
    std::string figure = bed.memory_text();
    damaged_before_drawing.clear();
    Fl::add_check(note_damage);
    for (int tick = 0; tick < ticks; ++tick) {
        run_ticks(1);
        if (bed.memory_text() != figure) ++period.memory_figures;
        figure = bed.memory_text();
    }
    Fl::remove_check(note_damage);
    period.frames = view.frames_drawn() - frames;
    period.rebuilds = bed.layers_generation - generation;
    for (const std::string& widget : damaged_before_drawing)
        if (widget.rfind(view.label(), 0) != 0) period.others.push_back(widget);
    return period;
}

// A sliced model shown with ribbons, then nothing happens for some ticks of the settings timer: no widget
// waits to be drawn, the bed's layers are not rebuilt, and the 3D view draws only for a new memory figure,
// which it prints; with the summary text (and the figure) hidden, it draws nothing at all.
TEST_F(QuietProgram, NothingHappeningDrawsAndRecomputesNothing) {
    open_through_button(sphere_file(40));
    slice();
    show_ribbons();
    let_the_work_end();

    const QuietPeriod shown = watch_ticks(*view(), bed(), 4);
    EXPECT_LE(shown.frames, uint64_t(shown.memory_figures));
    EXPECT_EQ(shown.rebuilds, 0u);
    EXPECT_TRUE(shown.others.empty()) << shown.others.front();

    ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Display Options/Show Summary Text"));
    ASSERT_FALSE(bed().show_summary);
    Fl::flush();
    const QuietPeriod hidden = watch_ticks(*view(), bed(), 3);
    EXPECT_EQ(hidden.frames, 0u);
    EXPECT_EQ(hidden.rebuilds, 0u);
    EXPECT_TRUE(hidden.others.empty()) << hidden.others.front();
    EXPECT_STREQ(slice_button()->label(), "&Save");
}

// A setting changed in its widget reaches the view at the next tick: the quiet view is not a dead one.
TEST_F(QuietProgram, AChangedSettingIsSeenAtTheNextTick) {
    open_through_button(sphere_file(40));
    slice();
    let_the_work_end();
    const uint64_t frames = view()->frames_drawn();
    auto* width = static_cast<Fl_Valuator*>(ui().binding().widget_of<StyleProfile>("extrusion_width_mm"));
    ASSERT_NE(width, nullptr);
    width->value(width->value() + 0.05);
    EXPECT_TRUE(run_ticks(2, [&] { return std::string(slice_button()->label()) == "&Slice"; }));
    Fl::flush();
    EXPECT_GT(view()->frames_drawn(), frames) << "the model shows as needing a slice";
    EXPECT_FALSE(bed().entries().front()->slice_current);
}

// A number typed into the field being edited that the settings' own rounding takes back changes nothing:
// the ticks while it keeps the focus neither rebuild the bed nor draw.
TEST_F(QuietProgram, ATypedNumberTheClampTakesBackChangesNothing) {
    open_through_button(sphere_file(40));
    slice();
    let_the_work_end();
    auto* loops = static_cast<Fl_Valuator*>(ui().binding().widget_of<StyleProfile>("num_loops"));
    ASSERT_NE(loops, nullptr);
    const double stored = loops->value();
    loops->value(stored + 0.001);  // kept to hundredths
    Fl::focus(loops);
    const uint64_t generation = bed().layers_generation;
    run_ticks(3);
    EXPECT_EQ(bed().layers_generation, generation);
    EXPECT_STREQ(slice_button()->label(), "&Save");
}

// The pointer moving over the view, entering and leaving it asks for no frame.
TEST_F(QuietProgram, ThePointerOverTheViewDrawsNothing) {
    open_through_button(sphere_file(40));
    let_the_work_end();
    OpenGLbox* box = view();
    for (int event : {FL_ENTER, FL_MOVE, FL_MOVE, FL_LEAVE}) {
        Fl::e_x = box->w() / 2;
        Fl::e_y = box->h() / 2;
        box->handle(event);
        EXPECT_EQ(box->damage(), 0) << "event " << event;
    }
}

// Turning the camera draws the lower layers as lines; once the dragging stops, one more frame draws them
// as ribbons again, without anything else happening.
TEST_F(QuietProgram, RibbonsComeBackWhenTheDraggingStops) {
    open_through_button(sphere_file(40));
    slice();
    show_ribbons();
    OpenGLbox* box = view();
    const uint64_t ribbon_vertices = box->last_path_vertices();
    ASSERT_GT(ribbon_vertices, 0u);

    Fl::e_x = box->w() / 2;
    Fl::e_y = box->h() / 2;
    Fl::e_keysym = FL_Button + FL_RIGHT_MOUSE;
    Fl::e_state = FL_BUTTON3;
    box->handle(FL_PUSH);
    Fl::e_x += 20;
    box->handle(FL_DRAG);
    Fl::e_state = 0;
    box->handle(FL_RELEASE);
    Fl::flush();
    const uint64_t dragged = box->frames_drawn();
    EXPECT_LT(box->last_path_vertices(), ribbon_vertices) << "lines while the camera moves";

    EXPECT_TRUE(run_ticks(3, [&] { return box->frames_drawn() > dragged; }));
    EXPECT_EQ(box->last_path_vertices(), ribbon_vertices);
}

// A removed model's paths leave the view's drawing arrays with it, while the view shows the models only.
TEST_F(QuietProgram, ARemovedModelsDrawingArraysGoWithIt) {
    open_through_button(sphere_file(40));
    slice();
    show_ribbons();
    const float layer = bed().bed_layers.begin()->first;
    ASSERT_NE(view()->path_arrays().find(layer, 0), nullptr);
    press(kept(Kept::models_radio));
    press(ui().model_tiles().front()->delete_control());
    ASSERT_TRUE(run_ticks(3, [&] { return ui().model_tiles().empty(); }));
    Fl::flush();
    EXPECT_TRUE(bed().bed_layers.empty());
    EXPECT_EQ(view()->path_arrays().find(layer, 0), nullptr);
}

// Twenty rounds of what a long session does: a model opened through the Open button, sliced, saved
// through the Save button and removed with its tile's remove button. What a round takes it gives back:
// the process's resident memory over the last rounds is at most a quarter above what it was over the first.
TEST_F(QuietProgram, ALongSessionKeepsNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's heap holds freed blocks in quarantine and gives back nothing on request, so the
    // resident memory says nothing about what the program keeps. A few rounds still run: what they leak
    // or misuse is the sanitizer's to find.
    constexpr int kRounds = 3;
    constexpr bool kMeasured = false;
#else
    constexpr int kRounds = 20;
    constexpr bool kMeasured = true;
#endif
    // A flat mesh 60 mm across and 6 mm tall (about 20,000 facets): wide layers give the slicing workers
    // large scratch, and few of them keep a round short.
    const std::string model = program->scratch("flat.stl");
    ASSERT_TRUE(write_file_bytes(model, sphere_stl_bytes(30, 70, 0.1)));
    std::vector<double> mib;
    std::string figures;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        open_through_button(model);
        ASSERT_EQ(ui().model_tiles().size(), 1u);
        slice();
        const std::string gcode = program->scratch("round" + std::to_string(round) + ".gcode");
        {
            DialogAnswers answers;
            answers.then(DialogAnswers::choose({gcode}));
            answers.then(DialogAnswers::press(0));  // "G-code saved as ..."
            press(slice_button());
            EXPECT_EQ(answers.unanswered, 0);
        }
        EXPECT_GT(read_file_bytes(gcode).size(), 1000u);
        std::remove(gcode.c_str());
        press(ui().model_tiles().front()->delete_control());
        ASSERT_TRUE(run_ticks(3, [&] { return ui().model_tiles().empty(); }));
        // The next tick of the settings timer hands the heap's free memory back.
        ASSERT_TRUE(run_ticks(3, [&] { return !ui().heap_return_pending(); }));
        mib.push_back(double(working_set_bytes()) / (1 << 20));
        figures += " " + std::to_string(int(mib.back() + 0.5));
    }
    if (!kMeasured) GTEST_SKIP() << "resident memory is the sanitizer's (" << kRounds << " rounds ran)";
    // Kept memory shows as growth from round to round: some 4 MB a round before the heap gave memory back,
    // which puts the rounds 16 to 20 more than a third above the rounds 2 to 6. With nothing kept, a round's
    // figure wanders by a tenth (what the heap can give back depends on where the blocks still held lie
    // among its pages), and grows by up to a fifth over the first rounds in a process that ran many windows
    // before on a busy machine, while its heap settles; the heap giving back more later is no fault. So the
    // middle figure of the last five rounds is held to at most a quarter above that of rounds 2 to 6.
    const auto middle = [&mib](size_t first) {
        std::vector<double> five(mib.begin() + long(first), mib.begin() + long(first) + 5);
        std::nth_element(five.begin(), five.begin() + 2, five.end());
        return five[2];
    };
    EXPECT_LE(middle(15), 1.25 * middle(1)) << "MiB after each round:" << figures;
}
