// The G-code writer on small hand-built layer stacks: the file as a whole (header, templates, objects,
// layers, extruder changes), the summary and build log around it, and what happens when a write is
// cancelled or fails. The end-to-end runs on sliced models are in gcode_writer_models_test.cpp.
#include "printjob/gcode_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "printjob/extruder_order.h"
#include "printjob/gcode_export_view.h"
#include "printjob/gcode_format.h"
#include "printjob/model_entry.h"
#include "printjob/surface_texture.h"
#include "profiles/hex_text.h"
#include "profiles/text_helpers.h"
#include "support/test_support.h"
#include "translation/format_texts.h"

namespace {

namespace fs = std::filesystem;

// Layer thickness for every hand-built path and the step between stack keys: layer i is keyed at
// 0.3 × (i + 1), so the four layers of the default stack sit at 0.3, 0.6, 0.9 and 1.2 mm.
constexpr float kLayer_mm = 0.3f;

// Builds a closed loop of five x, y pairs that repeats its first point at the end. For example,
// square(t, 5, 0, 10) runs (5,0) → (15,0) → (15,10) → (5,10) → (5,0).
ToolPath square(int type, float x0, float y0, float size) {
    ToolPath path;
    path.type = type;
    path.thickness = kLayer_mm;
    path.sort_key = 1.0f;
    path.points = {x0, y0, x0 + size, y0, x0 + size, y0 + size, x0, y0 + size, x0, y0};
    return path;
}

// `layers` layers; layer i holds a 10 mm perimeter square for each extruder that `uses(i)` lists.
LayerStack layered_stack(int layers, const std::function<std::vector<int>(int)>& uses) {
    LayerStack stack;
    for (int i = 0; i < layers; ++i) {
        // The key is computed here as kLayer_mm times a float, the same way as the later lookups
        // such as stack[kLayer_mm * 2]. Those lookups therefore land on this layer rather than
        // adding a new one. The layer is created even when uses(i) lists no extruder.
        LayerPaths& layer = stack[kLayer_mm * float(i + 1)];
        // Extruder e's square is shifted 5e mm in X, so extruder 0 covers X 0..10 and extruder 1
        // covers X 5..15.
        for (int e : uses(i))
            layer[size_t(e)].push_back(square(PathType::Perimeter, 5.0f * float(e), 0.0f, 10.0f));
    }
    return stack;
}

// Counts occurrences that do not overlap, because the search resumes after each match: "aa" occurs
// twice in "aaaa" and "aaa" only once.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Splits only on CR LF, so a bare LF stays inside a line. A closing CR LF adds no empty last line:
// "a\r\nb\r\n" gives {"a", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The X and Y of the first point of the first perimeter: the travel that follows its path comment.
std::pair<double, double> first_perimeter_xy(const std::string& gcode) {
    // Once the first Perimeter path comment has been seen, every later line counts. The answer is
    // therefore the first "G1 X" line after that comment, even if other paths follow it.
    bool in_path = false;
    for (const std::string& line : lines_of(gcode)) {
        if (line.rfind("; 'Perimeter Path'", 0) == 0) in_path = true;
        if (!in_path || line.rfind("G1 X", 0) != 0) continue;
        return {std::stod(line.substr(4)), std::stod(line.substr(line.find(" Y") + 2))};
    }
    // When there is no perimeter travel, this far-off point makes every EXPECT_NEAR on the result
    // fail.
    return {1e9, 1e9};
}

// A view that reports a fixed centring shift and records every shown layer.
class RecordingView : public GcodeExportView {
  public:
    // The shift handed to the writer as is, so a test can compare written coordinates with the
    // placement plus this shift.
    CentringShift shift;
    struct Shown {
        float index, x, y, radius;
    };
    std::vector<Shown> shown;

    CentringShift centring_shift() const override { return shift; }
    // Records each call in order, so tests can check the sequence of layer indices the writer
    // reported during the write.
    float set_shown_layer(float index, float x, float y, float radius) override {
        shown.push_back({index, x, y, radius});
        return index == 0 ? 1e10f : 0.0f;
    }
};

// A user interface whose event processing presses Stop after a number of calls.
class StoppingUserInterface : public RecordingUserInterface {
  public:
    std::atomic<bool> cancel{false};
    int stop_after = 1 << 30;
    // The count is read after the base class has handled the call, so with stop_after 2, Stop is
    // pressed during the second call. The default of 1 << 30 never triggers in these tests.
    void process_events() override {
        RecordingUserInterface::process_events();
        if (events_processed >= stop_after) cancel = true;
    }
};

class GcodeWriterTest : public ::testing::Test {
  public:
    // Also called again at the top of each table row, to restore the job and the four-layer,
    // single-extruder stack. It leaves ui and order alone, which is why those rows clear
    // ui.messages themselves.
    void SetUp() override {
        job.printer = PrinterProfile();
        job.materials.assign(4, MaterialProfile());
        job.settings.layer_thickness_mm = kLayer_mm;
        job.settings.first_layer_thickness_mm = 0.0f;
        job.settings.extrusion_width = 0.5f;
        job.settings.num_ISOs = 2.0f;
        job.settings.stacked_infill_layers = 1;
        job.output_path = dir.file("out.gcode");
        job.build_time_estimate_min = 2.0f;
        stack = layered_stack(4, [](int) { return std::vector<int>{0}; });
    }

    // Plans the extruder order from the stack as it stands at each call, so a case that replaces
    // `stack` gets a matching order. The job only points at the fixture's stack and order, which
    // outlive write_gcode.
    GcodeWriteResult write() {
        plan_extruder_order(stack, order, -1, job.printer.ext_order_optimize);
        job.bed_layers = &stack;
        job.bed_order = &order;
        return write_gcode(job);
    }
    std::string output() const { return read_file_bytes(job.output_path); }
    // Gives all nine templates the same text, hex-encoded in the form the printer profile stores.
    // With "", every template is empty and the writer falls back to its defaults.
    void set_templates(const std::string& text) {
        for (std::string* t :
             {&job.printer.g_code_prefix, &job.printer.g_code_preheat, &job.printer.g_code_warm,
              &job.printer.g_code_same_warm, &job.printer.g_code_same_cool, &job.printer.g_code_cool,
              &job.printer.g_code_N_layers, &job.printer.g_code_postfix, &job.printer.g_code_pause}) {
            *t = hex_encode_text(text);
        }
    }
    // Files left in the folder, by name.
    std::vector<std::string> folder_names() const {
        // Sorted, so the comparison with a one-name list does not depend on directory order; any
        // leftover temporary file would show up as an extra name.
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dir.path()))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    RecordingUserInterface ui;
    GcodeJob job;
    LayerStack stack;
    ExtruderOrderMap order;
};

// ---- The file as a whole ----

TEST_F(GcodeWriterTest, WithoutANameNothingIsWritten) {
    job.output_path.clear();
    const GcodeWriteResult result = write();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "No filename was given.");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(GcodeWriterTest, HeaderNamesTheProgramItsBuildAndTheFile) {
    // Asks the writer for a second file at the output path plus ".log".
    job.write_build_log = true;
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    const std::vector<std::string> lines = lines_of(output());
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "; Plyvander");
    EXPECT_EQ(lines[1], "; Linux");
    EXPECT_EQ(lines[2], "; version 1.6.4 Release Linux64");
    // Checks the shape of the build stamp independently of when the program was built; the next
    // check pins it to program_build_stamp itself.
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex("; Built: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << lines[3];
    EXPECT_EQ(lines[3], "; Built: " + program_build_stamp());
    EXPECT_EQ(lines[4], "; Running on " + std::to_string(core_count()) + " cores");
    EXPECT_EQ(lines[5], ";");
    EXPECT_EQ(lines[6].rfind("; Saved: ", 0), 0u);
    EXPECT_EQ(lines[7], "; 'out.gcode'");
    // The identification lines open the build log; the settings blocks stay out of it.
    const std::string log = read_file_bytes(job.output_path + ".log");
    const std::vector<std::string> log_lines = lines_of(log);
    ASSERT_GT(log_lines.size(), 8u);
    // The log opens with exactly the first eight lines of the G-code header.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(log_lines[i], lines[i]) << i;
    EXPECT_EQ(log.find("Anti-shrink"), std::string::npos);
    EXPECT_EQ(log.find("Printer Settings"), std::string::npos);
    EXPECT_NE(log.find("; Estimated Build Time:   2.00 minutes"), std::string::npos);
}

TEST_F(GcodeWriterTest, EveryLineEndsInCrLfAndTheDefaultTemplatesSayNothingMore) {
    SurfaceTexture texture;
    // A non-zero depth, so the check below can see the write reset it to 0.
    texture.depth = 0.3f;
    job.texture = &texture;
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    const std::string gcode = output();
    // Equal counts on both lines mean every LF has a CR before it and every CR has an LF after it.
    EXPECT_EQ(count_of(gcode, "\n"), count_of(gcode, "\r\n"));
    EXPECT_EQ(count_of(gcode, "\r"), count_of(gcode, "\r\n"));
    // The default printer leaves only the two same-extruder templates empty.
    EXPECT_EQ(ui.messages.size(), 2u);
    // The surface texture is switched off by every write.
    EXPECT_EQ(texture.depth, 0.0f);
}

TEST_F(GcodeWriterTest, WritesTheTimeMapTextAndTheFilament) {
    ExtrusionTimeMap map{};
    // A single non-zero entry, so the breakdown has content to find in the file and in the result
    // text.
    map[0][5] = 12.0f;
    job.time_map = &map;
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.time_map_text, time_map_text(format_time_breakdown(map)));
    EXPECT_GT(result.filament_mm[0], 0.0);
    EXPECT_EQ(result.filament_mm[1], 0.0);
    EXPECT_NE(output().find(format_time_breakdown(map)), std::string::npos);
}

TEST_F(GcodeWriterTest, WithCommentsOffTheFileEndsAtThePostfixAndTheLogKeepsTheSummary) {
    ExtrusionTimeMap map{};
    map[0][5] = 12.0f;
    job.time_map = &map;
    job.printer.add_comments = 0;
    // The postfix carries a comment. With comments off, everything from ";" on is dropped but the
    // space before it stays, which is why the tail is "M140 S0 \r\nM84\r\n", 15 bytes.
    job.printer.g_code_postfix = hex_encode_text("M140 S0 ; bed off\nM84");
    job.write_build_log = true;
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    const std::string gcode = output();
    EXPECT_EQ(gcode.find(';'), std::string::npos);
    ASSERT_GE(gcode.size(), 15u);
    EXPECT_EQ(gcode.substr(gcode.size() - 15), "M140 S0 \r\nM84\r\n");
    const std::string log = read_file_bytes(job.output_path + ".log");
    EXPECT_EQ(log.find("; Plyvander"), std::string::npos);  // no header without comments
    EXPECT_NE(log.find(";    Ext 1 = "), std::string::npos);
    EXPECT_NE(log.find("; *** Extrusion Time Breakdown ***"), std::string::npos);
}

// ---- Edge cases of the file, one table ----

struct WriterCase {
    // Each row changes the fixture in `arrange` before the write, then `check` judges the written
    // file and the messages the UI collected.
    const char* name;
    std::function<void(GcodeWriterTest&)> arrange;
    std::function<void(const std::string& gcode, const RecordingUserInterface& ui)> check;
};

// Lets gtest print a failing case by its name instead of the bytes of its function objects.
void PrintTo(const WriterCase& c, std::ostream* out) {
    *out << c.name;
}

// Combines the fixture with a parameter, so each case runs on a fresh SetUp job and stack.
class WriterEdgeCases : public GcodeWriterTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(WriterEdgeCases, Hold) {
    GetParam().arrange(*this);
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    GetParam().check(output(), ui);
}

// Every layer uses both extruders, so each layer brings at least one extruder change.
std::vector<int> alternate_two(int) {
    return {0, 1};
}

const WriterCase kWriterCases[] = {
    {"AllTemplatesEmptyTakeDefaultsWithSixMessages",
     [](GcodeWriterTest& t) {
         t.set_templates("");
         t.job.printer.num_extruders = 2;
         t.stack = layered_stack(3, alternate_two);
     },
     [](const std::string& gcode, const RecordingUserInterface& ui) {
         // Two extruders give six missing-template messages, one more than the single-extruder
         // case below.
         ASSERT_EQ(ui.messages.size(), 6u);
         for (const std::string& m : ui.messages) EXPECT_EQ(m.rfind("There is no [", 0), 0u) << m;
         EXPECT_NE(gcode.find("; *** G-code Prefix ***\r\n;\r\nG21\r\nG90\r\n"), std::string::npos);
         EXPECT_NE(gcode.find("; *** Selecting and Warming Extruder 1 to 255 C ***\r\nM109 S255\r\n"),
                   std::string::npos);
         EXPECT_NE(gcode.find("; *** Cooling Extruder 1 to 180 C ***\r\nM104 S180\r\n"), std::string::npos);
         // No Preheating block appears even though its template was empty.
         EXPECT_EQ(count_of(gcode, "; *** Preheating"), 0u);
     }},
    {"AllTemplatesEmptyOnOneExtruderGiveFiveMessages", [](GcodeWriterTest& t) { t.set_templates(""); },
     [](const std::string& gcode, const RecordingUserInterface& ui) {
         // One extruder gives five messages, one fewer than the two-extruder case above.
         EXPECT_EQ(ui.messages.size(), 5u);
         EXPECT_NE(gcode.find("M109 S255\r\n"), std::string::npos);
         // The first layer at its first-layer temperature, then down to the main temperature.
         EXPECT_NE(gcode.find("; *** Cooling Same Extruder (1) to 250 C ***\r\nM104 S250\r\n"),
                   std::string::npos);
         EXPECT_NE(gcode.find("; *** Cooling Extruder 1 to 0 C and Retiring ***\r\nM104 S0\r\n"),
                   std::string::npos);
     }},
    // G90 makes E absolute too on common firmware, so the relative-E default prefix sets M83 after it.
    {"AnEmptyPrefixOfRelativeESetsRelativeE",
     [](GcodeWriterTest& t) {
         t.set_templates("");
         // Firmware type 1 is the relative-E dialect, as the models test also reads it.
         t.job.printer.firmware_type = 1;
     },
     [](const std::string& gcode, const RecordingUserInterface& ui) {
         ASSERT_FALSE(ui.messages.empty());
         EXPECT_EQ(ui.messages[0],
                   "There is no [Prefix] G-code defined.  Using the following:\nG21\nG90\nM83\r\n");
         EXPECT_NE(gcode.find("; *** G-code Prefix ***\r\n;\r\nG21\r\nG90\r\nM83\r\n"), std::string::npos);
     }},
    {"AlternatingExtrudersKeepWarmThenRetire",
     [](GcodeWriterTest& t) {
         t.job.printer.num_extruders = 2;
         // <EXT> is written zero-based (T0, T1), while the comment line names Extruders 1 and 2.
         t.job.printer.g_code_cool = hex_encode_text("M104 S<TEMP> T<EXT>");
         // Distinct keep-warm temperatures, so each cooling line shows which extruder was set
         // aside.
         t.job.materials[0].keep_warm_C = 170;
         t.job.materials[1].keep_warm_C = 160;
         t.stack = layered_stack(4, alternate_two);
     },
     [](const std::string& gcode, const RecordingUserInterface&) {
         // One change a layer (each layer starts with the extruder that ended the one below): three
         // extruders set aside warm, then the last change retires its old extruder.
         EXPECT_EQ(count_of(gcode, "Cooling Extruder 1 to 170 C ***\r\nM104 S170 T0\r\n"), 1u);
         EXPECT_EQ(count_of(gcode, "Cooling Extruder 2 to 160 C ***\r\nM104 S160 T1\r\n"), 2u);
         // Each extruder is retired once, after its last path.
         EXPECT_EQ(count_of(gcode, "Cooling Extruder 1 to 0 C and Retiring ***\r\nM104 S0 T0\r\n"), 1u);
         EXPECT_EQ(count_of(gcode, "Cooling Extruder 2 to 0 C and Retiring ***\r\nM104 S0 T1\r\n"), 1u);
         // The first retirement comes only within the last layer, and no keep-warm cooling follows
         // it.
         const size_t first_retire = gcode.find("and Retiring");
         EXPECT_GT(first_retire, gcode.rfind("; BEGIN_LAYER"));
         EXPECT_EQ(gcode.find("to 170 C ***", first_retire), std::string::npos);
         EXPECT_EQ(gcode.find("to 160 C ***", first_retire), std::string::npos);
     }},
    {"SequentialWithOneCopyIsOneObject",
     [](GcodeWriterTest& t) {
         // Static, so the pointer placed in job.entries stays valid after this lambda returns and
         // through the write in Hold.
         static ModelEntry entry;
         entry.copy_count = 1;
         // Placements are x, y, quarter-turn triples; one triple means a single copy.
         entry.placements = {0, 0, 0};
         entry.layers = t.stack;
         t.job.sequential = true;
         t.job.entries = {&entry};
     },
     [](const std::string& gcode, const RecordingUserInterface&) {
         EXPECT_EQ(count_of(gcode, "Sequential Object"), 0u);
         // With one copy there are no sequential object markers, just the four layers of the
         // default stack.
         EXPECT_EQ(count_of(gcode, "; BEGIN_LAYER_OBJECT"), 4u);
     }},
    {"SequentialWithTwoCopiesPrintsOneAfterTheOther",
     [](GcodeWriterTest& t) {
         static ModelEntry entry;
         entry.copy_count = 2;
         // Two copies at X -20 and X 20, the second turned a quarter.
         entry.placements = {-20, 0, 0, 20, 0, 1};
         entry.layers = t.stack;
         t.job.sequential = true;
         t.job.entries = {&entry};
     },
     [](const std::string& gcode, const RecordingUserInterface&) {
         // 8 = 4 layers × 2 copies printed one after the other.
         EXPECT_EQ(count_of(gcode, "; BEGIN_LAYER_OBJECT"), 8u);
         const size_t second = gcode.find("; *** Starting Sequential Object 2 ***");
         ASSERT_NE(second, std::string::npos);
         EXPECT_LT(gcode.find("; *** Starting Sequential Object 1 ***"),
                   gcode.find("Finished Sequential Object 1"));
         EXPECT_LT(gcode.find("Finished Sequential Object 1"), second);
         EXPECT_NE(gcode.find("Finished Sequential Object 2"), std::string::npos);
     }},
    {"ATravelOnlyLayerStillHasBeginAndEnd",
     [](GcodeWriterTest& t) {
         ToolPath travel = square(PathType::Travel, 0, 0, 10);
         // Replaces extruder 0's paths on the second layer (key 0.6) with one travel. The layer
         // still gets its BEGIN and END lines at z 0.600.
         t.stack[kLayer_mm * 2][0] = {travel};
     },
     [](const std::string& gcode, const RecordingUserInterface&) {
         EXPECT_EQ(count_of(gcode, "; BEGIN_LAYER_OBJECT"), 4u);
         EXPECT_EQ(count_of(gcode, "; END_LAYER_OBJECT"), 4u);
         EXPECT_NE(gcode.find("; BEGIN_LAYER_OBJECT z=0.600 z_thickness=0.300"), std::string::npos);
     }},
    {"AbsoluteEResetsAtEveryLayerAndSelection",
     [](GcodeWriterTest& t) {
         // Firmware type 2 writes absolute E, so E must be reset with G92 E0.
         t.job.printer.firmware_type = 2;
         t.job.printer.num_extruders = 2;
         t.stack = layered_stack(3, alternate_two);
     },
     [](const std::string& gcode, const RecordingUserInterface&) {
         const size_t layers = count_of(gcode, "; BEGIN_LAYER");
         const size_t selections = count_of(gcode, "; *** Selecting and Warming Extruder");
         const size_t same_extruder_changes = count_of(gcode, " Same Extruder (");
         EXPECT_EQ(layers, 3u);
         // Three alternating layers: both extruders are selected in the first layer (2), then one
         // change in each of the two later layers (2), giving 4.
         EXPECT_EQ(selections, 4u);
         EXPECT_EQ(count_of(gcode, "; Reset extruder pos\r\nG92 E0\r\n; BEGIN_LAYER"), layers);
         EXPECT_EQ(count_of(gcode, "M109 S255\r\n;\r\nG92 E0\r\n"), 2u);  // after each first-layer selection
         // Every G92 E0 is accounted for: one before each layer, one after each selection and one
         // after each same-extruder temperature change.
         EXPECT_EQ(count_of(gcode, "G92 E0\r\n"), layers + selections + same_extruder_changes);
     }},
    {"RelativeEWritesNoG92", [](GcodeWriterTest& t) { t.job.printer.firmware_type = 1; },
     [](const std::string& gcode, const RecordingUserInterface&) { EXPECT_EQ(count_of(gcode, "G92"), 0u); }},
    {"PausesAndEveryNLayers",
     [](GcodeWriterTest& t) {
         t.job.printer.g_code_pause = hex_encode_text("M0 ; layer <LAYER>");
         t.job.printer.g_code_N_layers = hex_encode_text("G28 X ; after <LAYER>");
         // The every-N template is due after each second layer, but only when another layer
         // follows.
         t.job.printer.every_N_layers = 2;
         // The key 0.9 is the third layer, so the pause prints with <LAYER> = 3.
         t.job.pause_keys = {kLayer_mm * 3};
     },
     [](const std::string& gcode, const RecordingUserInterface&) {
         EXPECT_EQ(count_of(gcode, "; *** Pausing ***\r\nM0 ; layer 3\r\n"), 1u);
         // After layers 2 and 4 of 4: the last has no next layer.
         EXPECT_EQ(count_of(gcode, "; *** Every 2 Layers ***\r\nG28 X ; after 2\r\n"), 1u);
         // Layer 4 is the last of four, so only layer 2 brings the every-2-layers block.
         EXPECT_EQ(count_of(gcode, "Every 2 Layers"), 1u);
     }},
    {"TuningVariesTheTemperatureFromBottomToTop",
     [](GcodeWriterTest& t) {
         // Varies the temperature from 200 to 230 across the stack. With four layers this is 7.5
         // degrees per layer: 207.5, 215, 222.5 and 230, rounded to 208, 215, 223 and 230.
         static const TuningParameter tuning{TuningParameter::temperature, 200.0f, 230.0f};
         t.job.tuning = &tuning;
         t.job.printer.g_code_same_warm = hex_encode_text("M109 S<TEMP> ; <TUNINGVAL>");
     },
     [](const std::string& gcode, const RecordingUserInterface&) {
         // Keys 0.3 .. 1.2: a quarter of the range per layer, rounded to whole degrees.
         for (int temperature : {208, 215, 223, 230}) {
             EXPECT_EQ(count_of(gcode, "; Wizard Parameter Variation: Temperature = " +
                                           std::to_string(temperature) + " [C]\r\n"),
                       1u)
                 << temperature;
         }
         // <TEMP> takes the rounded 223, while <TUNINGVAL> keeps the unrounded 222.5.
         EXPECT_NE(gcode.find("; *** Warming Same Extruder (1) to 223 C ***\r\nM109 S223 ; 222.5\r\n"),
                   std::string::npos);
         EXPECT_EQ(count_of(gcode, "Preheating"), 0u);
     }},
};

INSTANTIATE_TEST_SUITE_P(GcodeWriter, WriterEdgeCases, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& param_info) {
                             // The row's name becomes the test name, so the case that failed can
                             // be read straight from the report.
                             return param_info.param.name;
                         });

// ---- Placement and view ----

// The view draws every model moved by the centring shift, packed or placed from the command line; the
// file moves them the same way.
TEST_F(GcodeWriterTest, PackedAndFixedObjectsTakeTheCentringShift) {
    RecordingView view;
    view.shift = {10.0f, 20.0f};
    job.view = &view;
    ModelEntry fixed;
    fixed.fixed_placement = true;
    // A default entry counts as packed, since only `fixed` sets fixed_placement.
    const ModelEntry packed;
    struct Case {
        std::vector<const ModelEntry*> entries;
        double x, y;
    };
    // Whether there are no entries, only packed ones, or packed and fixed together, the square
    // that starts at (0, 0) must start at the shift (10, 20).
    for (const Case& c : {Case{{}, 10, 20}, Case{{&packed}, 10, 20}, Case{{&packed, &fixed}, 10, 20}}) {
        job.entries = c.entries;
        const GcodeWriteResult result = write();
        ASSERT_TRUE(result.success) << result.message;
        const auto [x, y] = first_perimeter_xy(output());
        EXPECT_NEAR(x, c.x, 1e-3);  // the square starts at (0, 0)
        EXPECT_NEAR(y, c.y, 1e-3);
    }
}

TEST_F(GcodeWriterTest, SequentialObjectsOfAFixedEntryGoWhereTheViewDrawsThem) {
    RecordingView view;
    view.shift = {10.0f, 20.0f};
    job.view = &view;
    ModelEntry fixed;
    fixed.fixed_placement = true;
    fixed.copy_count = 2;
    // Two copies at (-30, 5) and (30, 5). The first copy printed should start at (-30 + 10, 5 +
    // 20) = (-20, 25).
    fixed.placements = {-30, 5, 0, 30, 5, 0};
    fixed.layers = stack;
    // The height of the four 0.3 mm layers.
    fixed.height = 1.2f;
    job.sequential = true;
    job.entries = {&fixed};
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    const auto [x, y] = first_perimeter_xy(output());
    EXPECT_NEAR(x, -30.0 + 10.0, 1e-3);  // the placement and the shift
    EXPECT_NEAR(y, 5.0 + 20.0, 1e-3);
}

TEST_F(GcodeWriterTest, ProgressShowsTheLayersWrittenAndEndsShowingAll) {
    RecordingView view;
    job.view = &view;
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    ASSERT_GE(view.shown.size(), 2u);
    EXPECT_EQ(view.shown.front().index, -1.0f);  // the first update comes at once
    // Every update before the last carries a negative index, while layers are still being written.
    for (size_t i = 0; i + 1 < view.shown.size(); ++i) EXPECT_LT(view.shown[i].index, 0.0f);
    const RecordingView::Shown last = view.shown.back();
    // The final call, with index 0 and zero x and radius, is the one that shows all layers again.
    EXPECT_EQ(last.index, 0.0f);
    EXPECT_EQ(last.x, 0.0f);
    EXPECT_EQ(last.radius, 0.0f);
    // At least one event pass per layer of the four.
    EXPECT_GE(ui.events_processed, 4);
}

// ---- After the file: post-process command ----

TEST_F(GcodeWriterTest, PostProcessCommandRunsOnTheWholeRenamedFile) {
    // The copy made by the command must match the final output byte for byte. So the command ran
    // on the file under its final name, after all content was written.
    job.printer.post_process = hex_encode_text("cp <FILE> <FILE>.copy");
    const GcodeWriteResult result = write();
    ASSERT_TRUE(result.success) << result.message;
    const std::string gcode = output();
    EXPECT_FALSE(gcode.empty());
    EXPECT_EQ(read_file_bytes(job.output_path + ".copy"), gcode);
}

// ---- Cancel and failures ----

TEST_F(GcodeWriterTest, CancelMidWriteLeavesTheOlderFileAndNoTemporary) {
    StoppingUserInterface stopping;
    // Stop is pressed during the second event pass; the writer notices it at the end of the
    // following layer.
    stopping.stop_after = 2;  // Stop is pressed while the second layer is reported
    job.cancel = &stopping.cancel;
    job.write_build_log = true;
    RecordingView view;
    job.view = &view;
    ASSERT_TRUE(write_file_bytes(job.output_path, "older G-code\r\n"));
    const GcodeWriteResult result = write();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.canceled);
    EXPECT_EQ(stopping.events_processed, 2);  // the write stopped at the next layer's end
    EXPECT_EQ(read_file_bytes(job.output_path), "older G-code\r\n");
    // Only the older file remains: the canceled write left no temporary file beside it.
    EXPECT_EQ(folder_names(), std::vector<std::string>{"out.gcode"});
    // The view leaves the export's marker and shows every layer again.
    ASSERT_GE(view.shown.size(), 2u);
    EXPECT_LT(view.shown.front().index, 0.0f);
    EXPECT_EQ(view.shown.back().index, 0.0f);

    // The same Stop happens again on a second write with no older file, and the folder then ends
    // empty.
    fs::remove(job.output_path);
    stopping.cancel = false;
    stopping.events_processed = 0;
    EXPECT_FALSE(write().success);
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(GcodeWriterTest, AFolderThatCannotHoldTheFileFails) {
    // A regular file standing where the folder should be, so the open fails with "Not a
    // directory".
    ASSERT_TRUE(write_file_bytes(dir.file("plain"), "a regular file"));
    job.output_path = dir.file("plain") + "/out.gcode";
    const GcodeWriteResult result = write();
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.canceled);
    EXPECT_EQ(result.message, "Error: failed to save '" + job.output_path +
                                  "'.  Please make sure the folder exists.\n(Not a directory)");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], result.message);
    // The file used as a folder is left untouched.
    EXPECT_EQ(read_file_bytes(dir.file("plain")), "a regular file");
}

TEST_F(GcodeWriterTest, AFailedWriteIsReportedAndReplacesNothing) {
    // Enough layers that the output passes through the stream's buffer more than once.
    stack = layered_stack(200, [](int) { return std::vector<int>{0}; });
    ASSERT_TRUE(write_file_bytes(job.output_path, "older G-code\r\n"));
    GcodeWriteResult result;
    {
        // The limit holds only within this block, so the reads that follow are not limited.
        FileSizeLimit full(8192);  // as on a full disk
        result = write();
    }
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Error: failed to save '" + job.output_path +
                                  "'.  Please raise the limit on file size.\n(File too large)");
    EXPECT_EQ(read_file_bytes(job.output_path), "older G-code\r\n");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"out.gcode"});
    // Fewer event passes than layers show the write stopped at the failure instead of running on
    // to the end.
    EXPECT_LT(ui.events_processed, 200);  // the failure stopped the write early
}

// Values no machine can take never reach the file, whichever setting carries them: the save fails, says
// which line it would have been and why, and leaves nothing behind (an older file stays as it was).
TEST_F(GcodeWriterTest, ANumberNoPrinterTakesFailsTheSaveAndNamesTheLine) {
    const struct {
        const char* what;
        std::function<void(GcodeJob&)> change;
        const char* reason;
    } rows[] = {
        {"a bed offset of 1e30", [](GcodeJob& j) { j.printer.bed_offset_x_mm = 1e30f; }, "X = "},
        {"a settle lift of 1e30", [](GcodeJob& j) { j.printer.z_settle_mm = 1e30f; }, "Z = "},
        {"a nozzle at 2147483647 C",
         [](GcodeJob& j) {
             // Both temperatures are set on every material, so whichever one the writer uses first
             // carries the value.
             for (MaterialProfile& m : j.materials) m.temperature_C = m.first_layer_C = 2147483647;
         },
         "S = 2147483647 is more than any printer takes"},
        {"a flow tweak of 1e30", [](GcodeJob& j) { j.materials[0].flowrate_tweak = 1e30f; }, "E = "},
        {"a travel speed of 1e30", [](GcodeJob& j) { j.printer.travel_speed_mm_per_s = 1e30f; }, "F = "},
        {"a NaN bed height", [](GcodeJob& j) { j.printer.bed_offset_z_mm = std::nanf(""); },
         "is not a number"},
    };
    for (const auto& row : rows) {
        // SetUp restores the job, the stack and the output path for each row; messages are cleared
        // so that the last one belongs to this row.
        SetUp();
        ui.messages.clear();
        ASSERT_TRUE(write_file_bytes(job.output_path, "older G-code\r\n"));
        row.change(job);
        const GcodeWriteResult result = write();
        EXPECT_FALSE(result.success) << row.what;
        EXPECT_FALSE(result.canceled) << row.what;
        EXPECT_NE(result.message.find("not saved to '" + job.output_path + "': line "), std::string::npos)
            << row.what << ": " << result.message;
        EXPECT_NE(result.message.find(row.reason), std::string::npos) << row.what << ": " << result.message;
        EXPECT_EQ(read_file_bytes(job.output_path), "older G-code\r\n") << row.what;
        EXPECT_EQ(folder_names(), std::vector<std::string>{"out.gcode"}) << row.what;
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages.back(), result.message);
        // The line number counts the lines that would have been written before it.
        const size_t at = result.message.find(": line ") + 7;
        // A number above 10 places the failing line past the opening header lines.
        EXPECT_GT(std::stoi(result.message.substr(at)), 10) << row.what;
    }
}

// Every printed path, whatever its kind, stays on the bed or nothing is saved: the message names the path,
// the point written and the bed. The bed of the default printer spans -50 to 50 mm.
TEST_F(GcodeWriterTest, APathBeyondTheBedFailsTheSaveAndNamesIt) {
    const struct {
        const char* what;
        int type;
        float x0, y0;
        std::function<void(GcodeJob&)> change;
        const char* said;
    } rows[] = {
        {"a skirt loop", PathType::Perimeter, 45, 0, nullptr,
         "a model's own path ('Perimeter Path') reaches beyond the bed, to X 50."},
        {"a raft", PathType::Raft, -52, -5, nullptr,
         "the raft ('Raft Path') reaches beyond the bed, to X -52 Y -5 "},
        {"a pillar", PathType::Pillar, 0, 45, nullptr,
         "a raft pillar ('Pillar Path') reaches beyond the bed, to X 10 Y 55 at Z 0.6"},
        {"a prime pillar wall", PathType::PrimePillar, -5, -55, nullptr,
         "the skirt (prime walls) or the prime pillar ('Prime Pillar Path') reaches"},
        {"a wipe", PathType::DestringWipeJump, 48, 48, nullptr,
         "a wipe ('Destring/Wipe/Jump Path') reaches beyond"},
        {"beyond a round bed", PathType::Solid, 30, 30, [](GcodeJob& j) { j.printer.round_bed = true; },
         "the bed is a circle of diameter 100 mm around X 0 Y 0"},
        {"beyond a round bed that is an ellipse", PathType::Solid, -5, 28,
         [](GcodeJob& j) {
             j.printer.round_bed = true;
             j.printer.bed_size_y_mm = 60;
         },
         "the bed is an ellipse 100 mm across X and 60 mm across Y around X 0 Y 0"},
        {"beyond a narrower bed", PathType::Perimeter, 35, 0,
         [](GcodeJob& j) { j.printer.bed_size_x_mm = 80; }, "the bed spans X -40 to 40, Y -50 to 50 mm"},
    };
    // The same rows as a loop over one fixture, each with a fresh SetUp and an older file that
    // must survive.
    for (const auto& row : rows) {
        SetUp();
        ui.messages.clear();
        ASSERT_TRUE(write_file_bytes(job.output_path, "older G-code\r\n"));
        if (row.change) row.change(job);
        // Adds the row's square beside the default one on the second layer (key 0.6). The 10 mm
        // square reaches from (x0, y0) to (x0 + 10, y0 + 10), so the pillar at (0, 45) is reported
        // at its corner (10, 55).
        stack[kLayer_mm * 2][0].push_back(square(row.type, row.x0, row.y0, 10.0f));
        const GcodeWriteResult result = write();
        EXPECT_FALSE(result.success) << row.what;
        EXPECT_NE(result.message.find("not saved to '" + job.output_path + "': "), std::string::npos)
            << row.what << ": " << result.message;
        EXPECT_NE(result.message.find(row.said), std::string::npos) << row.what << ": " << result.message;
        EXPECT_EQ(read_file_bytes(job.output_path), "older G-code\r\n") << row.what;
        EXPECT_EQ(folder_names(), std::vector<std::string>{"out.gcode"}) << row.what;
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages.back(), result.message);
    }
    // Travel beyond the bed prints nothing; the same path on the bed is saved.
    SetUp();
    // The travel reaches X 55 but is not extruded, so nothing fails. The perimeter spans 35..45 on
    // both axes, inside ±50.
    stack[kLayer_mm * 2][0].push_back(square(PathType::Travel, 45, 0, 10.0f));
    stack[kLayer_mm * 2][0].push_back(square(PathType::Perimeter, 35, 35, 10.0f));
    EXPECT_TRUE(write().success);
    // A round bed longer in Y than in X holds a path beyond the circle its X size spans.
    SetUp();
    job.printer.round_bed = true;
    job.printer.bed_size_y_mm = 200;
    // The bed is an ellipse with half-axes 50 and 100. The corner (5, 70) gives 25/2500 +
    // 4900/10000 = 0.5, which is under 1, so the corner is on the bed, although 70 lies beyond the
    // 50 mm circle that the X size alone would give.
    stack[kLayer_mm * 2][0].push_back(square(PathType::Perimeter, -5, 60, 10.0f));
    EXPECT_TRUE(write().success);
}

TEST_F(GcodeWriterTest, ALogThatCannotBeWrittenIsReportedButTheGcodeStays) {
    job.write_build_log = true;
    // A folder under the log's name makes only the log fail; the G-code itself is still written.
    fs::create_directory(job.output_path + ".log");  // a folder where the log should go
    const GcodeWriteResult result = write();
    EXPECT_TRUE(result.success);
    const std::string log_path = job.output_path + ".log";
    EXPECT_EQ(result.message, "Error: failed to save '" + log_path +
                                  "'.  Please give the name of a file, not of a folder.\n(Is a directory)");
    EXPECT_EQ(ui.messages.back(), result.message);
    EXPECT_NE(output().find("; Estimated Build Time:"), std::string::npos);
    // The folder is left in place rather than replaced by a log file.
    EXPECT_TRUE(fs::is_directory(log_path));
}

}  // namespace
