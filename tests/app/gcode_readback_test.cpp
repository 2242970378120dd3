// The good unattended run's G-code read back by a small reader of this test (not the writer's code): the
// layers rise within the style's thicknesses up to the cube's top, every extruding move lies on the bed
// and within the cube's footprint grown by the skirt, E falls only at resets and in retract/restore pairs,
// the extruded volume fits the cube, PLA is heated before the first extrusion, the settings blocks read
// back as the sample profiles, a comma-decimal locale changes nothing, and the written feeds take the time
// the program announces, with the extrusion at the speeds its path comments announce. The G-code's settings,
// loaded as a project, bring four imported profiles that are never saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/sample_settings.h"
#include "printjob/gcode_format.h"
#include "profiles/settings_blocks.h"
#include "profiles/slice_settings.h"
#include "program_process.h"
#include "support/gcode_motion_reader.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples";
constexpr double kCubeSide_mm = 20.0;

// Runs the program without a display, HOME and LC_ALL set; returns the exit status.
int run_quietly(const std::vector<std::string>& args, const std::string& home, const std::string& locale) {
    return run_program_process(args, {{"HOME", home}, {"LC_ALL", locale}}).status;
}

// ---- The reader ----

struct GcodeRead {
    std::vector<double> layer_z;                    // Z of each layer with extrusion, in file order
    std::vector<std::array<double, 3>> extrusions;  // x, y, z of both ends of every extruding move
    double extruded_e = 0;                          // E that went into the part (restores left out)
    int extrusions_while_retracted = 0;             // extruding moves with filament still drawn back
    int unpaired_falls = 0;                         // E falls while filament was already drawn back
    double first_temperature_C = -1;                // the first M104/M109 S value before extruding
    bool relative_e = false;
    int lines = 0;
};

GcodeRead read_gcode(const std::string& text) {
    GcodeRead read;
    std::istringstream lines(text);
    std::string raw;
    double x = 0, y = 0, z = 0, e = 0, retracted = 0;
    while (std::getline(lines, raw)) {
        ++read.lines;
        std::string line = raw.substr(0, raw.find(';'));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        const std::string command = line.substr(0, line.find(' '));
        double value = 0;
        if (command == "M83") read.relative_e = true;
        if (command == "M82") read.relative_e = false;
        if ((command == "M104" || command == "M109") && read.first_temperature_C < 0 &&
            read.extrusions.empty() && gcode_word(line, 'S', value))
            read.first_temperature_C = value;
        if (command == "G92" && gcode_word(line, 'E', value)) e = value;
        if (command != "G1" && command != "G0") continue;
        double nx = x, ny = y, nz = z, ne = e;
        gcode_word(line, 'X', nx);
        gcode_word(line, 'Y', ny);
        gcode_word(line, 'Z', nz);
        const bool has_e = gcode_word(line, 'E', ne);
        if (has_e && read.relative_e) ne = e + ne;
        double delta = has_e ? ne - e : 0;
        if (delta < 0) {
            if (retracted > 1e-3) ++read.unpaired_falls;
            retracted += -delta;
        } else if (delta > 0 && retracted > 0) {
            const double restore = std::min(delta, retracted);
            retracted -= restore;
            delta -= restore;
        }
        const bool moves = nx != x || ny != y;
        if (delta > 1e-6 && moves) {
            if (retracted > 1e-3) ++read.extrusions_while_retracted;
            read.extruded_e += delta;
            if (read.layer_z.empty() || nz != read.layer_z.back()) read.layer_z.push_back(nz);
            read.extrusions.push_back({x, y, nz});
            read.extrusions.push_back({nx, ny, nz});
        }
        x = nx;
        y = ny;
        z = nz;
        e = ne;
    }
    // The filament drawn back at the very end stays so: nothing is extruded after it.
    return read;
}

// ---- The sample profiles as the program slices with them ----

struct Samples {
    SampleProfiles profiles = sample_profiles();
    SliceSettings settings;
    Samples() {
        SliceSettingsControls controls;
        settings = make_slice_settings(profiles.printer, profiles.material, profiles.style, profiles.support,
                                       controls);
    }
};

class GcodeReadback : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir();
        home = new TempDir();
        fs::copy(kSamples / "settings", work->path() / "S", fs::copy_options::recursive);
        status_c = run_quietly({"-inidir", (work->path() / "S").string(), "-hidegui", "-o",
                                work->file("c.gcode"), (kSamples / "xyzCalibration_cube.stl").string()},
                               home->path().string(), "C");
        status_comma =
            run_quietly({"-inidir", (work->path() / "S").string(), "-hidegui", "-o",
                         work->file("comma.gcode"), (kSamples / "xyzCalibration_cube.stl").string()},
                        home->path().string(), "de_DE.UTF-8");
        gcode = read_file_bytes(work->file("c.gcode"));
    }
    static void TearDownTestSuite() {
        delete work;
        delete home;
    }
    static TempDir* work;
    static TempDir* home;
    static int status_c, status_comma;
    static std::string gcode;
};

TempDir* GcodeReadback::work = nullptr;
TempDir* GcodeReadback::home = nullptr;
int GcodeReadback::status_c = -1;
int GcodeReadback::status_comma = -1;
std::string GcodeReadback::gcode;

}  // namespace

TEST_F(GcodeReadback, LayersRiseWithinTheStyle) {
    ASSERT_EQ(status_c, 0);
    const Samples samples;
    const GcodeRead read = read_gcode(gcode);
    ASSERT_GT(read.layer_z.size(), 10u);
    const double first = samples.settings.first_layer_thickness_mm;
    const double thinnest = samples.settings.layer_thickness_mm;
    const double thickest =
        std::max(samples.settings.max_layer_thickness_mm, samples.settings.layer_thickness_mm);
    // The first layer has its own thickness, unless adaptive layers are thicker: then it is as thick as
    // the thickest layer.
    EXPECT_NEAR(read.layer_z.front(), std::max(first, thickest), 0.01);
    for (size_t i = 1; i < read.layer_z.size(); ++i) {
        const double step = read.layer_z[i] - read.layer_z[i - 1];
        EXPECT_GE(step, thinnest - 0.011) << "layer " << i;
        EXPECT_LE(step, thickest + 0.011) << "layer " << i;
    }
    EXPECT_NEAR(read.layer_z.back(), kCubeSide_mm, thickest + 0.01);
}

TEST_F(GcodeReadback, ExtrusionStaysOnTheBedAndNearTheCube) {
    ASSERT_EQ(status_c, 0);
    const Samples samples;
    const GcodeRead read = read_gcode(gcode);
    // The cube's footprint: where the layers above the first extrude.
    double lo_x = 1e9, lo_y = 1e9, hi_x = -1e9, hi_y = -1e9;
    for (const auto& p : read.extrusions) {
        if (p[2] <= read.layer_z.front() + 1e-6) continue;
        lo_x = std::min(lo_x, p[0]);
        hi_x = std::max(hi_x, p[0]);
        lo_y = std::min(lo_y, p[1]);
        hi_y = std::max(hi_y, p[1]);
    }
    EXPECT_NEAR(hi_x - lo_x, kCubeSide_mm, 1.0);
    EXPECT_NEAR(hi_y - lo_y, kCubeSide_mm, 1.0);
    // Around the part: the skirt (its gap and width) and the prime ring of the first layer, which the
    // packing keeps within ten extrusion widths of the part.
    const double grow = std::max(samples.profiles.support.brim_gap_mm + samples.profiles.support.brim_mm,
                                 10 * samples.settings.extrusion_width) +
                        samples.settings.extrusion_width + 0.05;
    const double bed_x = samples.profiles.printer.bed_size_x_mm,
                 bed_y = samples.profiles.printer.bed_size_y_mm;
    int outside_cube = 0, outside_bed = 0;
    for (const auto& p : read.extrusions) {
        outside_bed += p[0] < 0 || p[0] > bed_x || p[1] < 0 || p[1] > bed_y;
        outside_cube += p[0] < lo_x - grow || p[0] > hi_x + grow || p[1] < lo_y - grow || p[1] > hi_y + grow;
    }
    EXPECT_EQ(outside_bed, 0);
    EXPECT_EQ(outside_cube, 0);
}

TEST_F(GcodeReadback, FilamentFallsOnlyInPairsAndFitsTheCube) {
    ASSERT_EQ(status_c, 0);
    const Samples samples;
    const GcodeRead read = read_gcode(gcode);
    EXPECT_EQ(read.extrusions_while_retracted, 0);
    EXPECT_EQ(read.unpaired_falls, 0);
    const double radius = samples.profiles.material.fiber_dia_mm / 2;
    const double volume_cm3 = read.extruded_e * M_PI * radius * radius / 1000.0;
    const double cube_cm3 = kCubeSide_mm * kCubeSide_mm * kCubeSide_mm / 1000.0;
    EXPECT_GT(volume_cm3, 0.2 * cube_cm3);
    EXPECT_LT(volume_cm3, 0.8 * cube_cm3);
    EXPECT_EQ(read.first_temperature_C, samples.profiles.material.temperature_C);
}

TEST_F(GcodeReadback, SettingsBlocksAreTheSampleProfiles) {
    ASSERT_EQ(status_c, 0);
    Samples samples;
    PrinterProfile printer;
    std::vector<MaterialProfile> materials;
    StyleProfile style;
    SupportProfile support;
    ASSERT_TRUE(import_settings_from_file(work->file("c.gcode"), printer, materials, style, support));
    ASSERT_EQ(materials.size(), 1u);
    const auto same = [](auto read, auto sample) {
        read.display_name = sample.display_name;
        read.section_name = sample.section_name;
        // The printer's extruder materials carry the imported prefix as well; its colours and the
        // profiles it last used are no part of the G-code.
        if constexpr (std::is_same_v<decltype(read), PrinterProfile>) {
            read.co_fore = sample.co_fore;
            read.co_back = sample.co_back;
            read.co_3D_back = sample.co_3D_back;
            read.MRU_style = sample.MRU_style;
            read.MRU_support = sample.MRU_support;
            read.MRU_material = sample.MRU_material;
            read.ext_1_mat_name = sample.ext_1_mat_name;
            read.ext_2_mat_name = sample.ext_2_mat_name;
            read.ext_3_mat_name = sample.ext_3_mat_name;
            read.ext_4_mat_name = sample.ext_4_mat_name;
        }
        // An empty text kept as hex reads "NULL" in a settings block and nothing in a profile: both
        // stand for no text.
        const auto plain = [](std::string text) {
            for (size_t at = 0; (at = text.find("=NULL\r\n", at)) != std::string::npos;)
                text.erase(at + 1, 4);
            return text;
        };
        EXPECT_EQ(plain(read.to_ini_text()), plain(sample.to_ini_text()));
    };
    same(printer, samples.profiles.printer);
    same(materials[0], samples.profiles.material);
    same(style, samples.profiles.style);
    same(support, samples.profiles.support);
}

TEST_F(GcodeReadback, CommaLocaleWritesTheSameNumbers) {
    ASSERT_EQ(status_c, 0);
    ASSERT_EQ(status_comma, 0);
    // Apart from time stamps the two files agree byte for byte.
    const auto without_dates = [](const std::string& text) {
        std::istringstream lines(text);
        std::string line, kept;
        while (std::getline(lines, line)) {
            const bool dated = line.find("20") != std::string::npos && line.find(':') != std::string::npos &&
                               std::count(line.begin(), line.end(), '-') >= 2;
            const bool file_name = line.find(".gcode'") != std::string::npos;
            if (!dated && !file_name) kept += line + "\n";
        }
        return kept;
    };
    const std::string comma = read_file_bytes(work->file("comma.gcode"));
    EXPECT_EQ(without_dates(comma), without_dates(gcode));
    EXPECT_GT(read_gcode(comma).layer_z.size(), 10u);
}

// The motion reader on a few lines whose times are known.
TEST(GcodeMotionReader, TimesMovesDwellsAndSlowExtrusion) {
    const std::string text =
        "; BEGIN_LAYER_OBJECT z=0.2 z_thickness=0.2\r\n"
        "; 'Perimeter Path', 0.7 [feed mm/s], 20.0 [head mm/s]\r\n"
        "G1 X10 Y0 Z0.2 E0 F1200\r\n"  // travel from the origin at 20 mm/s
        "G1 X20 Y0 E1\r\n"             // 10 mm extruded at 20 mm/s
        "G1 X25 E1.5 F540 ; slow\r\n"  // 5 mm extruded at 9 mm/s: below half of 20
        "G1 E0.5 F1800\r\n"            // 1 mm of filament drawn back at 30 mm/s
        "; Dwell to cool previous layer [seconds]\r\n"
        "G4 P1.5\r\n"
        "G4 P250\r\n"  // milliseconds
        "G91\r\nG1 Z+10 F600\r\nG90\r\n"
        "M83\r\nG1 X35 E0.5\r\n"  // relative E: 10 mm extruded at 10 mm/s, just half
        "; Estimated Build Time:   0.10 minutes\r\n";
    const GcodeMotion m = read_gcode_motion_text(text);
    const double travel_s = std::sqrt(100 + 0.04) / 20;
    EXPECT_NEAR(m.implied_s, travel_s + 0.5 + 5.0 / 9 + 1.0 / 30 + 1.5 + 0.25 + 1 + 1, 1e-9);
    EXPECT_NEAR(m.dwell_s, 1.75, 1e-12);
    EXPECT_DOUBLE_EQ(m.announced_min, 0.1);
    EXPECT_DOUBLE_EQ(m.extruded_mm, 25);
    EXPECT_NEAR(m.extruded_s, 0.5 + 5.0 / 9 + 1, 1e-9);
    EXPECT_DOUBLE_EQ(m.slow_mm, 5);
    EXPECT_NEAR(m.slow_s, 5.0 / 9, 1e-9);
    EXPECT_NEAR(m.extruded_e, 2.0, 1e-12);
    ASSERT_EQ(m.layers.size(), 1u);
    EXPECT_DOUBLE_EQ(m.layers[0].z_mm, 0.2);
    EXPECT_NEAR(m.layers[0].extruded_e, 2.0, 1e-12);
    EXPECT_NEAR(m.layers[0].e_only, -1.0, 1e-12);
    EXPECT_EQ(m.layers[0].xy_moves, 4);
    EXPECT_DOUBLE_EQ(m.layers[0].thickness_mm, 0.2);
    EXPECT_FALSE(m.layers[0].raft);
    // Every extruding move after the path comment counts for its path.
    ASSERT_EQ(m.layers[0].paths.size(), 1u);
    const GcodePathMotion& perimeter = m.layers[0].paths.at("Perimeter Path");
    EXPECT_DOUBLE_EQ(perimeter.extruded_mm, 25);
    EXPECT_NEAR(perimeter.extruded_e, 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(perimeter.fastest_mm_per_s, 20);
    EXPECT_DOUBLE_EQ(perimeter.lo_x_mm, 10);
    EXPECT_DOUBLE_EQ(perimeter.hi_x_mm, 35);
    EXPECT_DOUBLE_EQ(perimeter.lo_y_mm, 0);
    EXPECT_DOUBLE_EQ(perimeter.hi_y_mm, 0);
    EXPECT_TRUE(read_gcode_motion_text("; BEGIN_LAYER_RAFT z=0.4 z_thickness=0.4\r\n").layers.at(0).raft);

    // The layer's move hash sees X, Y and E, not feeds, heights or dwells.
    const auto hash_of = [](const std::string& gcode) {
        return read_gcode_motion_text("; BEGIN_LAYER_OBJECT z=1\r\n" + gcode).layers.at(0).moves_hash;
    };
    const uint64_t plain = hash_of("G1 X1 Y2 E0.5 F600\r\nG1 X3 Y2 E0.7\r\n");
    EXPECT_EQ(hash_of("G1 X1 Y2 Z0.4 E0.5 F900\r\nG4 P100\r\nG1 X3 Y2 E0.7 F100\r\n"), plain);
    EXPECT_NE(hash_of("G1 X1 Y2 E0.5 F600\r\nG1 X3 Y2 E0.71\r\n"), plain);
    EXPECT_NE(hash_of("G1 X1 Y2 E0.5 F600\r\nG1 X3 Y2.001 E0.7\r\n"), plain);
}

// Every move that extrudes in the plane, with its written length, under the path comment before it; how
// far each path reaches from where it starts.
TEST(GcodeMotionReader, ListsExtrudingMovesByPath) {
    const std::string text =
        "G1 X1 Y1 E0.1 F600\r\n"  // before any path comment
        "; 'Loop Path', 0.7 [feed mm/s], 20.0 [head mm/s]\r\n"
        "G1 X10 Y0 E0.1\r\n"      // travel: no extrusion
        "G1 X13 Y4 E0.3\r\n"      // 5 mm
        "G1 X13 Y4 E0.35\r\n"     // on the spot
        "G1 X13 Y4 Z1 E0.4\r\n"   // extruding while Z changes: not listed
        "G1 E0.5\r\n"             // no X or Y: a prime
        "G1 X10 Y0 Z1 E0.45\r\n"  // E falls: not listed
        "; 'Solid Path', 0.7 [feed mm/s], 20.0 [head mm/s]\r\n"
        "G1 X10 Y0.01 E0.46\r\n";
    const GcodeMotion m = read_gcode_motion_text(text);
    ASSERT_EQ(m.written_paths.size(), 3u);
    EXPECT_EQ(m.written_paths[0].name, "");
    EXPECT_EQ(m.written_paths[1].name, "Loop Path");
    EXPECT_DOUBLE_EQ(m.written_paths[1].extruded_mm, 5);
    EXPECT_DOUBLE_EQ(m.written_paths[1].start_x_mm, 10);
    EXPECT_DOUBLE_EQ(m.written_paths[1].reach_mm, 5);
    EXPECT_NEAR(m.written_paths[2].reach_mm, 0.01, 1e-12);
    ASSERT_EQ(m.extruding_moves.size(), 4u);
    EXPECT_DOUBLE_EQ(m.extruding_moves[1].xy_mm, 5);
    EXPECT_NEAR(m.extruding_moves[1].e, 0.2, 1e-12);
    EXPECT_EQ(m.extruding_moves[1].path, 1u);
    EXPECT_EQ(m.extruding_moves[1].line, 4);
    EXPECT_EQ(m.extruding_moves[2].xy_mm, 0.0);
    EXPECT_EQ(m.extruding_moves[3].path, 2u);
}

// Nearly all of the extrusion is written at no less than half of the head speed its path comment
// announces: the corners of a path slow it, its straight runs do not.
TEST_F(GcodeReadback, ExtrusionIsWrittenAtTheAnnouncedSpeeds) {
    ASSERT_EQ(status_c, 0);
    const GcodeMotion m = read_gcode_motion_text(gcode);
    ASSERT_GT(m.extruded_mm, 1000.0);
    EXPECT_LE(m.slow_mm, 0.10 * m.extruded_mm);
    EXPECT_LE(m.slow_s, 0.10 * m.extruded_s);
}

// Read as a printer runs them, the motion lines take about the time the file announces.
TEST_F(GcodeReadback, WrittenFeedsTakeTheAnnouncedTime) {
    ASSERT_EQ(status_c, 0);
    const GcodeMotion m = read_gcode_motion_text(gcode);
    ASSERT_GT(m.announced_min, 1.0);
    EXPECT_EQ(m.moves_without_feed, 0);
    EXPECT_NEAR(m.implied_s / 60, m.announced_min, 0.15 * m.announced_min);
}

// The printer's minimum segment length, read back from the program's G-code of the sample cube: with the
// sample's 0 no move pushes filament out on the spot (two points the written decimals put in one place),
// at 0.05 and 0.2 mm no extruding move is shorter than it, apart from those of a path that stays within
// it of its start; the extrusion stays that of the file at 0 within 0.1 %.
TEST_F(GcodeReadback, NoExtrudingMoveIsShorterThanTheMinimumSegment) {
    ASSERT_EQ(status_c, 0);
    ASSERT_EQ(sample_profiles().printer.min_seg_len_mm, 0.0f);
    const auto extruded_e = [](const GcodeMotion& m) {
        double e = 0;
        for (const GcodeExtrudingMove& move : m.extruding_moves) e += move.e;
        return e;
    };
    const GcodeMotion sample = read_gcode_motion_text(gcode);
    const double sample_e = extruded_e(sample);
    for (const float key_mm : {0.0f, 0.05f, 0.2f}) {
        SCOPED_TRACE(testing::Message() << "min_seg_len_mm " << key_mm);
        GcodeMotion m = sample;
        if (key_mm > 0) {
            const fs::path settings = work->path() / ("key" + std::to_string(key_mm));
            fs::copy(kSamples / "settings", settings, fs::copy_options::recursive);
            const std::string printer_ini = (settings / "_printers" / "Generic 200mm Printer.ini").string();
            std::string text = read_file_bytes(printer_ini);
            const std::string sample_line = "min_seg_len_mm=0\r\n";
            const size_t at = text.find(sample_line);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, sample_line.size(),
                         "min_seg_len_mm=" + format_trimmed_number(key_mm, 2) + "\r\n");
            ASSERT_TRUE(write_file_bytes(printer_ini, text));
            const std::string out = work->file("key.gcode");
            ASSERT_EQ(run_quietly({"-inidir", settings.string(), "-hidegui", "-o", out,
                                   (kSamples / "xyzCalibration_cube.stl").string()},
                                  home->path().string(), "C"),
                      0);
            m = read_gcode_motion_text(read_file_bytes(out));
        }
        ASSERT_GT(m.extruding_moves.size(), 10000u);
        long short_moves = 0, in_small_paths = 0;
        for (const GcodeExtrudingMove& move : m.extruding_moves) {
            if (move.xy_mm > 0 && move.xy_mm >= key_mm - 1e-9) continue;
            if (m.written_paths[move.path].reach_mm < key_mm) {
                ++in_small_paths;
                continue;
            }
            if (++short_moves <= 5) ADD_FAILURE() << "line " << move.line << ": " << move.xy_mm << " mm";
        }
        EXPECT_EQ(short_moves, 0);
        EXPECT_LT(in_small_paths, 10);
        EXPECT_NEAR(extruded_e(m), sample_e, 0.001 * sample_e);
    }
}

// The sample cube on a raft of two base layers and two interface layers, read back from the program's
// G-code: each raft layer is written at its own width (E per mm over the layer's thickness and the
// filament's cross-section), the lower one at the bottom raft speed and the rest no faster than the top
// raft speed; the top interface layer, the one the model's first layer is printed on, takes the interface
// width, and the model's first layer the extrusion width. Every extrusion lies on the bed, the raft's
// under the model.
TEST(RaftGcodeReadback, EveryLayerPrintsAtItsOwnWidth) {
    TempDir work, home;
    const fs::path settings = work.path() / "S";
    fs::copy(kSamples / "settings", settings, fs::copy_options::recursive);
    const std::string support_ini = (settings / "_supports" / "Skirt No Support.ini").string();
    std::string text = read_file_bytes(support_ini);
    for (const auto& [from, to] : {std::pair{"raft_mode=0\r\n", "raft_mode=2\r\n"},
                                   {"raft_interface_layers=1\r\n", "raft_interface_layers=2\r\n"},
                                   {"raft_hi_width_mm=0.4\r\n", "raft_hi_width_mm=0.6\r\n"}}) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, std::string(from).size(), to);
    }
    ASSERT_TRUE(write_file_bytes(support_ini, text));
    ASSERT_EQ(run_quietly({"-inidir", settings.string(), "-hidegui", "-o", work.file("raft.gcode"),
                           (kSamples / "xyzCalibration_cube.stl").string()},
                          home.path().string(), "C"),
              0);
    const GcodeMotion m = read_gcode_motion_text(read_file_bytes(work.file("raft.gcode")));

    const SampleProfiles sample = sample_profiles();
    const PrinterProfile& printer = sample.printer;
    const double radius = sample.material.fiber_dia_mm / 2;
    const double e_per_mm3 = printer.ext_gain_1 * sample.material.flowrate_tweak / (M_PI * radius * radius);
    const double interface_width = sample.support.interface_width_mm;
    const double extrusion_width = sample.style.extrusion_width_mm;
    ASSERT_GT(std::fabs(interface_width - extrusion_width), 0.015) << "the sample's widths must differ";
    ASSERT_EQ(sample.support.raft_lo_width_mm, 0.8f);
    ASSERT_EQ(printer.bed_size_x_mm, 200.0f);

    struct Expected {
        bool raft;
        const char* path;
        double width_mm;
        double fastest_mm_per_s;  // 0: not checked
    };
    const Expected expected[] = {
        {true, "Raft Path", sample.support.raft_lo_width_mm, printer.bottom_raft_speed_mm_per_s},
        {true, "Raft Path", 0.6, printer.top_raft_speed_mm_per_s},
        {true, "Raft Path", interface_width, printer.top_raft_speed_mm_per_s},
        {true, "Support Interface Path", interface_width, printer.top_raft_speed_mm_per_s},
        {false, "Perimeter Path", extrusion_width, 0},
        {false, "Loop Path", extrusion_width, 0},
        {false, "Solid Path", extrusion_width, 0},
    };
    ASSERT_GT(m.layers.size(), 5u);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& want = expected[i];
        const size_t index = std::min<size_t>(i, 4);
        const GcodeLayerMotion& layer = m.layers[index];
        SCOPED_TRACE("layer " + std::to_string(index) + " at z " + std::to_string(layer.z_mm) + ", " +
                     want.path);
        EXPECT_EQ(layer.raft, want.raft);
        const auto found = layer.paths.find(want.path);
        ASSERT_NE(found, layer.paths.end());
        const GcodePathMotion& path = found->second;
        ASSERT_GT(path.extruded_mm, 50.0);
        const double thickness = layer.thickness_mm + (index == 0 ? printer.bed_roughness_mm : 0.0);
        const double width = path.extruded_e / path.extruded_mm / (thickness * e_per_mm3);
        EXPECT_NEAR(width, want.width_mm, 0.01 * want.width_mm);
        if (want.fastest_mm_per_s > 0) {
            EXPECT_LE(path.fastest_mm_per_s, want.fastest_mm_per_s + 0.01);
        }
    }
    // Nothing but the interface hatch (and the prime pillar) in the top raft layer.
    for (const auto& [name, path] : m.layers[3].paths)
        EXPECT_TRUE(name == "Support Interface Path" || name == "Prime Pillar Path") << name;
    EXPECT_FALSE(m.layers[4].raft);

    // On the bed; every raft layer reaches beyond the model's first layer.
    const GcodePathMotion& model = m.layers[4].paths.at("Perimeter Path");
    for (size_t index = 0; index < m.layers.size(); ++index) {
        for (const auto& [name, path] : m.layers[index].paths) {
            EXPECT_GE(path.lo_x_mm, 0) << index << " " << name;
            EXPECT_GE(path.lo_y_mm, 0) << index << " " << name;
            EXPECT_LE(path.hi_x_mm, printer.bed_size_x_mm) << index << " " << name;
            EXPECT_LE(path.hi_y_mm, printer.bed_size_y_mm) << index << " " << name;
            if (!m.layers[index].raft || name == "Prime Pillar Path") continue;
            EXPECT_LT(path.lo_x_mm, model.lo_x_mm) << index << " " << name;
            EXPECT_LT(path.lo_y_mm, model.lo_y_mm) << index << " " << name;
            EXPECT_GT(path.hi_x_mm, model.hi_x_mm) << index << " " << name;
            EXPECT_GT(path.hi_y_mm, model.hi_y_mm) << index << " " << name;
        }
    }
}
