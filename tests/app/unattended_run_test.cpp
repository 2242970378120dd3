// The program as a script runs it: real processes with no display and a temporary HOME, on a copy of the
// bundled sample settings that must come out byte for byte as it went in. The table of command lines and
// exit statuses, a comma-decimal locale, the build log, and a cancel by SIGINT.
#include <gtest/gtest.h>

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "app/app_preferences.h"
#include "app/preference_store.h"
#include "app/sample_settings.h"
#include "profiles/settings_blocks.h"
#include "program_process.h"
#include "sphere_stl.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples";

// Every file below a folder with its bytes.
std::map<std::string, std::string> snapshot_of(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        files[name] = entry.is_regular_file() ? read_file_bytes(entry.path().string()) : "<folder>";
    }
    return files;
}

class UnattendedRun : public testing::Test {
  protected:
    void SetUp() override {
        fs::copy(kSamples / "settings", settings(), fs::copy_options::recursive);
        fs::create_directories(home.path());
        before = snapshot_of(settings());
    }
    void TearDown() override {
        // Whatever the row, the settings folder is as it was: same files, same bytes, nothing new.
        EXPECT_EQ(snapshot_of(settings()), before);
        EXPECT_TRUE(fs::is_empty(home.path())) << "the run wrote into HOME";
    }
    fs::path settings() const { return work.path() / "S"; }
    std::string cube() const { return (kSamples / "xyzCalibration_cube.stl").string(); }
    std::string out(const std::string& name) const { return work.file(name); }
    std::map<std::string, std::string> environment(const std::string& locale = "C") const {
        return {{"HOME", home.path().string()}, {"LC_ALL", locale}};
    }
    RunResult run(std::vector<std::string> args) {
        std::vector<std::string> all = {"-inidir", settings().string(), "-hidegui"};
        all.insert(all.end(), args.begin(), args.end());
        return run_program_process(all, environment());
    }

    TempDir work;
    TempDir home;
    std::map<std::string, std::string> before;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(UnattendedRun, GoodRunWritesTheGcode) {
    const RunResult r = run({"-o", out("cube.gcode"), cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Status: ")) << r.out;
    EXPECT_TRUE(fs::exists(out("cube.gcode")));
    EXPECT_FALSE(has(r.err, "rror")) << r.err;
}

TEST_F(UnattendedRun, AStoredForceLeavesTheProfilesAsTheyAre) {
    // The desktop program kept Basic with Force on; the style holds an expert-level value off its default.
    const fs::path prefs = home.path() / ".fltk" / kPreferenceVendor / "Plyvander.prefs";
    {
        PreferenceStore store(prefs.string());
        store.set_integer("selections", "users_experience_level", 0);
        store.set_integer("selections", "default_advanced_settings", 1);
        store.set_text("key", "app_UUID", "0123456789ABCDEF-0123");
        ASSERT_TRUE(store.save());
    }
    const std::string stored = read_file_bytes(prefs.string());
    const std::string style = (settings() / "_styles" / "Default 0.4mm.ini").string();
    std::string text = read_file_bytes(style);
    const size_t at = text.find("inset_surface_xy_mm=0\r\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 21, "inset_surface_xy_mm=0.3");
    ASSERT_TRUE(write_file_bytes(style, text));
    before = snapshot_of(settings());

    const RunResult r = run({"-o", out("cube.gcode"), cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(read_file_bytes(out("cube.gcode")), "; inset_surface_xy_mm = 0.3\r\n"));
    EXPECT_EQ(read_file_bytes(prefs.string()), stored);
    fs::remove_all(home.path() / ".fltk");
}

TEST_F(UnattendedRun, FailingRowsWriteNothing) {
    write_file_bytes(out("random.stl"), [] {
        std::mt19937 random(7);
        std::string bytes(5000, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xff);
        return bytes;
    }());
    std::string truncated = read_file_bytes(cube());
    truncated.resize(truncated.size() / 2);
    write_file_bytes(out("truncated.stl"), truncated);
    write_file_bytes(out("plain.txt"), "not a folder");
    fs::create_directories(work.path() / "empty");
    const std::string target = out("result.gcode");
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> stderr_parts;
    } rows[] = {
        {"missing model", {"-o", target, out("nowhere.stl")}, 2, {"nowhere.stl"}},
        {"random bytes", {"-o", target, out("random.stl")}, 1, {"random.stl"}},
        {"truncated binary", {"-o", target, out("truncated.stl")}, 1, {"truncated.stl"}},
        {"unknown option", {"-mutli", "-o", target, cube()}, 2, {"-mutli"}},
        {"printer out of range", {"-printer", "99", "-o", target, cube()}, 2, {"there is 1 printer profile"}},
        {"material unknown", {"-ext1mat", "No such PLA", "-o", target, cube()}, 2, {"No such PLA"}},
        {"output folder missing", {"-o", out("missing/cube.gcode"), cube()}, 1, {"missing/cube.gcode"}},
        {"output under a file", {"-o", out("plain.txt/cube.gcode"), cube()}, 1, {"plain.txt/cube.gcode"}},
    };
    for (const auto& row : rows) {
        const RunResult r = run(row.args);
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        for (const std::string& part : row.stderr_parts)
            EXPECT_TRUE(has(r.err, part)) << row.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(target)) << row.what;
        EXPECT_FALSE(fs::exists(out("missing"))) << row.what;
    }
    // An empty settings folder: no invented profiles.
    const RunResult empty =
        run_program_process({"-inidir", out("empty"), "-hidegui", "-o", target, cube()}, environment());
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(has(empty.err, out("empty"))) << empty.err;
    EXPECT_TRUE(has(empty.err, "printer, material, style, support")) << empty.err;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(work.path() / "empty"));
}

TEST_F(UnattendedRun, WithoutADisplay) {
    const RunResult help = run_program_process({"-help"}, environment());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "Plyvander Command Line Options:")) << help.out;
    const RunResult no_output = run_program_process({"-inidir", settings().string(), cube()}, environment());
    EXPECT_EQ(no_output.status, 2);
    EXPECT_TRUE(has(no_output.err, "no display; use -hidegui -o <file>")) << no_output.err;
    // -hidegui needs -o to stay hidden, so without a display it is refused the same way.
    EXPECT_EQ(run_program_process({"-hidegui", cube()}, environment()).status, 2);
}

TEST_F(UnattendedRun, BuildLogBesideTheGcode) {
    const RunResult r = run({"-o", out("out"), "-log", cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out("out.gcode")));
    EXPECT_TRUE(fs::exists(out("out.gcode.log")));
}

TEST_F(UnattendedRun, SigintCancels) {
    const std::string sphere = out("sphere.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(90, 160)));
    const RunResult r = run_program_process(
        {"-inidir", settings().string(), "-hidegui", "-o", out("sphere.gcode"), sphere}, environment(),
        [](const std::string& line) { return line.rfind("Status: ", 0) == 0; });
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "Slicing Canceled")) << r.err;
    EXPECT_FALSE(fs::exists(out("sphere.gcode")));
}

TEST_F(UnattendedRun, CommaDecimalLocaleStillWritesFullStops) {
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    if (!comma) GTEST_SKIP() << "no comma-decimal locale installed";
    freelocale(comma);
    std::vector<std::string> args = {"-inidir", settings().string(), "-hidegui",
                                     "-o",      out("comma.gcode"),  cube()};
    const RunResult r = run_program_process(args, environment("de_DE.UTF-8"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Every move line and every number in the settings blocks uses "." as its decimal mark.
    std::istringstream lines(read_file_bytes(out("comma.gcode")));
    std::string line;
    int moves = 0, commas = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("G1 ", 0) == 0) ++moves;
        const bool numeric = line.rfind("G1 ", 0) == 0 || line.rfind("; layer_thickness_mm = ", 0) == 0 ||
                             line.rfind("; fiber_dia_mm = ", 0) == 0;
        if (numeric && line.find(',') != std::string::npos) ++commas;
    }
    EXPECT_GT(moves, 1000);
    EXPECT_EQ(commas, 0);
    EXPECT_NE(read_file_bytes(out("comma.gcode")).find("; fiber_dia_mm = 1.75"), std::string::npos);
}
