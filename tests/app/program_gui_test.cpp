// The whole program on a virtual screen: start-up on the sample settings, a model opened through the file
// chooser, Slice turning into Save with the layer controls active, a second press cancelling a slice,
// Quit refused while slicing, the model list tile with its thumbnail on screen, what Save proposes and
// refuses, and a slice that runs out of memory.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Menu_Item.H>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "app/command_line.h"
#include "app/main_ui.h"
#include "app/model_container.h"
#include "app/program_state.h"
#include "printjob/slice_model.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"
#include "sphere_stl.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"
#include "view/bed_model.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples";

// Writes the pixels as a binary PPM picture.
void write_ppm(const std::string& path, const Pixels& pixels) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << pixels.width << " " << pixels.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(pixels.rgb.data()),
               static_cast<std::streamsize>(pixels.rgb.size()));
}

class ProgramGui : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        setenv("HOME", home.path().c_str(), 1);
        fs::copy(kSamples / "settings", work.path() / "S", fs::copy_options::recursive);
        CommandLine line;
        line.settings_folder = (work.path() / "S").string();
        ui = std::make_unique<MainUI>();
        main_ui = ui.get();
        DialogAnswers answers;
        answers.then(DialogAnswers::press(0));  // the first start's welcome question: Basic
        answers.then(DialogAnswers::press(0));  // and its hint
        const MainUI::StartupResult started = ui->startup(line);
        ASSERT_TRUE(started.run_event_loop);
        show_and_wait(ui->main_window());
    }
    void TearDown() override {
        ui.reset();
        main_ui = nullptr;
        clear_profile_lists();
    }
    Fl_Button* slice_button() { return ui->widgets.as<Fl_Button>(Kept::slice_button); }

    TempDir work;
    TempDir home;
    std::unique_ptr<MainUI> ui;
};

}  // namespace

TEST_F(ProgramGui, OpenSliceAndSeeTheTile) {
    EXPECT_EQ(printer_profiles.size(), 1u);
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({(kSamples / "xyzCalibration_cube.stl").string()}));
        ui->choose_model_files();
        EXPECT_EQ(answers.unanswered, 0);
    }
    ASSERT_EQ(ui->bed().entries().size(), 1u);
    EXPECT_TRUE(slice_button()->active());
    EXPECT_EQ(std::string(slice_button()->label()), "&Slice");
    slice_button()->do_callback();
    EXPECT_EQ(std::string(slice_button()->label()), "&Save");
    EXPECT_FALSE(ui->bed().bed_layers.empty());
    EXPECT_TRUE(ui->widgets.get(Kept::layer_slider)->active());
    EXPECT_TRUE(ui->widgets.get(Kept::path_type_selector)->active());

    // The tile with its thumbnail: a white model on a black square inside the list.
    ModelContainer* tile = ui->model_tiles().at(0);
    ASSERT_TRUE(tile->image());
    pump_events(0.1);
    const Pixels list = read_widget_pixels(ui->widgets.get(Kept::model_scroll));
    write_ppm("program_gui_model_list.ppm", list);
    EXPECT_GT(list.count([](Rgb c) { return c.r < 30 && c.g < 30 && c.b < 30; }), 500);
    EXPECT_GT(list.count([](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }), 200);
}

// The tile's picture is made when the tile is drawn, not when the model is read (a run whose window never
// draws makes none): asked for by the load, it appears once the shown window has drawn the tile.
TEST_F(ProgramGui, TilePictureIsMadeWhenTheTileIsDrawn) {
    ASSERT_GT(ui->open_model_files({(kSamples / "xyzCalibration_cube.stl").string()}, nullptr, {}, false), 0);
    ModelContainer* tile = ui->model_tiles().at(0);
    tile->redraw();
    ASSERT_TRUE(wait_until([&] { return !tile->thumbnail_requested(); }));
    ASSERT_TRUE(tile->image());
    EXPECT_EQ(tile->image()->w(), 95);
    EXPECT_EQ(tile->image()->h(), 95);
    // A transform asks for a new picture: the old one goes at once, the new one comes with the next drawing.
    ui->set_tile_thumbnail(*tile);
    EXPECT_TRUE(tile->thumbnail_requested());
    EXPECT_EQ(tile->image(), nullptr);
    ASSERT_TRUE(wait_until([&] { return !tile->thumbnail_requested(); }));
    EXPECT_TRUE(tile->image());
}

TEST_F(ProgramGui, SecondPressCancelsAndQuitWaits) {
    const std::string sphere = work.file("sphere.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(60, 120)));
    ASSERT_GT(ui->open_model_files({sphere}, nullptr, {}, false), 0);
    // While the slice runs: Quit is refused, then the button is pressed again.
    static MainUI* running;
    running = ui.get();
    static bool quit_refused;
    quit_refused = false;
    static void (*while_slicing)(void*);
    while_slicing = [](void*) {
        // The second press is on the button as it reads Stop.
        const char* caption = running->widgets.get(Kept::slice_button)->label();
        if (!slicing_in_progress || std::strcmp(caption, "&Stop") != 0) {
            Fl::repeat_timeout(0.01, while_slicing);
            return;
        }
        running->quit();
        quit_refused = Fl::first_window() != nullptr && slicing_in_progress;
        running->widgets.get(Kept::slice_button)->do_callback();
    };
    Fl::add_timeout(0.01, while_slicing);
    DialogAnswers answers;
    answers.then(DialogAnswers::press(0));  // "Please allow the slicing to finish before exiting."
    answers.then(DialogAnswers::press(0));  // "Slicing Canceled"
    slice_button()->do_callback();
    Fl::remove_timeout(while_slicing);
    EXPECT_TRUE(quit_refused);
    ASSERT_EQ(answers.texts.size(), 2u);
    EXPECT_EQ(answers.texts[0], "Please allow the slicing to finish before exiting.");
    EXPECT_EQ(answers.texts[1], "Slicing Canceled");
    EXPECT_EQ(std::string(slice_button()->label()), "&Slice");
    EXPECT_TRUE(ui->main_window()->shown());
    EXPECT_FALSE(slicing_in_progress);
}

// Save with "Use Unique Filenames on Save": the proposed name puts "(0)" before the printer's whole
// extension, also when the extension holds a dot of its own.
TEST_F(ProgramGui, SaveProposesAFreeNameBeforeTheWholeExtension) {
    printer_profiles[0].extension = "gcode.txt";
    ui->profiles_to_widgets(false, nullptr);
    ui->menu_item("Preferences/File Handling/Use Unique Filenames on Save")->set();
    ASSERT_GT(ui->open_model_files({(kSamples / "xyzCalibration_cube.stl").string()}, nullptr, {}, false), 0);
    slice_button()->do_callback();
    ASSERT_EQ(std::string(slice_button()->label()), "&Save");
    ASSERT_TRUE(write_file_bytes(work.file("xyzCalibration_cube.gcode.txt"), "older"));
    ui->last_directory = work.path().string();
    std::string proposed;
    {
        DialogAnswers answers;
        answers.then([&](DialogView& view) {
            proposed = view.chooser->value() ? view.chooser->value() : "";
            view.chooser->value(work.file("saved.gcode.txt").c_str());
            view.chooser->hide();
        });
        answers.then(DialogAnswers::press(0));
        slice_button()->do_callback();
        EXPECT_EQ(answers.unanswered, 0);
        ASSERT_EQ(answers.texts.size(), 2u);
        EXPECT_EQ(answers.texts[1], "G-code saved as '" + work.file("saved.gcode.txt") + "'.")
            << "the save says where the file went";
    }
    EXPECT_EQ(file_name_part(proposed), "xyzCalibration_cube(0).gcode.txt") << proposed;
    EXPECT_TRUE(fs::exists(work.file("saved.gcode.txt")));
    EXPECT_EQ(read_file_bytes(work.file("xyzCalibration_cube.gcode.txt")), "older");
}

// A model whose skirt reaches beyond the bed, which only its sliced paths show: Save shows an alert that
// names it and writes nothing. (A skirt that the model's place already puts beyond the bed is told at
// Slice, before the slice.)
TEST_F(ProgramGui, SaveRefusesASkirtBeyondTheBedWithAnAlert) {
    ASSERT_GT(ui->open_model_files({(kSamples / "xyzCalibration_cube.stl").string()}, nullptr,
                                   {70.0f, 70.0f, 0.0f, -1.0f}, false),
              0);
    slice_button()->do_callback();
    ASSERT_EQ(std::string(slice_button()->label()), "&Save");
    // A bed that holds the cube (X 70 to 90 of -91.5 to 91.5) but not its skirt, 2.7 mm around it.
    printer_profiles[0].bed_size_x_mm = 183;
    ui->profiles_to_widgets(false, nullptr);
    ASSERT_EQ(std::string(slice_button()->label()), "&Save");
    ui->last_directory = work.path().string();
    DialogAnswers answers;
    answers.then(DialogAnswers::choose({work.file("edge.gcode")}));
    answers.then(DialogAnswers::press(0));  // the alert naming the skirt
    answers.then(DialogAnswers::press(0));  // "Save failed."
    slice_button()->do_callback();
    EXPECT_EQ(answers.unanswered, 0);
    ASSERT_EQ(answers.texts.size(), 3u);
    EXPECT_NE(
        answers.texts[1].find("the skirt (prime walls) or the prime pillar ('Prime Pillar Path') reaches "
                              "beyond the bed"),
        std::string::npos)
        << answers.texts[1];
    EXPECT_FALSE(fs::exists(work.file("edge.gcode")));
}

// Memory that runs out in a slicing worker: the window says so in an alert, keeps running with its
// controls back, and the next press of the button slices as before.
TEST_F(ProgramGui, MemoryRunningOutWhileSlicingIsToldAndTheWindowGoesOn) {
    ASSERT_GT(ui->open_model_files({(kSamples / "xyzCalibration_cube.stl").string()}, nullptr, {}, false), 0);
    // Memory runs out in every run of the first press: that of several workers, and the one worker that
    // tries again.
    std::atomic<int> failures{0};
    std::atomic<bool> failing{true};
    SliceTestHooks hooks;
    hooks.layer_handed_out = [&](SlicePhase phase, int32_t layer) {
        if (failing && phase == SlicePhase::plan && layer == 5) {
            ++failures;
            throw std::bad_alloc();
        }
    };
    ui->slice_test_hooks = &hooks;
    {
        DialogAnswers answers;
        int alert_width = 0;
        answers.then([&](DialogView& view) {
            // The alert as a person sees it, its lines within the screen.
            const Pixels alert = screenshot_window(view.window, "program_gui_memory_ran_out");
            alert_width = alert.width;
            EXPECT_GT(alert.count([](Rgb c) { return c.r < 60 && c.g < 60 && c.b < 60; }), 300) << "its text";
            DialogAnswers::press(0)(view);
        });
        slice_button()->do_callback();
        EXPECT_GT(alert_width, 200);
        EXPECT_LT(alert_width, Fl::w());
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0].rfind(
                      "Memory ran out while slicing 'xyzCalibration_cube'; nothing was saved.", 0),
                  0u)
            << answers.texts[0];
        EXPECT_EQ(answers.unanswered, 0);
    }
    EXPECT_GE(failures.load(), 1);
    EXPECT_LE(failures.load(), 2);
    EXPECT_EQ(ui->last_slice_result, MainUI::SliceResult::out_of_memory);
    EXPECT_EQ(std::string(slice_button()->label()), "&Slice");
    EXPECT_TRUE(slice_button()->active());
    EXPECT_FALSE(slicing_in_progress);
    EXPECT_TRUE(ui->main_window()->shown());
    EXPECT_TRUE(ui->bed().bed_layers.empty());

    failing = false;
    slice_button()->do_callback();
    ui->slice_test_hooks = nullptr;
    EXPECT_EQ(ui->last_slice_result, MainUI::SliceResult::none);
    EXPECT_EQ(std::string(slice_button()->label()), "&Save");
    EXPECT_FALSE(ui->bed().bed_layers.empty());
}
