// Pictures of the program for people: `screenshot_tour DIR [SAMPLES] [--longer-words]` starts the program on
// a copy of the sample settings, slices the sample cube and writes a PNG of the main window showing its
// paths, of the main window with the settings window docked under it, of every settings tab at the Expert
// level, of every other window the program builds and of the dialogs it shows. With --longer-words the
// program first loads a catalogue in which every text is 1.4 times as long as its English (as a language
// of longer words makes them). Run it on a virtual screen with software OpenGL (scripts/screenshots does).
// It prints each file it writes and ends with 0 when all were written.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_ui.h"
#include "support/gui_test_support.h"
#include "support/marked_catalogue.h"
#include "support/test_support.h"
#include "support/window_tour.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    const auto longer = std::find(words.begin(), words.end(), "--longer-words");
    const bool longer_words = longer != words.end();
    if (longer_words) words.erase(longer);
    if (words.empty() || words.size() > 2) {
        std::fprintf(stderr, "usage: %s DIR [SAMPLES] [--longer-words]\n", argv[0]);
        return 2;
    }
    const fs::path out = words[0];
    const std::string samples = words.size() > 1 ? words[1] : PLYVANDER_SAMPLES;
    std::error_code error;
    fs::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", out.c_str(), error.message().c_str());
        return 1;
    }
    WindowTour tour;
    std::string why;
    if (!tour.start(samples, &why)) {
        std::fprintf(stderr, "the program could not be started: %s\n", why.c_str());
        return 1;
    }
    if (longer_words) {
        TempDir dir;
        const std::string pot = dir.file("Plyvander_language.pot");
        const std::string po = dir.file("longer_words.po");
        if (!tour.ui().ui_texts.write_template(pot) ||
            !write_file_bytes(po, fill_lengthened(read_file_bytes(pot), 1.4)) ||
            !tour.ui().load_language(po, false)) {
            std::fprintf(stderr, "the catalogue of longer words could not be loaded\n");
            return 1;
        }
    }
    int written = 0;
    int failed = 0;
    auto save = [&](const std::string& name, const Pixels& pixels) {
        const fs::path file = out / (name + ".png");
        if (save_png(pixels, file.string())) {
            std::printf("%s\n", file.c_str());
            ++written;
        } else {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            ++failed;
        }
    };
    const TourVisitor visit = [&](const TourStop& stop) {
        save(stop.name, read_window_pixels(stop.window, 0, 0, stop.window->w(), stop.window->h()));
    };
    tour.main_window(visit);
    // The main window with the settings window docked under it, as they stand on the screen.
    {
        MainUI& ui = tour.ui();
        ui.show_settings_window();
        show_and_wait(ui.settings_window());
        pump_events(0.3);
        Fl_Window* main = ui.main_window();
        Fl_Window* settings = ui.settings_window();
        const int x = std::min(main->x(), settings->x());
        const int y = std::min(main->y(), settings->y());
        const int right = std::max(main->x() + main->w(), settings->x() + settings->w());
        const int bottom = std::max(main->y() + main->h(), settings->y() + settings->h());
        save("main_and_settings_windows", read_screen_pixels(x, y, right - x, bottom - y));
    }
    tour.settings_tabs({"expert"}, visit);
    tour.other_windows(visit);
    tour.door_dialogs(visit);
    std::printf("%d pictures written to %s\n", written, out.c_str());
    return failed == 0 && written > 0 ? 0 : 1;
}
