// The program as a script runs it: real processes with no display and a temporary HOME, on a copy of the
// bundled sample settings that must come out byte for byte as it went in. The table of command lines and
// exit statuses, the materials a printer names, a comma-decimal locale, the build log, cancels by every
// signal that would end the run whatever it waits on (and faults that still end it by their signal), standard
// streams that go away, names that are no regular files, the settings lock file, and memory that runs out.
#include <gtest/gtest.h>

#include <locale.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <thread>

#include "app/app_preferences.h"
#include "app/preference_store.h"
#include "app/sample_settings.h"
#include "geometry/mesh_test_shapes.h"
#include "geometry/stl_file.h"
#include "profiles/hex_text.h"
#include "profiles/settings_blocks.h"
#include "profiles/text_helpers.h"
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

// `text` (a profile file) with the value of `key` replaced by `value`.
std::string with_setting(const std::string& text, const std::string& key, const std::string& value) {
    const std::string key_line = "\n" + key + "=";
    const size_t at = text.find(key_line);
    if (at == std::string::npos) return text + key + "=" + value + "\r\n";
    const size_t end = text.find('\r', at + 1);
    return text.substr(0, at + key_line.size()) + value + text.substr(end);
}

// The X and Y of every move that extrudes (its E grows) in a G-code text with absolute E.
std::vector<std::pair<double, double>> extruding_points(const std::string& gcode) {
    std::vector<std::pair<double, double>> points;
    std::istringstream lines(gcode);
    std::string line;
    double last_e = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("G92 ", 0) == 0 && has(line, " E")) last_e = 0;
        if (line.rfind("G1 ", 0) != 0 || !has(line, " X") || !has(line, " E")) continue;
        const double x = std::stod(line.substr(line.find(" X") + 2));
        const double y = std::stod(line.substr(line.find(" Y") + 2));
        const double e = std::stod(line.substr(line.find(" E") + 2));
        if (e > last_e) points.emplace_back(x, y);
        last_e = e;
    }
    return points;
}

// One run of a table: its command line (after the settings folder and -hidegui), the exit status it must
// end with and texts its standard error must hold.
struct RunRow {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> stderr_parts;
};

// Runs each row of a table with `run`: the row's exit status and texts on standard error; the output
// `target` exists only after a run that ended with 0, whose standard error does not hold `unsaid`; no
// temporary file is left in `folder`.
template <class Run>
void expect_rows(std::span<const RunRow> rows, Run run, const std::string& target, const std::string& unsaid,
                 const fs::path& folder) {
    for (const RunRow& row : rows) {
        const RunResult r = run(row.args);
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        for (const std::string& part : row.stderr_parts)
            EXPECT_TRUE(has(r.err, part)) << row.what << ": " << r.err;
        EXPECT_EQ(fs::exists(target), row.status == 0) << row.what;
        if (row.status == 0) {
            EXPECT_FALSE(has(r.err, unsaid)) << row.what << ": " << r.err;
        }
        fs::remove(target);
        EXPECT_TRUE(replacement_files_in(folder).empty()) << row.what;
    }
}

// A progress line of the slicing (loading the models has lines of its own, "Status: Loading ...").
bool is_slicing_status(const std::string& line) {
    return line.rfind("Status: ", 0) == 0 && line.rfind("Status: Loading ", 0) != 0;
}

}  // namespace

TEST_F(UnattendedRun, GoodRunWritesTheGcode) {
    const RunResult r = run({"-o", out("cube.gcode"), cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Status: ")) << r.out;
    EXPECT_TRUE(fs::exists(out("cube.gcode")));
    EXPECT_FALSE(has(r.err, "rror")) << r.err;
}

// A model named as a "file://" URI is opened as the file it names (the window's opener does the same).
TEST_F(UnattendedRun, AModelNamedAsAFileUriIsOpened) {
    const std::string spaced = out("my cube.stl");
    fs::copy_file(cube(), spaced);
    std::string uri = "file://";
    for (char c : spaced) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    const RunResult r = run({"-o", out("cube.gcode"), uri});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out("cube.gcode")));
    EXPECT_FALSE(has(r.err, "does not exist")) << r.err;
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
    fs::create_directories(work.path() / "taken.gcode" / "inside");
    const std::string target = out("result.gcode");
    const RunRow rows[] = {
        {"missing model", {"-o", target, out("nowhere.stl")}, 2, {"nowhere.stl"}},
        {"random bytes", {"-o", target, out("random.stl")}, 1, {"random.stl"}},
        {"truncated binary", {"-o", target, out("truncated.stl")}, 1, {"truncated.stl"}},
        {"unknown option", {"-mutli", "-o", target, cube()}, 2, {"-mutli"}},
        {"printer out of range", {"-printer", "99", "-o", target, cube()}, 2, {"there is 1 printer profile"}},
        {"material unknown", {"-ext1mat", "No such PLA", "-o", target, cube()}, 2, {"No such PLA"}},
        {"output folder missing",
         {"-o", out("missing/cube.gcode"), cube()},
         1,
         {"missing/cube.gcode'.  Please make sure the folder exists."}},
        {"output under a file",
         {"-o", out("plain.txt/cube.gcode"), cube()},
         1,
         {"plain.txt/cube.gcode", "(Not a directory)"}},
        {"output is a folder", {"-o", out("taken.gcode"), cube()}, 2, {"taken.gcode' is a folder"}},
        {"empty output name", {"-o", "", cube()}, 2, {"-o needs a file name"}},
        {"output named twice",
         {"-o", target, "-o", out("other.gcode"), cube()},
         2,
         {"-o is given twice ('" + target + "', then '" + out("other.gcode") + "')"}},
        {"extruder out of range", {"-ext", "99", "-o", target, cube()}, 2, {"-ext", "'99'"}},
        {"extruder not whole", {"-ext", "1.5", "-o", target, cube()}, 2, {"'1.5'"}},
        {"placement after the last model",
         {"-o", target, cube(), "-xyr", "1", "2", "3"},
         2,
         {"-xyr must come before"}},
        {"extruder after the last model", {"-o", target, cube(), "-ext", "2"}, 2, {"-ext must come before"}},
        {"model off the bed",
         {"-xyr", "5000", "5000", "0", "-o", target, cube()},
         1,
         {"'xyzCalibration_cube' spans X 5000 to 5020",
          "the bed spans X -100 to 100, Y -100 to 100 mm and Z 0 to 200 mm"}},
        {"no mesh among good files", {"-multi", "-o", target, cube(), out("random.stl")}, 1, {"random.stl"}},
        {"no mesh among single files",
         {"-single", "-o", target, cube(), out("random.stl")},
         1,
         {"random.stl"}},
    };
    for (const auto& row : rows) {
        const RunResult r = run(row.args);
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        for (const std::string& part : row.stderr_parts)
            EXPECT_TRUE(has(r.err, part)) << row.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(target)) << row.what;
        EXPECT_FALSE(fs::exists(out("other.gcode"))) << row.what;
        EXPECT_FALSE(fs::exists(out("missing"))) << row.what;
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << row.what;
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

// The materials a printer names: a name that no material profile has refuses the run as the same name
// given with -ext1mat does (printer, file, key and value said), unless the printer lacks that extruder or
// -extNmat names its material instead. Blanks at the ends and the case of a name do not make it another
// name. The folder's first material, ABS at 245 C, is never printed with in place of the PLA at 195 C.
TEST_F(UnattendedRun, APrinterMaterialThatNoProfileHasIsRefused) {
    const fs::path materials = settings() / "_materials";
    std::string abs =
        replace_all(read_file_bytes((materials / "PLA 1.75mm.ini").string()), "PLA 1.75mm", "ABS");
    abs = with_setting(with_setting(abs, "temperature_C", "245"), "first_layer_C", "245");
    ASSERT_TRUE(write_file_bytes((materials / "ABS.ini").string(), abs));
    const std::string printer_file = (settings() / "_printers" / "Generic 200mm Printer.ini").string();
    const std::string printer = read_file_bytes(printer_file);
    const std::string target = out("result.gcode");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> printer_settings;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> stderr_parts;
        const char* temperature;  // of the G-code's warm-up, when it is written
    } rows[] = {
        {"a typo",
         {{"ext_1_mat_name", "PLA 1.75 mm"}},
         {},
         2,
         {"Printer 'Generic 200mm Printer' ('" + printer_file +
          "'): ext_1_mat_name 'PLA 1.75 mm': no material "
          "profile has this name (correct the profile, or name the material with -ext1mat)"},
         nullptr},
        {"a trailing blank", {{"ext_1_mat_name", "PLA 1.75mm "}}, {}, 0, {}, "M109 S195\r\n"},
        {"blanks and tabs at both ends", {{"ext_1_mat_name", " \tPLA 1.75mm\t"}}, {}, 0, {}, "M109 S195\r\n"},
        {"another case", {{"ext_1_mat_name", "pla 1.75MM"}}, {}, 0, {}, "M109 S195\r\n"},
        {"a typo that -ext1mat makes moot",
         {{"ext_1_mat_name", "PLA 1.75 mm"}},
         {"-ext1mat", "PLA 1.75mm"},
         0,
         {},
         "M109 S195\r\n"},
        {"-ext1mat naming the folder's first material",
         {{"ext_1_mat_name", "PLA 1.75 mm"}},
         {"-ext1mat", "ABS"},
         0,
         {},
         "M109 S245\r\n"},
        {"-ext1mat with a trailing blank", {}, {"-ext1mat", "PLA 1.75mm "}, 0, {}, "M109 S195\r\n"},
        {"an extruder the printer lacks", {{"ext_2_mat_name", "Gone"}}, {}, 0, {}, "M109 S195\r\n"},
        {"the second of two extruders, which prints nothing",
         {{"num_extruders", "2"}, {"ext_2_mat_name", "Gone"}},
         {},
         2,
         {"ext_2_mat_name 'Gone': no material profile has this name", "-ext2mat"},
         nullptr},
        {"the second of two extruders named with -ext2mat",
         {{"num_extruders", "2"}, {"ext_2_mat_name", "Gone"}},
         {"-ext2mat", "ABS"},
         0,
         {},
         "M109 S195\r\n"},
    };
    for (const auto& row : rows) {
        std::string text = printer;
        for (const auto& [key, value] : row.printer_settings) text = with_setting(text, key, value);
        ASSERT_TRUE(write_file_bytes(printer_file, text));
        before = snapshot_of(settings());
        std::vector<std::string> args = row.options;
        for (const std::string& word : {std::string("-o"), target, cube()}) args.push_back(word);
        const RunResult r = run(args);
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        for (const std::string& part : row.stderr_parts)
            EXPECT_TRUE(has(r.err, part)) << row.what << ": " << r.err;
        EXPECT_EQ(fs::exists(target), row.status == 0) << row.what;
        if (row.temperature) {
            const std::string gcode = read_file_bytes(target);
            EXPECT_TRUE(has(gcode, row.temperature)) << row.what;
            EXPECT_FALSE(has(r.err, "mat_name")) << row.what << ": " << r.err;
        }
        // The printer's file keeps what it held.
        EXPECT_EQ(snapshot_of(settings()), before) << row.what;
        fs::remove(target);
    }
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

// A model file read only in part (an unreadable number, a text cut short, a binary count below the facets
// the file holds) or one whose facets bound nothing beside a good file ends the run with 1, nothing
// written, and says which file, where and how much was kept. A text in capitals is read as one in small
// letters, and a facet of four corners is read as a fan and said.
TEST_F(UnattendedRun, ModelsReadOnlyInPartEndWithOne) {
    std::vector<float> soup;
    ASSERT_EQ(read_stl_binary(cube(), soup, false), 136);
    ASSERT_EQ(write_stl_ascii(out("text.stl"), soup), 1);
    const std::string text = read_file_bytes(out("text.stl"));
    const size_t vertex = text.find("vertex ", text.size() / 2);
    const size_t vertex_end = text.find('\n', vertex);
    const std::string unreadable_line =
        std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(vertex), '\n'));
    // The text with the corner line half-way through it changed by `change`.
    const auto changed_corner = [&](const std::function<std::string(const std::string&)>& change) {
        std::string changed = text;
        return changed.replace(vertex, vertex_end - vertex, change(text.substr(vertex, vertex_end - vertex)));
    };
    ASSERT_TRUE(write_file_bytes(out("unreadable.stl"),
                                 changed_corner([](const std::string&) { return "vertex 1 abc 2"; })));
    // A decimal comma, or letters, stuck to the third number of a corner.
    ASSERT_TRUE(write_file_bytes(out("comma.stl"),
                                 changed_corner([](const std::string& line) { return line + ",5"; })));
    ASSERT_TRUE(write_file_bytes(out("letters.stl"),
                                 changed_corner([](const std::string& line) { return line + ".0abc"; })));
    std::string first_comma = text;
    first_comma.insert(first_comma.find('\n', first_comma.find("vertex ")), ",5");
    ASSERT_TRUE(write_file_bytes(out("first_comma.stl"), first_comma));
    std::string capitals = text;
    std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ASSERT_TRUE(write_file_bytes(out("capitals.stl"), capitals));
    // The first facet's third corner again as its fourth, on line 7.
    std::string four_corners = text;
    const size_t third = four_corners.find("endloop");
    four_corners.insert(third, four_corners.substr(four_corners.rfind("vertex ", third),
                                                   third - four_corners.rfind("vertex ", third)));
    ASSERT_TRUE(write_file_bytes(out("four_corners.stl"), four_corners));
    ASSERT_TRUE(write_file_bytes(out("cut.stl"), text.substr(0, text.size() / 10)));
    std::string counted = read_file_bytes(cube());
    const uint32_t five = 5;
    counted.replace(80, 4, reinterpret_cast<const char*>(&five), 4);
    ASSERT_TRUE(write_file_bytes(out("counted.stl"), counted));
    std::vector<float> flat;
    for (int i = 0; i < 20; ++i) flat.insert(flat.end(), {0, 0, 0, 1, 1, 1, 2, 2, 2});
    ASSERT_EQ(write_stl_binary(out("flat.stl"), flat), 1);
    const std::string binary = read_file_bytes(cube());
    ASSERT_TRUE(write_file_bytes(out("short.stl"), binary.substr(0, binary.size() - 25)));
    ASSERT_TRUE(write_file_bytes(out("stub.stl"), binary.substr(0, 84 + 3 * 50 + 7)));
    std::string uncounted = binary;
    uncounted.replace(80, 4, std::string(4, '\0'));
    ASSERT_TRUE(write_file_bytes(out("uncounted.stl"), uncounted));
    std::vector<float> far = soup;
    far[9] = 1e10f;  // one corner of the second facet
    ASSERT_EQ(write_stl_binary(out("far.stl"), far), 1);

    const std::string target = out("result.gcode");
    const RunRow rows[] = {
        {"the whole text", {"-o", target, out("text.stl")}, 0, {}},
        {"an unreadable number",
         {"-o", target, out("unreadable.stl")},
         1,
         {"'" + out("unreadable.stl") + "' was read only in part",
          "on line " + unreadable_line + " a \"vertex\" is not followed by three numbers"}},
        {"a decimal comma in the third number of a corner",
         {"-o", target, out("comma.stl")},
         1,
         {"'" + out("comma.stl") + "' was read only in part",
          "on line " + unreadable_line + " a \"vertex\" is not followed by three numbers"}},
        {"letters after the third number of a corner",
         {"-o", target, out("letters.stl")},
         1,
         {"'" + out("letters.stl") + "' was read only in part",
          "on line " + unreadable_line + " a \"vertex\" is not followed by three numbers"}},
        {"a decimal comma in the first corner",
         {"-o", target, out("first_comma.stl")},
         1,
         {"No mesh could be read from '" + out("first_comma.stl") +
          "': on line 4 a \"vertex\" is not followed by three numbers"}},
        {"a text in capitals", {"-o", target, out("capitals.stl")}, 0, {}},
        {"a facet of four corners",
         {"-o", target, out("four_corners.stl")},
         0,
         {"1 facets of '" + out("four_corners.stl") +
          "' have more than three corners (the first on line 7); each was read as a fan of triangles around "
          "its first corner."}},
        {"a text cut short", {"-o", target, out("cut.stl")}, 1, {"'" + out("cut.stl") + "'", "cut short"}},
        {"a count below the facets",
         {"-o", target, out("counted.stl")},
         1,
         {"its facet count says 5, but 131 more facet records follow them",
          "The 5 counted facets were kept"}},
        {"facets without area beside a good file",
         {"-multi", "-o", target, out("flat.stl"), cube()},
         1,
         {"'" + out("flat.stl") + "'", "none of its 20 facets bounds a solid"}},
        {"facets without area as a model of their own",
         {"-single", "-o", target, out("flat.stl"), cube()},
         1,
         {"No mesh could be read from '" + out("flat.stl") + "'"}},
        {"a binary file cut short",
         {"-o", target, out("short.stl")},
         1,
         {"'" + out("short.stl") + "' was read only in part",
          "its facet count says 136, but the file ends after 135 whole facets and 25 bytes of the next"}},
        {"a binary file cut short to fewer facets than a model has",
         {"-o", target, out("stub.stl")},
         1,
         {"No mesh could be read from '" + out("stub.stl") +
          "': its facet count says 136, but the file ends after 3 whole facets"}},
        {"a count of zero",
         {"-o", target, out("uncounted.stl")},
         1,
         {"No mesh could be read from '" + out("uncounted.stl") + "': its facet count says 0"}},
        {"a corner out of reach is left out and said",
         {"-o", target, out("far.stl")},
         0,
         {"1 facets of '" + out("far.stl") + "' have a corner farther than 1000000 mm from the origin"}},
    };
    expect_rows(
        rows, [&](const std::vector<std::string>& args) { return run(args); }, target, "read only in part",
        work.path());
}

// A model, or a file of a model, that the slice makes nothing of beside one that prints is named with its
// reason, and the run ends with 1 and saves nothing, whether the files make one model or one each; a void
// part prints nothing by choice and is not named.
TEST_F(UnattendedRun, PartsThatSliceToNothingAreNamed) {
    const struct {
        const char* name;
        std::vector<float> soup;
    } files[] = {
        {"dot.stl", box_soup(40, 40, 0, 40.05f, 40.05f, 0.05f)},
        {"plate.stl", box_soup(40, 0, 0, 60, 20, 0)},
        {"slab.stl", box_soup(40, 0, 0, 50, 10, 0.01f)},
    };
    for (const auto& file : files) ASSERT_EQ(write_stl_binary(out(file.name), file.soup), 1);
    const std::string target = out("result.gcode");
    const RunRow rows[] = {
        {"a dot in one model",
         {"-o", target, cube(), out("dot.stl")},
         1,
         {"Left out of the print", "'" + out("dot.stl") + "': its height of 0.05 mm holds no layer"}},
        {"a dot in one model, asked for",
         {"-multi", "-o", target, cube(), out("dot.stl")},
         1,
         {"'" + out("dot.stl") + "'"}},
        {"a plate of no height",
         {"-o", target, cube(), out("plate.stl")},
         1,
         {"'" + out("plate.stl") + "': its height of 0 mm"}},
        {"a slab lower than a layer",
         {"-o", target, cube(), out("slab.stl")},
         1,
         {"'" + out("slab.stl") + "'"}},
        {"a dot as a model of its own",
         {"-single", "-o", target, cube(), out("dot.stl")},
         1,
         {"Left out of the print", "'" + out("dot.stl") + "': Cannot slice with an extrusion width"}},
        {"a void dot", {"-o", target, cube(), "-ext", "0", out("dot.stl")}, 0, {}},
    };
    expect_rows(
        rows, [&](const std::vector<std::string>& args) { return run(args); }, target, "Left out",
        work.path());
}

// SIGINT while the model loads ends the run at once, in the reading or the mesh building: with the cancel
// status, before any slicing, and nothing written.
TEST_F(UnattendedRun, SigintWhileLoadingCancelsTheLoad) {
    const std::string sphere = out("big.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(90, 350)));  // 490,000 facets
    const RunResult r = run_program_process(
        {"-inidir", settings().string(), "-hidegui", "-o", out("big.gcode"), sphere}, environment(),
        [](const std::string& line) { return line.rfind("Status: Loading '", 0) == 0; });
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "Canceled by SIGINT")) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_FALSE(is_slicing_status(line)) << line;
    EXPECT_FALSE(fs::exists(out("big.gcode")));
}

// The whole percent of a progress line of the opening ("Status: Loading 'a.stl' 40%"), or -1 for any other.
int loading_percent(const std::string& line, const std::string& file) {
    const std::string head = "Status: Loading '" + file + "' ";
    if (line.rfind(head, 0) != 0 || line.empty() || line.back() != '%') return -1;
    return std::atoi(line.c_str() + head.size());
}

// While the run opens a model it says how far it has come, at each step of the opening (and every half
// second of a long one): rising percentages from 0 to 100, all before the first line of the slicing.
TEST_F(UnattendedRun, OpeningTellsHowFarItHasCome) {
    const std::string sphere = out("dense.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(10, 250)));  // 124,500 facets, a small part
    const RunResult r = run({"-o", out("dense.gcode"), sphere});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> percents;
    bool slicing_seen = false;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const int percent = loading_percent(line, sphere);
        if (percent < 0) {
            slicing_seen = slicing_seen || is_slicing_status(line);
            continue;
        }
        EXPECT_FALSE(slicing_seen) << line;
        if (!percents.empty()) {
            EXPECT_GT(percent, percents.back()) << line;
        }
        percents.push_back(percent);
    }
    ASSERT_GE(percents.size(), 4u) << r.out;  // the reading, the welding, the repair, the end
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(slicing_seen) << r.out;
}

// SIGTERM once the mesh building has begun (its first progress line past the reading) ends the run with
// the cancel status, before any slicing, with nothing written.
TEST_F(UnattendedRun, SigtermWhileTheMeshIsBuiltCancelsTheLoad) {
    const std::string sphere = out("big.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(20, 400)));  // 319,200 facets
    SignalPlan plan;
    plan.signals = {SIGTERM};
    const RunResult r = run_program_process(
        {"-inidir", settings().string(), "-hidegui", "-o", out("big.gcode"), sphere}, environment(),
        [&](const std::string& line) { return loading_percent(line, sphere) > 0; }, plan);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "Canceled by SIGTERM")) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(is_slicing_status(line)) << line;
        EXPECT_NE(loading_percent(line, sphere), 100) << line;
    }
    EXPECT_FALSE(fs::exists(out("big.gcode")));
}

TEST_F(UnattendedRun, BuildLogBesideTheGcode) {
    const RunResult r = run({"-o", out("out"), "-log", cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out("out.gcode")));
    EXPECT_TRUE(fs::exists(out("out.gcode.log")));
}

// The last status line names the file as written: with the extension the run added, or the name as given.
TEST_F(UnattendedRun, TheLastStatusLineNamesTheFileWritten) {
    ASSERT_TRUE(write_file_bytes(out("plain"), "a file without an extension"));
    const struct {
        std::string output;
        std::string written;
    } rows[] = {
        {out("out"), out("out.gcode")},
        {out("plain"), out("plain.gcode")},
        {out("named.gcode"), out("named.gcode")},
        {out("named.nc"), out("named.nc")},
    };
    for (const auto& row : rows) {
        const RunResult r = run({"-o", row.output, cube()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(read_file_bytes(row.written), "; Total estimated (pre-cool) minutes: "))
            << row.written;
        const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        EXPECT_EQ(last, "Status: Saved '" + row.written + "'\n");
    }
    EXPECT_EQ(read_file_bytes(out("plain")), "a file without an extension");
}

// A stop signal at the first progress line of the slicing cancels the slice: SIGINT, and a closed
// terminal's SIGHUP or SIGQUIT alike.
TEST_F(UnattendedRun, StopSignalsCancelTheSlice) {
    const std::string sphere = out("sphere.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(90, 160)));
    for (const int signal : {SIGINT, SIGHUP, SIGQUIT}) {
        SignalPlan plan;
        plan.signals = {signal};
        const RunResult r = run_program_process(
            {"-inidir", settings().string(), "-hidegui", "-o", out("sphere.gcode"), sphere}, environment(),
            is_slicing_status, plan);
        EXPECT_EQ(r.status, 3) << strsignal(signal) << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "Slicing Canceled")) << strsignal(signal) << "\n" << r.err;
        EXPECT_FALSE(fs::exists(out("sphere.gcode")));
        EXPECT_TRUE(replacement_files_in(work.path()).empty());
    }
}

// Signals while the run cancels (or saves) only ask again: the run ends with the cancel status and leaves
// neither the G-code nor a temporary file, whenever the signals come.
TEST_F(UnattendedRun, RepeatedSignalsStillEndWithCancel) {
    const std::string sphere = out("sphere.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(90, 160)));
    const std::vector<std::string> args = {"-inidir", settings().string(), "-hidegui",
                                           "-o",      out("sphere.gcode"), sphere};
    const auto first_status = is_slicing_status;
    SignalPlan plan;
    plan.signals = {SIGINT, SIGTERM, SIGINT, SIGTERM};
    const RunResult first = run_program_process(args, environment(), first_status, plan);
    EXPECT_EQ(first.status, 3) << first.err;
    EXPECT_FALSE(fs::exists(out("sphere.gcode")));
    EXPECT_TRUE(replacement_files_in(work.path()).empty());

    // At times spread over the rest of the run from its first progress line, the save included: a finished
    // run or a cancel, nothing between.
    for (const int delay_ms : {0, 100, 200, 300, 450, 600, 800, 1000, 1300}) {
        plan.delay_ms = delay_ms;
        const RunResult r = run_program_process(args, environment(), first_status, plan);
        EXPECT_TRUE(r.status == 0 || r.status == 3) << delay_ms << " ms: " << r.status << "\n" << r.err;
        if (r.status != 0) {
            EXPECT_FALSE(fs::exists(out("sphere.gcode"))) << delay_ms << " ms";
        }
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << delay_ms << " ms";
        fs::remove(out("sphere.gcode"));
    }
}

// Two runs on one output name: each writes its own temporary file, so the file left is the whole output
// of one of them, never a mix.
TEST_F(UnattendedRun, ConcurrentRunsOnOneOutputNameDoNotMix) {
    const std::string sphere = out("sphere.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(40, 60)));
    const std::string target = out("shared.gcode");
    for (int round = 0; round < 3; ++round) {
        RunResult a, b;
        std::thread other([&] { b = run({"-o", target, sphere}); });
        a = run({"-o", target, cube()});
        other.join();
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        const std::string gcode = read_file_bytes(target);
        size_t headers = 0;
        for (size_t at = 0; (at = gcode.find("; Plyvander\r\n", at)) != std::string::npos; ++at) ++headers;
        EXPECT_EQ(headers, 1u);
        EXPECT_TRUE(gcode.size() > 40 && gcode.compare(gcode.size() - 2, 2, "\r\n") == 0);
        EXPECT_NE(gcode.rfind("; Total estimated (pre-cool) minutes: "), std::string::npos);
        EXPECT_TRUE(has(gcode, "'shared.gcode'"));
        EXPECT_TRUE(replacement_files_in(work.path()).empty());
    }
}

// A link planted where the temporary file used to go is never written through.
TEST_F(UnattendedRun, PlantedLinkIsNotFollowed) {
    const std::string victim = out("victim.txt");
    ASSERT_TRUE(write_file_bytes(victim, "precious"));
    fs::create_symlink(victim, out("cube.gcode.partial"));
    const RunResult r = run({"-o", out("cube.gcode"), cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file_bytes(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(out("cube.gcode.partial")));  // not the program's to remove
    EXPECT_TRUE(has(read_file_bytes(out("cube.gcode")), "; Total estimated (pre-cool) minutes: "));
}

// A disk that fills up during the save: exit 1 with the system's reason, nothing left on the disk.
TEST_F(UnattendedRun, FullDiskFailsTheSaveWithItsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system for a full disk needs root";
    const fs::path small = work.path() / "small";
    fs::create_directories(small);
    if (mount("plyvander-test", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    const RunResult r = run({"-o", (small / "cube.gcode").string(), cube()});
    const bool left_empty = fs::is_empty(small);
    umount(small.c_str());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "'.  Please make room on the disk.\n(No space left on device)")) << r.err;
    EXPECT_FALSE(has(r.err, "permission")) << r.err;
    EXPECT_TRUE(left_empty);
}

// A save that fails says what to do about the system's reason, and only that: permissions for a file or a
// disk that may not be written, the name for one too long, the folder for one that is missing, the limit
// for a file larger than the run may write. The temporary file goes, an older file stays.
TEST_F(UnattendedRun, TheAdviceOnAFailedSaveFitsTheReason) {
    ASSERT_TRUE(write_file_bytes(out("locked.gcode"), "older"));
    fs::permissions(out("locked.gcode"), fs::perms::owner_read | fs::perms::group_read);
    const fs::path read_only = work.path() / "read-only";
    fs::create_directories(read_only);
    const bool mounted =
        geteuid() == 0 && mount("plyvander-test", read_only.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    const std::vector<std::string> limit_size = {"/bin/sh", "-c", "ulimit -f 100 && exec \"$0\" \"$@\""};
    const struct {
        const char* what;
        std::string output;
        std::vector<std::string> launcher;
        std::string said;
    } rows[] = {
        {"a file without write permission",
         out("locked.gcode"),
         {},
         "'.  Please check file permissions.\n(Permission denied)"},
        {"a missing folder",
         out("missing/cube.gcode"),
         {},
         "'.  Please make sure the folder exists.\n(No such file or directory)"},
        {"a name too long",
         out(std::string(300, 'n') + ".gcode"),
         {},
         "'.  Please choose a shorter name.\n(File name too long)"},
        {"a file-size limit", out("limited.gcode"), limit_size,
         "'.  Please raise the limit on file size.\n(File too large)"},
        {"a read-only file system",
         (read_only / "cube.gcode").string(),
         {},
         "'.  Please check file permissions.\n(Read-only file system)"},
    };
    for (const auto& row : rows) {
        if (!mounted && row.output.rfind(read_only.string(), 0) == 0) continue;
        const RunResult r =
            run_program_process({"-inidir", settings().string(), "-hidegui", "-o", row.output, cube()},
                                environment(), {}, {}, row.launcher);
        EXPECT_EQ(r.status, 1) << row.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "Error: failed to save '" + row.output + row.said)) << row.what << "\n"
                                                                                   << r.err;
        EXPECT_FALSE(has(r.err, "illegal characters")) << row.what;
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << row.what;
    }
    if (mounted) umount(read_only.c_str());
    EXPECT_EQ(read_file_bytes(out("locked.gcode")), "older");
    EXPECT_FALSE(fs::exists(out("limited.gcode")));
}

// Settings that no printer can take are refused before slicing, naming the profile, key and value; values
// that are no numbers are said with the value used instead.
TEST_F(UnattendedRun, HostileSettingValues) {
    const fs::path printer = settings() / "_printers" / "Generic 200mm Printer.ini";
    const fs::path material = settings() / "_materials" / "PLA 1.75mm.ini";
    const std::string printer_text = read_file_bytes(printer.string());
    const std::string material_text = read_file_bytes(material.string());
    const struct {
        const fs::path* file;
        const char* key;
        const char* value;
        int status;
        std::vector<std::string> stderr_parts;
    } rows[] = {
        {&material,
         "temperature_C",
         "99999999999999999999",
         2,
         {"Material 'PLA 1.75mm': temperature_C = 99999999999999999999 (a printer takes 0 to 600)"}},
        {&material,
         "bed_C",
         "99999999999999999999",
         2,
         {"bed_C = 99999999999999999999 (a printer takes 0 to 300)"}},
        {&material, "Z_lift_mm", "1e30", 2, {"Z_lift_mm = 1e30 (a printer takes 0 to 1000)"}},
        {&material, "flowrate_tweak", "1e30", 2, {"flowrate_tweak"}},
        {&material, "destring_length", "1e30", 2, {"destring_length"}},
        {&material, "min_layer_time_s", "1e33", 2, {"min_layer_time_s"}},
        {&printer, "z_settle_mm", "1e30", 2, {"Printer 'Generic 200mm Printer': z_settle_mm = 1e30"}},
        {&printer, "bed_offset_x_mm", "1e30", 2, {"bed_offset_x_mm"}},
        {&printer, "travel_speed_mm_per_s", "1e30", 2, {"travel_speed_mm_per_s"}},
        {&printer, "ext_gain_1", "1e30", 2, {"ext_gain_1"}},
        {&printer,
         "firmware_type",
         "abc",
         0,
         {"Generic 200mm Printer.ini'", "firmware_type = \"abc\" is not a number; 0 is used."}},
        // A printing temperature that reads as 0 prints nothing: said as read, then refused.
        {&material,
         "temperature_C",
         "nan",
         2,
         {"temperature_C = \"nan\" is not a number; a slice that prints with it is refused.",
          "Material 'PLA 1.75mm': temperature_C = nan (an extruder that prints takes 100 to 600)"}},
        {&printer,
         "bed_size_x_mm",
         "",
         2,
         {"bed_size_x_mm = \"\" is not a number; a slice that prints with it is refused.",
          "bed_size_x_mm = \"\" (a printer takes above 0 to 10000)"}},
        // A bed that is a size, but too small for the cube, is said too.
        {&printer, "bed_size_x_mm", "10", 1, {"the bed spans X -5 to 5, Y -100 to 100 mm"}},
        // Relative E values under the sample prefix's M82 would extrude and retract wildly.
        {&printer,
         "firmware_type",
         "1",
         2,
         {"Nothing is saved: these G-code templates leave the printer in another mode than the G-code is "
          "written in.\nPrinter 'Generic 200mm Printer': g_code_prefix line 6 \"M82\" sets absolute E, but "
          "firmware_type 1 (5D - Relative E) writes relative E values, so the moves after it would extrude "
          "and retract wildly (end the template with M83)"}},
    };
    const std::string target = out("hostile.gcode");
    for (const auto& row : rows) {
        const std::string& original = row.file == &printer ? printer_text : material_text;
        const std::string key_line = std::string("\n") + row.key + "=";
        const size_t at = original.find(key_line);
        ASSERT_NE(at, std::string::npos) << row.key;
        const size_t end = original.find('\r', at + 1);
        ASSERT_TRUE(write_file_bytes(
            row.file->string(), original.substr(0, at + key_line.size()) + row.value + original.substr(end)));
        const RunResult r = run({"-o", target, cube()});
        EXPECT_EQ(r.status, row.status) << row.key << "=" << row.value << "\n" << r.err;
        for (const std::string& part : row.stderr_parts)
            EXPECT_TRUE(has(r.err, part)) << row.key << "=" << row.value << ": " << r.err;
        EXPECT_EQ(fs::exists(target), row.status == 0) << row.key;
        fs::remove(target);
        ASSERT_TRUE(write_file_bytes(row.file->string(), original));
    }
}

// How often `part` stands in `text`.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A printing temperature below 100 C, and a size, diameter or speed that is not above 0, are refused as a
// value above the range is; every other value the clamp moves is said once (file, line, key, value written,
// value used) and the run goes on.
TEST_F(UnattendedRun, ValuesBelowTheRangeAreRefusedOrSaid) {
    const fs::path printer = settings() / "_printers" / "Generic 200mm Printer.ini";
    const fs::path material = settings() / "_materials" / "PLA 1.75mm.ini";
    const fs::path style = settings() / "_styles" / "Default 0.4mm.ini";
    const std::string printer_text = read_file_bytes(printer.string());
    const std::string material_text = read_file_bytes(material.string());
    const std::string style_text = read_file_bytes(style.string());
    const struct {
        const fs::path* file;
        const char* key;
        const char* value;
        int status;
        const char* said;  // on standard error, once
    } rows[] = {
        {&material, "temperature_C", "0", 2,
         "Material 'PLA 1.75mm': temperature_C = 0 (an extruder that prints takes 100 to 600)"},
        {&material, "temperature_C", "-1", 2,
         "temperature_C = -1 (an extruder that prints takes 100 to 600)"},
        {&material, "temperature_C", "1e-30", 2,
         "temperature_C = \"1e-30\" is not a whole number and reads as 1, below the smallest value; "
         "a slice that prints with it is refused."},
        {&material, "temperature_C", "99", 2,
         "temperature_C = 99 (an extruder that prints takes 100 to 600)"},
        {&material, "first_layer_C", "0", 2, "first_layer_C = 0 (an extruder that prints takes 100 to 600)"},
        {&material, "fiber_dia_mm", "-1.75", 2, "fiber_dia_mm = -1.75 (a printer takes above 0 to 100)"},
        {&printer, "bed_size_x_mm", "-1", 2,
         "Printer 'Generic 200mm Printer': bed_size_x_mm = -1 (a printer takes above 0 to 10000)"},
        {&printer, "travel_speed_mm_per_s", "0", 2,
         "travel_speed_mm_per_s = 0 (a printer takes above 0 to 5000)"},
        {&printer, "travel_speed_mm_per_s", "-1e308", 2,
         "travel_speed_mm_per_s = -1e308 (a printer takes above 0 to 5000)"},
        {&printer, "hi_speed_perim_mm_per_s", "-0", 2,
         "hi_speed_perim_mm_per_s = -0 (a printer takes above 0"},
        {&printer, "nozzle_dia_1", "-1", 2, "nozzle_dia_1 = -1 (a printer takes above 0 to 100)"},
        {&style, "extrusion_width_mm", "0", 2,
         "Style 'Default 0.4mm': extrusion_width_mm = 0 (a printer takes"},
        {&style, "layer_thickness_mm", "0", 2,
         "layer_thickness_mm = 0 (a printer takes -1000 to 100, but not 0)"},
        // Clamped and said, in both directions; the slice goes on.
        {&material, "keep_warm_C", "0", 0,
         "line 11: keep_warm_C = \"0\" is below the smallest value; 10 is used."},
        {&material, "bed_C", "-5", 0, "bed_C = \"-5\" is below the smallest value; 0 is used."},
        {&material, "fan_loops_percent", "150", 0,
         "fan_loops_percent = \"150\" is above the largest value; 100 is used."},
        {&printer, "nozzle_dia_2", "-1", 0,
         "nozzle_dia_2 = \"-1\" is below the smallest value; a slice that prints with it is refused."},
        {&style, "seam_angle_degrees", "400", 0,
         "seam_angle_degrees = \"400\" is above the largest value; 360 is used."},
    };
    const std::string target = out("below.gcode");
    for (const auto& row : rows) {
        const std::string& original = *row.file == printer    ? printer_text
                                      : *row.file == material ? material_text
                                                              : style_text;
        ASSERT_TRUE(write_file_bytes(row.file->string(), with_setting(original, row.key, row.value)));
        const RunResult r = run({"-o", target, cube()});
        EXPECT_EQ(r.status, row.status) << row.key << "=" << row.value << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, row.said), 1u) << row.key << "=" << row.value << ": " << r.err;
        EXPECT_EQ(fs::exists(target), row.status == 0) << row.key;
        fs::remove(target);
        ASSERT_TRUE(write_file_bytes(row.file->string(), original));
    }
}

// The printing temperature is asked only of the materials of extruders that print: a cold material in an
// extruder that prints nothing lets the slice go on, and is refused once a model prints with it.
TEST_F(UnattendedRun, OnlyExtrudersThatPrintNeedAPrintingTemperature) {
    const fs::path printer = settings() / "_printers" / "Generic 200mm Printer.ini";
    const fs::path cold = settings() / "_materials" / "Cold.ini";
    const std::string printer_text = read_file_bytes(printer.string());
    const std::string material_text =
        read_file_bytes((settings() / "_materials" / "PLA 1.75mm.ini").string());
    std::string two = with_setting(printer_text, "num_extruders", "2");
    two = with_setting(two, "ext_2_mat_name", "Cold");
    ASSERT_TRUE(write_file_bytes(printer.string(), two));
    ASSERT_TRUE(write_file_bytes(
        cold.string(),
        with_setting(replace_all(material_text, "[PLA 1.75mm]", "[Cold]"), "temperature_C", "0")));

    RunResult r = run({"-o", out("cold.gcode"), cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "Nothing is saved")) << r.err;
    EXPECT_EQ(
        count_of(
            r.err,
            "temperature_C = \"0\" is below the smallest value; a slice that prints with it is refused."),
        1u)
        << r.err;
    const std::string gcode = read_file_bytes(out("cold.gcode"));
    EXPECT_FALSE(has(gcode, "M104 S10\r\n")) << "the cold extruder was heated";

    r = run({"-o", out("cold2.gcode"), "-ext", "2", cube()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "Material 'Cold': temperature_C = 0 (an extruder that prints takes 100 to 600)"))
        << r.err;
    EXPECT_FALSE(fs::exists(out("cold2.gcode")));

    ASSERT_TRUE(write_file_bytes(printer.string(), printer_text));
    fs::remove(cold);
}

// Facets with a corner that is not a number are left out, and the run says how many and from which file.
TEST_F(UnattendedRun, NonFiniteFacetsAreSaid) {
    std::string text = "solid t\n";
    const char* corners[] = {"0 0 0", "20 0 0", "0 20 0", "0 0 20"};
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    for (const auto& face : faces) {
        text += "facet normal 0 0 0\nouter loop\n";
        for (int k : face) text += std::string("vertex ") + corners[k] + "\n";
        text += "endloop\nendfacet\n";
    }
    text += "facet normal 0 0 0\nouter loop\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    text += "endsolid t\n";
    ASSERT_TRUE(write_file_bytes(out("tetra.stl"), text));
    const RunResult r = run({"-o", out("tetra.gcode"), out("tetra.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "1 facets of '" + out("tetra.stl") + "' have a corner that is not a number"))
        << r.err;
}

// The header's core count and the slicing workers follow the processor affinity (as `taskset -c` sets).
TEST_F(UnattendedRun, CoreCountFollowsTheAffinity) {
    RunResult r;
    {
        OneCoreAffinity one;  // the child takes this thread's affinity
        ASSERT_TRUE(one.pinned());
        r = run({"-o", out("one.gcode"), cube()});
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(read_file_bytes(out("one.gcode")), "; Running on 1 cores\r\n"));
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

// Output names that would put the G-code somewhere else than named, or over a file the run reads, are
// refused before anything is sliced.
TEST_F(UnattendedRun, OutputNamesThatLandElsewhereAreRefused) {
    fs::create_directories(work.path() / "folder");
    ASSERT_EQ(mkfifo(out("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(out("piped.gcode").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", out("to-null"));
    const std::string model = out("model.stl");
    fs::copy_file(cube(), model);
    const std::string model_bytes = read_file_bytes(model);
    const std::string printer = (settings() / "_printers" / "Generic 200mm Printer.ini").string();
    const struct {
        const char* what;
        std::string output;
        std::string said;
    } rows[] = {
        {"the root folder", "/", "'/' names no file"},
        {"a folder with its slash", out("folder") + "/", "names no file"},
        {"an existing folder", out("folder"), "folder' is a folder"},
        {"a parent folder", out("folder") + "/..", "names no file"},
        {"a device", "/dev/null", "The output name '/dev/null' is a character device, not a file"},
        {"a link to a device", out("to-null"), "to-null' is a character device, not a file"},
        {"a named pipe", out("pipe"), "pipe' is a named pipe, not a file"},
        {"a named pipe once the extension is added", out("piped"), "piped.gcode' is a named pipe"},
        {"the model", model, "model.stl', which the G-code would replace"},
        {"a profile", printer, "Generic 200mm Printer.ini', which the G-code would replace"},
    };
    for (const auto& row : rows) {
        const RunResult r = run({"-o", row.output, model});
        EXPECT_EQ(r.status, 2) << row.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, row.said)) << row.what << ": " << r.err;
        EXPECT_FALSE(has(r.out, "Status: ")) << row.what;  // refused before slicing
    }
    EXPECT_EQ(read_file_bytes(model), model_bytes);
    EXPECT_FALSE(fs::exists("/dev/null.gcode"));
    EXPECT_FALSE(fs::exists(out("pipe.gcode")));
    EXPECT_FALSE(fs::exists(out("to-null.gcode")));
    EXPECT_FALSE(fs::exists(out("folder.gcode")));
    EXPECT_FALSE(fs::exists(out("folder") + "/.gcode"));

    // A printer extension that climbs out of the output's folder.
    const std::string printer_text = read_file_bytes(printer);
    for (const char* extension : {"gcode/../../escape", "..", "g\\code"}) {
        ASSERT_TRUE(write_file_bytes(printer, with_setting(printer_text, "extension", extension)));
        const RunResult r = run({"-o", out("folder/cube"), model});
        EXPECT_EQ(r.status, 2) << extension << "\n" << r.err;
        EXPECT_TRUE(has(r.err, std::string("G-code extension '") + extension + "'")) << r.err;
    }
    ASSERT_TRUE(write_file_bytes(printer, printer_text));
    EXPECT_TRUE(fs::is_empty(work.path() / "folder"));
    EXPECT_FALSE(fs::exists(work.path() / "escape"));
}

// A placement no bed holds, or a turn that is no whole number of degrees, is a bad command line.
TEST_F(UnattendedRun, PlacementsOutOfRangeAreRefused) {
    const struct {
        std::vector<std::string> xyr;
        const char* said;
    } rows[] = {
        {{"1e9", "0", "0"}, "-xyr takes X and Y from -10000 to 10000 mm, not '1e9'"},
        {{"100000", "0", "0"}, "not '100000'"},
        {{"0", "-10000.5", "0"}, "not '-10000.5'"},
        {{"0", "0", "1e30"}, "-xyr takes a turn of whole degrees from -360 to 360, not '1e30'"},
        {{"0", "0", "50.9"}, "not '50.9'"},
        {{"nan", "0", "0"}, "-xyr needs a number, not 'nan'"},
        {{"0", "inf", "0"}, "not 'inf'"},
    };
    for (const auto& row : rows) {
        const RunResult r =
            run({"-xyr", row.xyr[0], row.xyr[1], row.xyr[2], "-o", out("placed.gcode"), cube()});
        EXPECT_EQ(r.status, 2) << row.said << "\n" << r.err;
        EXPECT_TRUE(has(r.err, row.said)) << r.err;
        EXPECT_FALSE(fs::exists(out("placed.gcode")));
    }
    const RunResult whole = run({"-xyr", "-20", "10", "90.0", "-o", out("placed.gcode"), cube()});
    EXPECT_EQ(whole.status, 0) << whole.err;
}

// Every extrusion lies on the bed, or nothing is written: the skirt, the brim and the raft around a model
// near the edge reach beyond it, and the message names the path, where it goes and where the bed is.
TEST_F(UnattendedRun, ExtrusionBeyondTheBedIsRefused) {
    const fs::path support = settings() / "_supports" / "Skirt No Support.ini";
    const std::string support_text = read_file_bytes(support.string());
    const struct {
        const char* what;
        std::vector<std::string> xyr;
        std::vector<std::pair<std::string, std::string>> settings;
        std::vector<std::string> said;
    } rows[] = {
        {"skirt right",
         {"80", "80", "0"},
         {},
         {"the skirt (prime walls) or the prime pillar ('Prime Pillar Path') reaches beyond the bed",
          "the bed spans X 0 to 200, Y 0 to 200 mm"}},
        {"skirt left", {"-100", "0", "0"}, {}, {"('Prime Pillar Path') reaches beyond the bed, to X -"}},
        {"brim", {"79", "0", "0"}, {{"brim_gap_mm", "0"}, {"brim_mm", "3"}}, {"reaches beyond the bed"}},
        {"raft",
         {"-100", "0", "0"},
         // Without the skirt, which the check before slicing would name first.
         {{"raft_mode", "2"}, {"brim_mm", "0"}, {"prime_pillar_mode", "0"}},
         {"the raft ('Raft Path') reaches beyond the bed"}},
    };
    for (const auto& row : rows) {
        std::string text = support_text;
        for (const auto& [key, value] : row.settings) text = with_setting(text, key, value);
        ASSERT_TRUE(write_file_bytes(support.string(), text));
        const RunResult r =
            run({"-xyr", row.xyr[0], row.xyr[1], row.xyr[2], "-o", out("edge.gcode"), cube()});
        EXPECT_EQ(r.status, 1) << row.what << "\n" << r.err;
        for (const std::string& part : row.said) EXPECT_TRUE(has(r.err, part)) << row.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(out("edge.gcode"))) << row.what;
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << row.what;
    }
    ASSERT_TRUE(write_file_bytes(support.string(), support_text));

    // Placed inside, every extruding move of the file is on the 200 mm bed.
    const RunResult inside = run({"-xyr", "70", "-90", "0", "-o", out("edge.gcode"), cube()});
    ASSERT_EQ(inside.status, 0) << inside.err;
    const auto points = extruding_points(read_file_bytes(out("edge.gcode")));
    EXPECT_GT(points.size(), 1000u);
    for (const auto& [x, y] : points) {
        ASSERT_TRUE(x >= 0 && x <= 200 && y >= 0 && y <= 200) << x << ", " << y;
    }
}

// A skirt or a prime pillar that the models' places already put beyond the bed is refused before anything
// is sliced, with the words and the exit status of the check of every written point; a skirt that only
// the slice shows beyond the bed is still refused after it. The sample skirt lies 3.1 mm from the
// footprint (2.3 mm certain): a 196 mm box cannot have it on the 200 mm bed, a 195 mm one only may.
TEST_F(UnattendedRun, SkirtThatCannotFitIsRefusedBeforeSlicing) {
    ASSERT_EQ(write_stl_binary(out("wide.stl"), box_soup(0, 0, 0, 196, 196, 1)), 1);
    ASSERT_EQ(write_stl_binary(out("fits.stl"), box_soup(0, 0, 0, 195, 195, 1)), 1);
    const fs::path support = settings() / "_supports" / "Skirt No Support.ini";
    const std::string support_text = read_file_bytes(support.string());
    const std::string beyond =
        "Error: the G-code was not saved to '" + out("edge.gcode") +
        "': the skirt (prime walls) or the prime pillar ('Prime Pillar Path') reaches beyond the bed, to X ";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string pillar_mode;
        bool sliced;
        std::vector<std::string> said;
    } rows[] = {
        {"skirt beyond the bed",
         {out("wide.stl")},
         "4",
         false,
         {beyond, " on the first layer; the bed spans X 0 to 200, Y 0 to 200 mm."}},
        {"skirt on every layer", {out("wide.stl")}, "5", false, {beyond}},
        {"skirt known beyond only after slicing", {out("fits.stl")}, "4", true, {beyond, " at Z "}},
        {"pillar placed beyond the bed",
         {"-primexy", "101", "0", cube()},
         "1",
         false,
         {beyond + "201 Y 100"}},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(write_file_bytes(support.string(),
                                     with_setting(support_text, "prime_pillar_mode", row.pillar_mode)));
        std::vector<std::string> args = {"-o", out("edge.gcode")};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const auto started = std::chrono::steady_clock::now();
        const RunResult r = run(args);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(r.status, 1) << row.what << "\n" << r.err;
        for (const std::string& part : row.said) EXPECT_TRUE(has(r.err, part)) << row.what << ": " << r.err;
        bool slicing_seen = false;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            slicing_seen = slicing_seen || is_slicing_status(line);
        EXPECT_EQ(slicing_seen, row.sliced) << row.what << "\n" << r.out;
        if (!row.sliced) {
            EXPECT_LT(seconds, 10.0) << row.what;
        }
        EXPECT_FALSE(fs::exists(out("edge.gcode"))) << row.what;
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << row.what;
    }
    ASSERT_TRUE(write_file_bytes(support.string(), support_text));
}

// Template lines are held to the ranges of the settings that would write the same words.
TEST_F(UnattendedRun, TemplateLinesOutsideTheSettingsRangesAreRefused) {
    const fs::path printer = settings() / "_printers" / "Generic 200mm Printer.ini";
    const std::string printer_text = read_file_bytes(printer.string());
    const struct {
        const char* line;
        const char* said;
    } rows[] = {
        {"M104 S9999", "\"M104 S9999\": S = 9999 is outside what a nozzle heater takes (0 to 600 C)"},
        {"M140 S-50", "\"M140 S-50\": S = -50 is outside what a bed heater takes (0 to 300 C)"},
        {"G1 F-100", "\"G1 F-100\": F = -100: a feed must be above 0"},
        {"G1 X10 F0", "\"G1 X10 F0\": F = 0: a feed must be above 0"},
        {"G1 Z-9999", "\"G1 Z-9999\": Z = -9999: a move may go below the bed"},
        // Firmware skips the blanks between a letter and its number.
        {"M104 S 9999", "\"M104 S 9999\": S = 9999 is outside what a nozzle heater takes (0 to 600 C)"},
        {"M140 S 500", "\"M140 S 500\": S = 500 is outside what a bed heater takes (0 to 300 C)"},
        {"G1 F 0", "\"G1 F 0\": F = 0: a feed must be above 0"},
        {"G1 Z -9999", "\"G1 Z -9999\": Z = -9999: a move may go below the bed"},
        {"G1 E 1e12", "\"G1 E 1e12\": E = 1e12 is more than any printer takes (the limit is 1000000000)"},
        {"G4 S 99999999",
         "\"G4 S 99999999\": S = 99999999 is more than any printer takes (the limit is 100000)"},
        {"M109 R\t \t9999", "R = 9999 is outside what a nozzle heater takes"},
        {"M104 S0x270F", "S = 0x270F is outside what a nozzle heater takes"},
        {"G1 X1e999", "X = 1e999 is more than any printer takes"},
        // A letter without a number is read as 0.
        {"G1 Z", "\"G1 Z\": Z has no number, which a firmware reads as 0"},
        {"M104 S", "\"M104 S\": S has no number, which a firmware reads as 0"},
        {"G1 X10 Y10 F", "\"G1 X10 Y10 F\": F has no number, which a firmware reads as 0"},
        {"G1 Xabc", "\"G1 Xabc\": X has no number, which a firmware reads as 0"},
        {"M190 S ; wait for the bed", "S has no number, which a firmware reads as 0"},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(write_file_bytes(
            printer.string(), with_setting(printer_text, "g_code_prefix",
                                           hex_encode_text(std::string("G21\nG90\n") + row.line + "\n"))));
        const RunResult r = run({"-o", out("template.gcode"), cube()});
        EXPECT_EQ(r.status, 1) << row.line << "\n" << r.err;
        EXPECT_TRUE(has(r.err, row.said)) << row.line << ": " << r.err;
        EXPECT_FALSE(fs::exists(out("template.gcode"))) << row.line;
    }
    // Lines a firmware reads as meant are written as they stand.
    for (const char* line : {"M104 S0", "M104 S 0", "M140 S0 ; bed off", "G28 X Y", "M84 E",
                             "M117 Heating S 9999 G1 Z", "G1 Z5 F 3000", "M0 Press the button"}) {
        ASSERT_TRUE(write_file_bytes(printer.string(),
                                     with_setting(printer_text, "g_code_prefix",
                                                  hex_encode_text(std::string("G21\nG90\n") + line + "\n"))));
        const RunResult r = run({"-o", out("template.gcode"), cube()});
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
        EXPECT_TRUE(has(read_file_bytes(out("template.gcode")), std::string("\r\n") + line + "\r\n")) << line;
        fs::remove(out("template.gcode"));
    }
    ASSERT_TRUE(write_file_bytes(printer.string(), printer_text));
}

// Whether every move of `gcode` that extrudes (a G1 with X, Y and E) runs with E `relative`, as firmware
// reads the modes both ways: G90 making E absolute, or leaving E as the last M82 or M83 set it. The number
// of such moves, or -1 - the line number of the first that would not.
long moves_in_e_mode(const std::string& gcode, bool relative) {
    bool e_relative = false;  // G90 and G91 set E too
    bool moves_relative = false, m83 = false;
    std::istringstream lines(gcode);
    std::string line;
    long moves = 0;
    for (long number = 1; std::getline(lines, line); ++number) {
        const std::string code = line.substr(0, line.find(';'));
        const std::string command = code.substr(0, code.find_first_of(" \r"));
        if (command == "M82" || command == "M83") e_relative = m83 = command == "M83";
        if (command == "G90" || command == "G91") e_relative = moves_relative = command == "G91";
        if (command != "G1" || !has(code, " X") || !has(code, " E")) continue;
        if (moves_relative || e_relative != relative || m83 != relative) return -1 - number;
        ++moves;
    }
    return moves;
}

// With relative E as with absolute E, the first extruding move after the prefix, after a tool change and
// after every-N-layers code runs in the mode its E values are written in, also where the templates switch
// modes for their own moves and back.
TEST_F(UnattendedRun, EveryExtrudingMoveRunsInTheModeOfItsEValues) {
    EXPECT_LT(moves_in_e_mode("M82\nG1 X1 Y1 E1\n", true), 0);
    EXPECT_LT(moves_in_e_mode("M83\nG91\nG1 Z1\nG90\nG1 X1 Y1 E1\n", true), 0);
    EXPECT_EQ(moves_in_e_mode("G90\nM83\nG1 X1 Y1 E1\n", true), 1);

    const fs::path printer = settings() / "_printers" / "Generic 200mm Printer.ini";
    const std::string printer_text = read_file_bytes(printer.string());
    const auto template_of = [&](const char* key) {
        const size_t at = printer_text.find(std::string("\n") + key + "=") + std::strlen(key) + 2;
        return hex_decode_text(printer_text.substr(at, printer_text.find('\r', at) - at));
    };
    const struct {
        int firmware_type;
        const char* prefix_mode;   // the sample prefix's M82 becomes this
        const char* after_warm;    // appended to the tool change template
        const char* every_layers;  // the every-N-layers template
    } rows[] = {
        {1, "M83", "G91\nG1 Z2\nG90\nM83", "G91\nG1 Z1\nG1 Z-1\nG90\nM83"},
        {2, "M82", "M83\nG1 E2 F300\nM82", "G91\nG1 Z1\nG1 Z-1\nG90"},
    };
    for (const auto& row : rows) {
        std::string text = with_setting(printer_text, "firmware_type", std::to_string(row.firmware_type));
        text = with_setting(text, "num_extruders", "2");
        text = with_setting(text, "every_N_layers", "10");
        text =
            with_setting(text, "g_code_prefix",
                         hex_encode_text(replace_all(template_of("g_code_prefix"), "M82", row.prefix_mode)));
        text = with_setting(text, "g_code_warm",
                            hex_encode_text(template_of("g_code_warm") + "\n" + row.after_warm));
        text = with_setting(text, "g_code_N_layers", hex_encode_text(row.every_layers));
        ASSERT_TRUE(write_file_bytes(printer.string(), text));
        const RunResult r = run({"-o", out("modes.gcode"), "-ext", "1", cube(), "-ext", "2", cube()});
        ASSERT_EQ(r.status, 0) << row.firmware_type << "\n" << r.err;
        const std::string gcode = read_file_bytes(out("modes.gcode"));
        EXPECT_GE(count_of(gcode, "; *** Selecting and Warming Extruder 2"), 1u) << row.firmware_type;
        EXPECT_GE(count_of(gcode, "; *** Every 10 Layers ***"), 5u) << row.firmware_type;
        EXPECT_GT(moves_in_e_mode(gcode, row.firmware_type == 1), 10000) << row.firmware_type;
        fs::remove(out("modes.gcode"));
    }
    ASSERT_TRUE(write_file_bytes(printer.string(), printer_text));
}

// What a printer file loses to a zero byte, a value that starts with a blank or a tab and a key with a
// blank before "=" is said on standard error; megabytes of blank lines are read in time.
TEST_F(UnattendedRun, ProfileTextsThatReadOtherwiseThanWrittenAreSaid) {
    const fs::path printer = settings() / "_printers" / "Generic 200mm Printer.ini";
    const fs::path material = settings() / "_materials" / "PLA 1.75mm.ini";
    const std::string printer_text = read_file_bytes(printer.string());
    const std::string material_text = read_file_bytes(material.string());

    std::string cut = printer_text;
    cut[40] = '\0';
    ASSERT_TRUE(write_file_bytes(printer.string(), cut));
    RunResult r = run({"-o", out("said.gcode"), cube()});
    EXPECT_TRUE(has(r.err, "Generic 200mm Printer.ini'")) << r.err;
    EXPECT_TRUE(has(r.err, "a zero byte ends the text; the rest of that line and ")) << r.err;
    EXPECT_TRUE(has(r.err, " settings: co_3D_back, printer_ID_string, ")) << r.err;
    EXPECT_TRUE(has(r.err, ", and 91 more)")) << r.err;
    ASSERT_TRUE(write_file_bytes(printer.string(), printer_text));

    std::string blanks = with_setting(material_text, "temperature_C", " 205");
    blanks = with_setting(blanks, "bed_C", "\t60");
    blanks = with_setting(blanks, "keep_warm_C", "170");
    const size_t keep_warm = blanks.find("keep_warm_C=");
    blanks.replace(keep_warm, 12, "keep_warm_C =");
    ASSERT_TRUE(write_file_bytes(material.string(), "\xEF\xBB\xBF" + blanks));
    r = run({"-o", out("said.gcode"), cube()});
    // The printing temperature reads as 0, which no extruder prints at.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err,
                    "temperature_C = \" 205\" starts with a blank, so it is no number; a slice that prints "
                    "with it is refused."))
        << r.err;
    EXPECT_TRUE(has(r.err, "temperature_C = \" 205\" (an extruder that prints takes 100 to 600)")) << r.err;
    EXPECT_TRUE(has(r.err, "bed_C = \"<TAB>60\" starts with a blank, so it is no number; 0 is used."))
        << r.err;
    EXPECT_TRUE(has(r.err, "the key \"keep_warm_C \" is unknown")) << r.err;
    ASSERT_TRUE(write_file_bytes(material.string(), material_text));

    // 32 MB of blank CR LF lines after the printer's settings: read in a moment, not in hours.
    std::string padded = printer_text;
    padded.reserve(printer_text.size() + (32u << 20));
    for (int i = 0; i < (16 << 20); ++i) padded += "\r\n";
    ASSERT_TRUE(write_file_bytes(printer.string(), padded));
    r = run({"-o", out("said.gcode"), cube()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out("said.gcode")));
    ASSERT_TRUE(write_file_bytes(printer.string(), printer_text));
}

// A model placed from the command line is drawn moved by the bed's centring shift ("Place X"), and the
// G-code moves it the same way.
TEST_F(UnattendedRun, PlacedModelsTakeTheCentringShiftTheViewDraws) {
    const fs::path prefs = home.path() / ".fltk" / kPreferenceVendor / "Plyvander.prefs";
    std::map<double, double> first_x;
    for (const double place_x : {0.0, 1.0}) {
        {
            PreferenceStore store(prefs.string());
            store.set_real("selections", "place_x", place_x);
            store.set_text("key", "app_UUID", "0123456789ABCDEF-0123");
            ASSERT_TRUE(store.save());
        }
        const RunResult r = run({"-xyr", "-50", "0", "0", "-o", out("shifted.gcode"), cube()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto points = extruding_points(read_file_bytes(out("shifted.gcode")));
        ASSERT_FALSE(points.empty());
        double lowest = 1e9;
        for (const auto& point : points) lowest = std::min(lowest, point.first);
        first_x[place_x] = lowest;
    }
    fs::remove_all(home.path() / ".fltk");
    // The layout (the placed cube and its skirt, symmetric about the centre) leaves room to the right.
    EXPECT_GT(first_x[1.0], first_x[0.0] + 10) << first_x[0.0] << " " << first_x[1.0];
}

// What is not a regular file is refused at once, never opened to wait on: a named pipe given as the model
// ends the run with 2; one where the preferences, a profile or the settings lock file would be is said and
// passed over, as are a link from the preferences to an endless device and files larger than any real one.
TEST_F(UnattendedRun, WhatIsNotARegularFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo(out("pipe.stl").c_str(), 0600), 0);
    const RunResult model = run({"-o", out("pipe.gcode"), out("pipe.stl")});
    EXPECT_EQ(model.status, 2) << model.err;
    EXPECT_TRUE(has(model.err, "Could not open the model file '" + out("pipe.stl") +
                                   "': it is a named pipe, not a regular file"))
        << model.err;
    EXPECT_FALSE(fs::exists(out("pipe.gcode")));

    const fs::path style_pipe = settings() / "_styles" / "pipe.ini";
    const fs::path huge_support = settings() / "_supports" / "huge.ini";
    ASSERT_EQ(mkfifo(style_pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((settings() / "_restrict.ini").c_str(), 0600), 0);
    ASSERT_TRUE(write_file_bytes(huge_support.string(), "[huge]\r\n"));
    fs::resize_file(huge_support, (std::uintmax_t{64} << 20) + 1);  // sparse: nothing of it is written
    before = snapshot_of(settings());
    const fs::path prefs = home.path() / ".fltk" / kPreferenceVendor / "Plyvander.prefs";
    fs::create_directories(prefs.parent_path());
    const struct {
        const char* what;
        std::function<void()> make;
        const char* said;
    } rows[] = {
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(prefs.c_str(), 0600), 0); },
         "it is a named pipe, not a regular file"},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", prefs); },
         "it is a character device, not a regular file"},
        {"a file larger than any preferences",
         [&] {
             ASSERT_TRUE(write_file_bytes(prefs.string(), "[selections]\n"));
             fs::resize_file(prefs, (std::uintmax_t{4} << 20) + 1);
         },
         "it holds more than 4 MB, more than any such file"},
    };
    for (const auto& row : rows) {
        row.make();
        const fs::file_type type = fs::symlink_status(prefs).type();
        const RunResult r = run({"-o", out("cube.gcode"), cube()});
        EXPECT_EQ(r.status, 0) << row.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "The preferences file '" + prefs.string() + "' is not read: " + row.said))
            << r.err;
        EXPECT_TRUE(has(r.err, "'" + (settings() / "_styles").string() +
                                   "/pipe.ini' is not read: it is a named pipe, not a regular file"))
            << r.err;
        EXPECT_TRUE(has(r.err, "/huge.ini' is not read: it holds more than 64 MB, more than any such file"))
            << r.err;
        EXPECT_TRUE(has(r.err, "_restrict.ini' was not used: it is not a regular file")) << r.err;
        EXPECT_TRUE(has(read_file_bytes(out("cube.gcode")), "; Total estimated (pre-cool) minutes: "));
        EXPECT_EQ(fs::symlink_status(prefs).type(), type) << row.what;
        fs::remove(prefs);
        fs::remove(out("cube.gcode"));
    }
    fs::remove_all(home.path() / ".fltk");
}

// A stop signal ends the run with 3 whatever it waits on: one sent as the program starts (held back by the
// system until the program's first instruction takes it), and one while the post-process command runs,
// which ends that command's whole process group. The G-code was written whole before the command ran,
// and stays.
TEST_F(UnattendedRun, StopSignalsEndTheRunWhateverItWaitsOn) {
    const std::vector<std::string> args = {"-inidir", settings().string(), "-hidegui",
                                           "-o",      out("cube.gcode"),   cube()};
    for (const int signal : {SIGINT, SIGTERM}) {
        SignalPlan plan;
        plan.delay_ms = 0;
        plan.signals = {signal};
        plan.blocked_at_start = true;
        const RunResult r = run_program_process(args, environment(), {}, plan);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(has(r.err, signal == SIGINT ? "Canceled by SIGINT." : "Canceled by SIGTERM.")) << r.err;
        EXPECT_FALSE(fs::exists(out("cube.gcode")));
    }

    const fs::path printer = settings() / "_printers" / "Generic 200mm Printer.ini";
    std::string text = read_file_bytes(printer.string());
    const size_t at = text.find("\npost_process=");
    ASSERT_NE(at, std::string::npos);
    const std::string pid_file = out("command.pid");
    text.insert(at + 14,
                hex_encode_text("echo $$ > '" + pid_file + "'; echo post-process started; exec sleep 600"));
    ASSERT_TRUE(write_file_bytes(printer.string(), text));
    before = snapshot_of(settings());
    SignalPlan plan;
    plan.signals = {SIGTERM};
    const RunResult r = run_program_process(
        args, environment(), [](const std::string& line) { return line == "post-process started"; }, plan);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "Canceled by SIGTERM.")) << r.err;
    EXPECT_TRUE(has(read_file_bytes(out("cube.gcode")), "; Total estimated (pre-cool) minutes: "));
    EXPECT_TRUE(replacement_files_in(work.path()).empty());
    // The command's shell (which became `sleep`) goes, or is left only as a process nobody has reaped: the
    // signal the run sent it is taken when the system next runs it, which on a busy machine may come after
    // the run has ended, so the state is looked at until it comes (a minute at the most).
    const std::string pid = read_file_bytes(pid_file).substr(0, read_file_bytes(pid_file).find('\n'));
    ASSERT_FALSE(pid.empty());
    const auto ended = [&pid](std::string& stat) {
        stat = read_file_bytes("/proc/" + pid + "/stat");
        const size_t state = stat.rfind(") ");
        return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
    };
    std::string stat;
    for (int look = 0; look < 6000 && !ended(stat); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended(stat)) << stat;
}

// The line with which a run started with PLYVANDER_TEST_HOLD_SAVE says that its save is held, its
// temporary file begun, until a signal comes.
constexpr const char* kSaveHeldLine = "Status: Saving, held until a signal comes";

// Every signal whose default action would end the process ends the run as SIGTERM does, also in the
// middle of the save: status 3, "Save canceled.", no temporary file left, the older file under the output
// name as it was. The save is held at a known moment (its temporary file is there when the signal is
// sent) so that every row signals the save itself.
TEST_F(UnattendedRun, EverySignalThatWouldEndTheRunCancelsTheSave) {
    const std::vector<std::string> args = {"-inidir", settings().string(), "-hidegui",
                                           "-o",      out("cube.gcode"),   cube()};
    std::map<std::string, std::string> env = environment();
    env["PLYVANDER_TEST_HOLD_SAVE"] = "1";
    const int signals[] = {SIGHUP,    SIGINT, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,  SIGTERM,      SIGPROF,
                           SIGVTALRM, SIGIO,  SIGPWR,  SIGSTKFLT, SIGXCPU, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
    for (const int signal : signals) {
        ASSERT_TRUE(write_file_bytes(out("cube.gcode"), "older"));
        bool temporary_seen = false;
        SignalPlan plan;
        plan.signals = {signal};
        const RunResult r = run_program_process(
            args, env,
            [&](const std::string& line) {
                if (line != kSaveHeldLine) return false;
                temporary_seen = !replacement_files_in(work.path()).empty();
                return true;
            },
            plan);
        EXPECT_TRUE(temporary_seen) << strsignal(signal);
        EXPECT_EQ(r.status, 3) << strsignal(signal) << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "Save canceled.")) << strsignal(signal) << "\n" << r.err;
        EXPECT_EQ(read_file_bytes(out("cube.gcode")), "older") << strsignal(signal);
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << strsignal(signal);
    }
}

// A fault keeps its meaning: the run ends by the signal (an abort, a crash are never told as a cancel),
// but the temporary file of the save goes first and the older file stays. (Under the address sanitizer
// its own report ends the run for the faults it watches.)
TEST_F(UnattendedRun, AFaultEndsTheRunByItsSignalAndLeavesNoTemporaryFile) {
    const std::vector<std::string> args = {"-inidir", settings().string(), "-hidegui",
                                           "-o",      out("cube.gcode"),   cube()};
    std::map<std::string, std::string> env = environment();
    env["PLYVANDER_TEST_HOLD_SAVE"] = "1";
    const std::vector<std::string> no_core_file = {"/bin/sh", "-c", "ulimit -c 0 && exec \"$0\" \"$@\""};
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        ASSERT_TRUE(write_file_bytes(out("cube.gcode"), "older"));
        SignalPlan plan;
        plan.signals = {signal};
        const RunResult r = run_program_process(
            args, env, [](const std::string& line) { return line == kSaveHeldLine; }, plan, no_core_file);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE(r.status != 0 && r.status != 3) << strsignal(signal) << "\n" << r.err;
#else
        EXPECT_EQ(r.status, 128 + signal) << strsignal(signal) << "\n" << r.err;
#endif
        EXPECT_EQ(read_file_bytes(out("cube.gcode")), "older") << strsignal(signal);
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << strsignal(signal);
    }
}

// Before the slice, a stop signal ends the run at once and says which one it was; a signal the run was
// started ignoring (as `nohup` starts it for SIGHUP) stays ignored.
TEST_F(UnattendedRun, AStopSignalBeforeTheSliceIsNamed) {
    const std::string sphere = out("big.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(90, 350)));
    const std::vector<std::string> args = {"-inidir", settings().string(), "-hidegui",
                                           "-o",      out("big.gcode"),    sphere};
    const auto loading = [](const std::string& line) { return line.rfind("Status: Loading '", 0) == 0; };
    const struct {
        int signal;
        const char* said;
    } rows[] = {
        {SIGHUP, "Canceled by SIGHUP."},     {SIGQUIT, "Canceled by SIGQUIT."},
        {SIGUSR2, "Canceled by SIGUSR2."},   {SIGALRM, "Canceled by SIGALRM."},
        {SIGRTMIN, "Canceled by SIGRTMIN."}, {SIGRTMIN + 3, "Canceled by SIGRTMIN+3."},
    };
    for (const auto& row : rows) {
        SignalPlan plan;
        plan.signals = {row.signal};
        const RunResult r = run_program_process(args, environment(), loading, plan);
        EXPECT_EQ(r.status, 3) << row.said << "\n" << r.err;
        EXPECT_TRUE(has(r.err, row.said)) << r.err;
        EXPECT_FALSE(fs::exists(out("big.gcode")));
    }
    SignalPlan plan;
    plan.signals = {SIGHUP, SIGTERM};
    const RunResult r = run_program_process(args, environment(), loading, plan,
                                            {"/bin/sh", "-c", "trap '' HUP && exec \"$0\" \"$@\""});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "Canceled by SIGTERM.")) << r.err;
    EXPECT_FALSE(has(r.err, "SIGHUP")) << r.err;
}

// A reader of the status lines that goes away, or a standard stream that is closed, never ends the run:
// the status lines stop, the G-code is written whole, and the status tells how the run went.
TEST_F(UnattendedRun, StreamsThatGoAwayNeverEndTheRun) {
    const std::vector<std::string> good = {"-inidir", settings().string(), "-hidegui",
                                           "-o",      out("cube.gcode"),   cube()};
    const std::vector<std::string> failing = {"-inidir", settings().string(),       "-hidegui",
                                              "-o",      out("missing/cube.gcode"), cube()};
    const struct {
        const char* what;
        const std::vector<std::string>& args;
        StreamPlan streams;
        std::vector<std::string> launcher;
        int status;
    } rows[] = {
        {"standard output's reader gone", good, {StreamMode::reader_gone, StreamMode::collected}, {}, 0},
        {"standard output read for one line",
         good,
         {StreamMode::collected, StreamMode::collected},
         {"/bin/bash", "-c", "set -o pipefail; \"$0\" \"$@\" | head -1 > /dev/null"},
         0},
        {"standard output closed", good, {StreamMode::closed, StreamMode::collected}, {}, 0},
        {"standard error's reader gone", failing, {StreamMode::collected, StreamMode::reader_gone}, {}, 1},
        {"standard error closed", failing, {StreamMode::collected, StreamMode::closed}, {}, 1},
        {"both readers gone", good, {StreamMode::reader_gone, StreamMode::reader_gone}, {}, 0},
        {"both closed", failing, {StreamMode::closed, StreamMode::closed}, {}, 1},
    };
    for (const auto& row : rows) {
        const RunResult r = run_program_process(row.args, environment(), {}, {}, row.launcher, row.streams);
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        EXPECT_TRUE(replacement_files_in(work.path()).empty()) << row.what;
        if (row.status != 0) {
            EXPECT_FALSE(fs::exists(out("cube.gcode"))) << row.what;
            continue;
        }
        const std::string gcode = read_file_bytes(out("cube.gcode"));
        EXPECT_TRUE(has(gcode, "; Total estimated (pre-cool) minutes: ")) << row.what;
        EXPECT_FALSE(has(gcode, "Status: ")) << row.what;
        fs::remove(out("cube.gcode"));
    }
}

// The settings lock file is read, never removed: an unattended run writes nothing into the settings
// folder, also when the file holds only a line break (which sets no lock) or a password.
TEST_F(UnattendedRun, TheSettingsLockFileStays) {
    for (const char* text : {"\n", "\r\n", "pw\r\n"}) {
        ASSERT_TRUE(write_file_bytes((settings() / "_restrict.ini").string(), text));
        before = snapshot_of(settings());
        const RunResult r = run({"-o", out("cube.gcode"), cube()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file_bytes((settings() / "_restrict.ini").string()), text);
        EXPECT_FALSE(has(r.err, "_restrict.ini")) << r.err;
    }
}

// Memory that runs out (the address space held to 25 MB: the program starts in about 20 MB, a slice of the
// cube needs some 31 MB whatever the core count) ends the run with 1 and says so; an earlier file under the
// output name stays as it was.
TEST_F(UnattendedRun, MemoryRunningOutEndsWithOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    ASSERT_TRUE(write_file_bytes(out("cube.gcode"), "older"));
    const RunResult r = run_program_process(
        {"-inidir", settings().string(), "-hidegui", "-o", out("cube.gcode"), cube()}, environment(), {}, {},
        {"/bin/sh", "-c", "ulimit -v 25000 && exec \"$0\" \"$@\""});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "Memory ran out")) << r.err;
    EXPECT_EQ(read_file_bytes(out("cube.gcode")), "older");
    EXPECT_TRUE(replacement_files_in(work.path()).empty());
}

// Under a limit of the address space or of private memory, the slice runs on as many workers as fit, so a
// model that slices under one limit slices under every larger one, on all the cores there are: the cube
// needs some 31 MB of address space and 12 MB of private memory on one worker. (With a heap pool and an
// 8 MB stack for each thread it once needed 56 MB on two cores and 160 MB on eight.)
TEST_F(UnattendedRun, SlicesUnderEveryLimitAboveTheOneWorkerNeeds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limits leave";
#endif
    const struct {
        const char* limit;
        std::vector<int> megabytes;
    } rows[] = {
        {"-v", {40, 48, 64, 96, 128, 192, 256}},
        {"-d", {20, 32, 48, 64, 96, 128, 192}},
    };
    for (const auto& row : rows) {
        for (const int megabytes : row.megabytes) {
            const std::string what =
                std::string("ulimit ") + row.limit + " " + std::to_string(megabytes) + " MB";
            const std::string shell = std::string("ulimit ") + row.limit + " " +
                                      std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"";
            const RunResult r = run_program_process(
                {"-inidir", settings().string(), "-hidegui", "-o", out("cube.gcode"), cube()}, environment(),
                {}, {}, {"/bin/sh", "-c", shell});
            EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
            EXPECT_TRUE(fs::exists(out("cube.gcode"))) << what;
            fs::remove(out("cube.gcode"));
        }
    }
}

// When the system starts fewer threads than the run asks for (a process limit, as `ulimit -u` or a
// container's pids limit gives), the run goes on with those that started, down to the calling thread
// alone: the same G-code as with every thread, exit 0, and the system's reason said once, not as memory
// running out.
TEST_F(UnattendedRun, ThreadsThatCannotStartLeaveTheGcodeAsItIs) {
    const auto without_save_time = [](std::string gcode) {
        const size_t at = gcode.find("; Saved: ");
        if (at != std::string::npos) gcode.erase(at, gcode.find('\n', at) - at);
        return gcode;
    };
    const RunResult all = run({"-o", out("cube.gcode"), cube()});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::string expected = without_save_time(read_file_bytes(out("cube.gcode")));
    for (const char* starts : {"0", "2"}) {
        fs::remove(out("cube.gcode"));
        std::map<std::string, std::string> env = environment();
        env["PLYVANDER_TEST_THREAD_STARTS"] = starts;
        const RunResult r = run_program_process(
            {"-inidir", settings().string(), "-hidegui", "-o", out("cube.gcode"), cube()}, env);
        EXPECT_EQ(r.status, 0) << starts << "\n" << r.err;
        EXPECT_TRUE(without_save_time(read_file_bytes(out("cube.gcode"))) == expected) << starts;
        const std::string reason = "thread could not be started: Resource temporarily unavailable";
        const size_t said = r.err.find(reason);
        EXPECT_NE(said, std::string::npos) << starts << "\n" << r.err;
        EXPECT_EQ(r.err.find(reason, said + 1), std::string::npos) << starts << ": said twice\n" << r.err;
        EXPECT_FALSE(has(r.err, "Memory ran out")) << starts << "\n" << r.err;
    }
}
