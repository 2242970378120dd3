// The speed tricks' promise for the whole program (platform/speed_tricks.h): an unattended run writes the
// same G-code, byte for byte but for the line with the time it was saved, with any one trick switched off
// (PLYVANDER_TRICKS_OFF) and with all of them off, on one slicing thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_preferences.h"
#include "app/preference_store.h"
#include "platform/speed_tricks.h"
#include "program_process.h"
#include "sphere_stl.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples";

// The first line at which a run's G-code differs from the G-code with every trick on, the lines with the
// time each was saved aside; "" when they are the same.
std::string first_difference(const std::string& all_on, const std::string& run) {
    std::istringstream on_lines(all_on), run_lines(run);
    std::string on_line, run_line;
    for (int line = 1;; ++line) {
        const bool in_on = static_cast<bool>(std::getline(on_lines, on_line));
        const bool in_run = static_cast<bool>(std::getline(run_lines, run_line));
        if (!in_on && !in_run) return "";
        const bool saved = on_line.rfind("; Saved: ", 0) == 0 && run_line.rfind("; Saved: ", 0) == 0;
        if (in_on && in_run && (on_line == run_line || saved)) continue;
        const auto shown = [](bool in, const std::string& text) {
            return in ? "\"" + text + "\"" : std::string("the end");
        };
        return "line " + std::to_string(line) + ": " + shown(in_run, run_line) +
               " where every trick on wrote " + shown(in_on, on_line);
    }
}

// The models the runs slice: spheres 3 mm across, small enough to slice in a moment. The light one (19 320
// triangles) is enough for every trick but two to act on it: on several threads its corners take two
// stretches of the shared welding (parallel_weld); its layers, shrinking toward the top, have the cut give
// rows back (rows_on_demand) and storage beyond what they use (release_unused); the others act on any model.
// The dense one (239 120 triangles) has arrays large enough for the other two (kDenseTricks): its triangle
// soup (36 bytes a triangle) and its triangle records pass the 8 MB from which large_pages asks for large
// pages, and the soup the 4 MB after which release_read_soup gives pages back.
enum Model { kLight, kDense };
const char* const kModelFiles[] = {"light.stl", "dense.stl"};
const char* const kDenseTricks[] = {"large_pages", "release_read_soup"};

// One run: the tricks switched off ("" for none), the slicing threads ("Slicing Threads") and the model.
struct TrickRun {
    std::string off;
    int threads;
    Model model;
};

class SpeedTricksRun : public testing::Test {
  protected:
    void SetUp() override {
        fs::copy(kSamples / "settings", work.path() / "S", fs::copy_options::recursive);
        ASSERT_TRUE(write_file_bytes(work.file(kModelFiles[kLight]), sphere_stl_bytes(1.5f, 70)));
        ASSERT_TRUE(write_file_bytes(work.file(kModelFiles[kDense]), sphere_stl_bytes(1.5f, 245)));
    }

    // Runs the program as `run` says, in a folder of its own (with a HOME whose preferences hold the
    // slicing threads), and gives back what it wrote (its G-code file has the same name in every run,
    // since the file names itself).
    RunResult run_once(const TrickRun& run, size_t k, std::string& gcode) const {
        const fs::path folder = work.path() / std::to_string(k);
        const fs::path home = folder / "home";
        PreferenceStore store((home / ".fltk" / kPreferenceVendor / "Plyvander.prefs").string());
        store.set_integer("selections", "slicing_cores", run.threads);
        EXPECT_TRUE(store.save());
        const std::string out = (folder / "model.gcode").string();
        const RunResult result = run_program_process(
            {"-inidir", (work.path() / "S").string(), "-hidegui", "-o", out,
             work.file(kModelFiles[run.model])},
            {{"HOME", home.string()}, {"LC_ALL", "C"}, {"PLYVANDER_TRICKS_OFF", run.off}});
        gcode = read_file_bytes(out);
        return result;
    }

    TempDir work;
};

TEST_F(SpeedTricksRun, EveryTrickOffWritesTheSameGcodeOnOneThreadAndOnSeveral) {
    // First every trick on, on one thread, for each model: what every other run of that model must write.
    // Then every trick on, each trick the program knows alone, and all of them, on one thread and on four
    // (or as many as the cores the program may run on, where they are fewer).
    std::vector<TrickRun> runs = {{"", 1, kLight}, {"", 1, kDense}};
    std::vector<std::pair<std::string, Model>> offs = {{"", kLight}, {"", kDense}};
    for (const char* name : speed_trick_names()) {
        const bool dense =
            std::count(std::begin(kDenseTricks), std::end(kDenseTricks), std::string(name)) > 0;
        offs.emplace_back(name, dense ? kDense : kLight);
    }
    offs.emplace_back("all", kLight);
    offs.emplace_back("all", kDense);
    for (const auto& [off, model] : offs) {
        for (int threads : {1, 4})
            if (!off.empty() || threads > 1) runs.push_back({off, threads, model});
    }

    // A few runs at a time.
    std::vector<RunResult> results(runs.size());
    std::vector<std::string> gcode(runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> starters;
    const unsigned at_once = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    for (unsigned t = 0; t < at_once; ++t) {
        starters.emplace_back([&] {
            for (size_t k; (k = next++) < runs.size();) results[k] = run_once(runs[k], k, gcode[k]);
        });
    }
    for (std::thread& starter : starters) starter.join();

    for (Model model : {kLight, kDense}) {
        ASSERT_EQ(results[model].status, 0) << kModelFiles[model] << "\n" << results[model].err;
        ASSERT_NE(gcode[model].find("\nG1 "), std::string::npos) << kModelFiles[model] << " is printed";
    }
    for (size_t k = 2; k < runs.size(); ++k) {
        const TrickRun& run = runs[k];
        const std::string what = std::string(kModelFiles[run.model]) + ", off: \"" + run.off + "\", " +
                                 std::to_string(run.threads) + (run.threads == 1 ? " thread" : " threads");
        EXPECT_EQ(results[k].status, 0) << what << "\n" << results[k].err;
        EXPECT_EQ(first_difference(gcode[run.model], gcode[k]), "") << what;
    }
}

}  // namespace
