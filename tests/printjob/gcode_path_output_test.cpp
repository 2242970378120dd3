/*
 * Writes one extruder block of tool paths to a temporary file with write_extruder_block_paths and
 * reads the G-code text back to check it. The PathOutputTest fixture resets the printer,
 * materials, settings and write state in SetUp. write_block then fills the extruder states from
 * the current printer and materials, writes at layer 1 and 0.5 mm, keeps the block time the writer
 * returns, and hands back the whole file. Tests that loop over firmware types or keys call SetUp
 * again, so each pass starts from a fresh file and fresh profiles; e_of_output turns the written E
 * words back into one filament total.
 */
#include "printjob/gcode_path_output.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "printjob/gcode_format.h"
#include "printjob/motion_model.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"
#include "support/gcode_motion_reader.h"

namespace {

constexpr float kPi = 3.14159265f;

// Flushes first so buffered writes reach the file, then rewinds so the text is read from byte 0
// rather than from the write position. It reads 4096-byte chunks until fread returns 0.
std::string read_all(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    return out;
}

// Points are flat x, y pairs, so {0, 0, 20, 0} is one 20 mm segment; sort_key is the same for
// every path.
ToolPath make_path(int type, std::vector<float> points, float thickness) {
    ToolPath path;
    path.type = type;
    path.points = std::move(points);
    path.thickness = thickness;
    path.sort_key = 1.0f;
    return path;
}

// One extruder block of a new file, written to a temporary file.
class PathOutputTest : public ::testing::Test {
  protected:
    // Closes the file of any earlier SetUp, because several tests call SetUp again mid-test and
    // TearDown only closes the last file. The extrusion width of 0.5 mm is also the width the
    // expected-E test multiplies by.
    void SetUp() override {
        if (file) std::fclose(file);
        printer = PrinterProfile();
        state = GcodeWriteState();
        materials.assign(4, MaterialProfile());
        settings.extrusion_width = 0.5f;
        settings.num_ISOs = 2;
        settings.stacked_infill_layers = 1;
        settings.raft_style = 0;
        file = std::tmpfile();
    }
    void TearDown() override {
        if (file) std::fclose(file);
        file = nullptr;
    }

    // Filling the extruder states here, not in SetUp, lets them pick up changes a test makes to
    // printer or materials after SetUp. GcodeOutput writes comments only when add_comments is
    // non-zero. The returned text is the whole file, not just this block.
    std::string write_block(const PathList& paths) {
        fill_extruder_states(extruders, printer, materials);
        state.layer_index = 1;
        state.layer_z_mm = 0.5f;
        const std::vector<int> order = {0};
        ExtruderBlockInput input{paths,   order,     0,         true,    0.25f, 0,       0.0f,     "",  {},
                                 nullptr, materials, extruders, printer, style, support, settings, 0.5f};
        GcodeOutput output(file, printer.add_comments != 0);
        block_time_s = write_extruder_block_paths(output, state, input);
        return read_all(file);
    }

    PrinterProfile printer;
    std::vector<MaterialProfile> materials;
    StyleProfile style;
    SupportProfile support;
    SliceSettings settings;
    std::array<ExtruderState, 4> extruders;
    GcodeWriteState state;
    std::FILE* file = nullptr;
    float block_time_s = 0;
};

// As polyline lengths the perimeter is 80 mm, the solid zigzag 16 + 1 + 16 + 1 + 16 = 50 mm and
// the loop 4 × 18 = 72 mm, 202 mm in all.
PathList sample_paths(float thickness) {
    PathList paths;
    paths.push_back(make_path(PathType::Perimeter, {0, 0, 20, 0, 20, 20, 0, 20, 0, 0}, thickness));
    paths.push_back(make_path(PathType::Solid, {2, 2, 18, 2, 18, 3, 2, 3, 2, 4, 18, 4}, thickness));
    paths.push_back(make_path(PathType::Loop, {1, 1, 19, 1, 19, 19, 1, 19, 1, 1}, thickness));
    return paths;
}

// Sum of the numbers after the axis letter of every G1 line (relative E) or the last one (absolute E).
double e_of_output(const std::string& gcode, int firmware) {
    std::istringstream lines(gcode);
    std::string line;
    double sum = 0, last = 0;
    while (std::getline(lines, line)) {
        // Only lines that start with "G1 " count, so other commands that carry an E word are not
        // summed.
        if (line.rfind("G1 ", 0) != 0) continue;
        const size_t e = line.find(" E");
        if (e == std::string::npos) continue;
        // strtod reads the signed number after " E", so a retraction such as "E-1" lowers the sum.
        const double value = std::strtod(line.c_str() + e + 2, nullptr);
        sum += value;
        last = value;
    }
    // Relative E, firmware 1, gives the sum of the deltas. Absolute E gives the last value, the
    // running total. For example, E words 1, 2, 3 give 6 relative and 3 absolute.
    return firmware == 1 ? sum : last;
}

}  // namespace

// Destring length 0 leaves no retract or prime moves in the total. The 202 mm of paths at 0.5 ×
// 0.25 mm make 25.25 mm³ of plastic. The written E and the state's e_written must both match
// within 0.5% after gain 0.95 and tweak 1.1.
TEST_F(PathOutputTest, ExtrusionEqualsTheFilamentVolumeOfThePaths) {
    for (int firmware : {1, 2, 3}) {
        SetUp();
        printer.firmware_type = firmware;
        materials[0].destring_length = 0;
        materials[0].flowrate_tweak = 1.1f;
        printer.ext_gain_1 = 0.95f;
        const float thickness = 0.25f;
        const PathList paths = sample_paths(thickness);
        const std::string gcode = write_block(paths);

        // Filament volume: length x width x thickness over the filament cross-section, times gain and tweak.
        double plastic_mm3 = 0;
        for (const ToolPath& path : paths)
            plastic_mm3 += double(path.length()) * settings.extrusion_width * thickness;
        const double radius = materials[0].fiber_dia_mm / 2;
        const double expected_e = plastic_mm3 / (kPi * radius * radius) * 0.95 * 1.1;
        const double written = e_of_output(gcode, firmware);
        EXPECT_NEAR(written, expected_e, 0.005 * expected_e) << "firmware " << firmware;
        EXPECT_NEAR(state.e_written[0], expected_e, 0.005 * expected_e) << "firmware " << firmware;
    }
}

// Minimum layer time 0 keeps slowing out, so the block time must equal estimate_layer_time for the
// same paths and context.
TEST_F(PathOutputTest, BlockTimeIsTheMotionModelEstimate) {
    materials[0].min_layer_time_s = 0;
    const PathList paths = sample_paths(0.25f);
    write_block(paths);
    const MotionContext context{printer, style, support, settings, extruders[0], 0.5f, 0, 0};
    double volume = 0;
    LayerTimeOptions options;
    EXPECT_FLOAT_EQ(block_time_s, estimate_layer_time(paths, context, 1, volume, options));
    EXPECT_GT(block_time_s, 0.0f);
}

// A 60 s minimum stretches this short block to about 60 s, within 6 s. The output then carries the
// slowing comment and the fan switch to its Cool value.
TEST_F(PathOutputTest, SlowsShortLayersToTheMinimumTime) {
    materials[0].min_layer_time_s = 60;
    const std::string gcode = write_block(sample_paths(0.25f));
    EXPECT_NE(gcode.find("Slowing ("), std::string::npos);
    EXPECT_NEAR(block_time_s, 60.0f, 6.0f);
    EXPECT_NE(gcode.find("; Fan set to Cool value"), std::string::npos);
}

// SetUp between the two writes gives the second block the same starting state. Dropping comments
// must remove every ';' but keep the same number of "G1 " moves.
TEST_F(PathOutputTest, CommentsOffLeavesNoCommentButEveryMove) {
    const auto count_moves = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("G1 "); at != std::string::npos; at = text.find("G1 ", at + 1)) ++count;
        return count;
    };
    printer.add_comments = 1;
    const std::string with_comments = write_block(sample_paths(0.25f));
    SetUp();
    printer.add_comments = 0;
    const std::string without = write_block(sample_paths(0.25f));
    EXPECT_EQ(without.find(';'), std::string::npos);
    EXPECT_NE(with_comments.find(';'), std::string::npos);
    EXPECT_GT(count_moves(without), 10u);
    EXPECT_EQ(count_moves(without), count_moves(with_comments));
}

// Firmware 0 drives the extruder by speed, so no G1 has an E word. The three printing paths and
// the inserted travel give 4 M227/M228 lines, 3 deciRPM comments and 3 M101 lines. The lines are
// compared with a trailing "\r" because getline splits CRLF at the "\n" only.
TEST_F(PathOutputTest, ExtruderSpeedDialectMarksEveryPath) {
    printer.firmware_type = 0;
    PathList paths = sample_paths(0.25f);
    paths.insert(paths.begin() + 1, make_path(PathType::Travel, {20, 0, 2, 2}, 0.25f));
    const std::string gcode = write_block(paths);
    size_t auto_destring = 0, deci_rpm = 0, on = 0, e_axis = 0;
    std::istringstream lines(gcode);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("M227", 0) == 0 || line.rfind("M228", 0) == 0) ++auto_destring;
        if (line == "; extruder deciRPM\r") ++deci_rpm;
        if (line.rfind("G1", 0) == 0 && line.find(" E") != std::string::npos) ++e_axis;
        if (line == "M101\r") ++on;
    }
    EXPECT_EQ(auto_destring, 4u);
    EXPECT_EQ(deci_rpm, 3u);
    EXPECT_EQ(on, 3u);
    EXPECT_EQ(e_axis, 0u);
}

// With fan_pwm set, the percentage is scaled to 0–255 and rounded: 100 gives 255, 50 gives 127.5 →
// 128, and 1 gives 2.55 → 3. Each value gets its own file, closed after reading.
TEST_F(PathOutputTest, FanPwmValues) {
    printer.fan_pwm = 1;
    for (int percent : {100, 50, 1}) {
        std::FILE* out = std::tmpfile();
        GcodeOutput output(out);
        write_fan_command(output, state, printer, percent);
        const std::string text = read_all(out);
        std::fclose(out);
        const char* expected = percent == 100 ? " S255\r\n" : percent == 50 ? " S128\r\n" : " S3\r\n";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        EXPECT_NE(text.find("; fan %*255"), std::string::npos);
    }
}

// Firmware 1 writes relative E, so the retraction appears as a plain "G1 E-1 F1200". The two jump
// paths in a row must give one suck, with two primes over the block.
TEST_F(PathOutputTest, DestringPrimesOnceAndJumpsSuckOnce) {
    printer.firmware_type = 1;
    PathList paths = sample_paths(0.25f);
    // Two jump paths in a row between printing paths retract only once.
    paths.insert(paths.begin() + 1, make_path(PathType::DestringWipeJump, {0, 0, 1, 1}, 0.25f));
    paths.insert(paths.begin() + 2, make_path(PathType::DestringWipeJump, {1, 1, 2, 2}, 0.25f));
    const std::string gcode = write_block(paths);
    const auto count = [&](const char* what) {
        size_t c = 0;
        for (size_t at = gcode.find(what); at != std::string::npos; at = gcode.find(what, at + 1)) ++c;
        return c;
    };
    EXPECT_EQ(count("'Destring Prime'"), 2u);
    EXPECT_EQ(count("'Destring Suck'"), 1u);
    EXPECT_NE(gcode.find("G1 E-1 F1200\r\n"), std::string::npos) << gcode;
}

// In a German locale, printf-style formatting would write decimal commas. The test skips when
// neither spelling of that locale exists and restores "C" before the regex runs, so any
// "digit,digit" in the output shows that the writer's numbers followed the locale.
TEST_F(PathOutputTest, NumbersStayCLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german) german = std::setlocale(LC_ALL, "de_DE.utf8");
    if (!german) GTEST_SKIP() << "no German locale on this machine";
    const std::string gcode = write_block(sample_paths(0.25f));
    std::setlocale(LC_ALL, "C");
    const std::regex decimal_comma("[0-9],[0-9]");
    EXPECT_FALSE(std::regex_search(gcode, decimal_comma));
}

// The printer's minimum segment length holds for the moves as written: with it at 0 no move pushes
// filament on the spot (two points the written decimals put in one place), above 0 no extruding move is
// shorter; the path keeps its two ends and extrudes what it did with every key.
TEST_F(PathOutputTest, MovesAreWrittenNoShorterThanTheMinimumSegment) {
    // A corner with a dent, a nick the decimals hide, a short step and an end that repeats the point
    // before it.
    const std::vector<float> points = {0,  0,     5,  0,        5.0003f,  0,      5.03f,
                                       0,  10,    0,  10.0004f, 0.0003f,  10.03f, 0.02f,
                                       10, 4.99f, 10, 5,        10.0002f, 5.0001f};
    // e_with_no_key holds the E of the first key, 0, as the reference. The -1 only marks that no
    // run has set it yet.
    for (const int firmware : {1, 2}) {
        double e_with_no_key = -1;
        for (const float key_mm : {0.0f, 0.05f, 0.2f}) {
            SCOPED_TRACE(testing::Message() << "firmware " << firmware << ", minimum segment " << key_mm);
            SetUp();
            printer.firmware_type = firmware;
            printer.min_seg_len_mm = key_mm;
            materials[0].destring_length = 0;
            const std::string gcode = write_block({make_path(PathType::Solid, points, 0.25f)});
            // Firmware 1 output is prefixed with M83 so the motion reader takes its E words as
            // relative.
            const GcodeMotion motion = read_gcode_motion_text((firmware == 1 ? "M83\r\n" : "") + gcode);
            ASSERT_EQ(motion.written_paths.size(), 1u);
            EXPECT_EQ(motion.written_paths[0].start_x_mm, 0.0);
            EXPECT_EQ(motion.written_paths[0].start_y_mm, 0.0);
            EXPECT_NE(gcode.rfind("G1 X10 Y5 E"), std::string::npos) << gcode;  // the end, as written
            ASSERT_GT(motion.extruding_moves.size(), 2u);
            for (const GcodeExtrudingMove& move : motion.extruding_moves) {
                EXPECT_GT(move.xy_mm, 0.0) << "line " << move.line;
                // With key 0 the check only demands moves longer than zero, since move.xy_mm must
                // already be positive. The 1e-9 lets a move exactly at the key pass despite
                // rounding.
                EXPECT_GE(move.xy_mm, key_mm - 1e-9) << "line " << move.line;
            }
            const double e = e_of_output(gcode, firmware);
            if (e_with_no_key < 0) e_with_no_key = e;
            EXPECT_NEAR(e, e_with_no_key, 2e-5);
        }
    }
}
