// The tuning wizard end to end: the wizard's window sets the parameter variation, the calibration cube is
// sliced, merged onto the bed and saved, and the saved G-code is read back: the tuned temperature at each
// layer, the <TUNINGVAL> token of the every-N-layers code, and no variation once the wizard is off.
#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Valuator.H>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/calibration_wizards.h"
#include "app_test_fixture.h"
#include "printjob/layer_merge.h"
#include "printjob/model_entry.h"
#include "profiles/hex_text.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

namespace {

// The layer thickness used for merging, and also the tolerance for height comparisons.
constexpr float kLayer_mm = 0.3f;

struct CubeBed {
    std::unique_ptr<ModelEntry> entry;
    SliceSettings settings = quick_slice_settings();
    SupportProfile support;
    LayerStack stack;
    ExtruderOrderMap order;
    bool ok = false;
};

// The function-local static means the slicing and merging run once and every test shares the
// result. Each failing step returns early with ok still false, and SetUp asserts ok.
const CubeBed& cube_bed() {
    static CubeBed bed = [] {
        CubeBed b;
        b.entry = std::make_unique<ModelEntry>("xyzCalibration_cube.stl");
        if (!load_test_entry(*b.entry, "xyzCalibration_cube.stl")) return b;
        b.entry->copy_count = 1;
        // One copy at the origin, with no prime pillar and no raft, so the merged layers hold only
        // the cube.
        b.entry->placements = {0, 0, 0};
        b.support.prime_pillar_mode = 0;
        b.support.raft_mode = 0;
        if (!slice_through_driver({b.entry.get()}, b.settings, b.support)) return b;
        LayerMergeOptions options;
        options.support = b.support;
        options.layer_thickness_mm = kLayer_mm;
        options.base_layer_thickness_mm = kLayer_mm;
        options.prime_limit = prime_limit_for_mode(0, kLayer_mm);
        options.materials.fill(merge_material(MaterialProfile()));
        build_bed_layers({b.entry.get()}, options, b.stack, b.order);
        // ok is set only when the merge produced at least one layer.
        b.ok = !b.stack.empty();
        return b;
    }();
    return bed;
}

// One layer of the saved file as this test reads it.
struct WrittenLayer {
    double z = 0;
    int temperature_at_first_move = -1;  // the last M104/M109 S value before the layer's first extrusion
    int variation_comment = -1;          // "; Wizard Parameter Variation: Temperature = N [C]", -1 without
};

// A trailing carriage return is stripped, so CRLF and LF files parse the same way.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A single pass over the lines. The last M104/M109 value is remembered, a variation comment waits
// for the next layer marker, and the first G1 with " E" after a marker records the temperature in
// force for that layer.
std::vector<WrittenLayer> read_layers(const std::string& gcode) {
    std::vector<WrittenLayer> layers;
    int temperature = -1;
    int pending_comment = -1;
    bool waiting_for_move = false;
    for (const std::string& line : lines_of(gcode)) {
        if (line.rfind("M104 S", 0) == 0 || line.rfind("M109 S", 0) == 0)
            temperature = std::atoi(line.c_str() + 6);
        const std::string variation = "; Wizard Parameter Variation: Temperature = ";
        if (line.rfind(variation, 0) == 0) pending_comment = std::atoi(line.c_str() + variation.size());
        if (line.rfind("; BEGIN_LAYER_OBJECT z=", 0) == 0) {
            WrittenLayer layer;
            // 23 is the length of "; BEGIN_LAYER_OBJECT z=".
            layer.z = std::atof(line.c_str() + 23);
            layer.variation_comment = pending_comment;
            // The comment is cleared so that a layer without its own comment reads -1 rather than
            // inheriting the previous one.
            pending_comment = -1;
            layers.push_back(layer);
            waiting_for_move = true;
        }
        // A G1 line with " E" counts as extrusion; travel moves without E are skipped.
        if (waiting_for_move && line.rfind("G1 ", 0) == 0 && line.find(" E") != std::string::npos) {
            layers.back().temperature_at_first_move = temperature;
            waiting_for_move = false;
        }
    }
    return layers;
}

class TuningGcode : public ::testing::Test {
  protected:
    // With DISPLAY cleared, the program keeps its console interface for the whole suite.
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
    void SetUp() override {
        ASSERT_TRUE(cube_bed().ok);
        view.height = cube_bed().entry->height;
        app.ui->view = &view;
        // The shared tuning_parameter is reset in both SetUp and TearDown, so one test's wizard
        // setting never reaches another test.
        tuning_parameter = TuningParameter();
    }
    void TearDown() override { tuning_parameter = TuningParameter(); }

    // The wizard's window: item, both ends and the best height, each through its callback.
    void set_wizard(int item, double bottom, double top, double best_z) {
        MainUI& ui = *app.ui;
        auto* choice = ui.widgets.as<Fl_Choice>(Kept::tune_parameter_choice);
        choice->value(item);
        // Each value is set and then its callback is run, so the program reacts as if the user had
        // made the change: the choice first, then bottom, top and best height.
        choice->do_callback();
        for (const auto& [slot, value] :
             {std::pair{Kept::tune_bottom_input, bottom}, std::pair{Kept::tune_top_input, top},
              std::pair{Kept::tune_best_z_input, best_z}}) {
            ui.widgets.as<Fl_Valuator>(slot)->value(value);
            ui.widgets.get(slot)->do_callback();
        }
    }
    double best_value() const { return app.ui->widgets.as<Fl_Valuator>(Kept::tuned_value_output)->value(); }

    // Saves the cube's G-code with the program's parameter variation; the file's text.
    std::string save(const std::string& n_layers_template = "", int every_n = 0) {
        const CubeBed& bed = cube_bed();
        GcodeJob job;
        job.output_path = dir.file("cube.gcode");
        job.bed_layers = &bed.stack;
        job.bed_order = &bed.order;
        job.entries = {bed.entry.get()};
        // Using "M104 S<TEMP>" for both warm and cool makes every temperature change appear as an
        // M104 line, which read_layers picks up.
        job.printer.g_code_same_warm = hex_encode_text("M104 S<TEMP>");
        job.printer.g_code_same_cool = hex_encode_text("M104 S<TEMP>");
        // With every_n at 0 the every-N-layers code stays empty.
        if (every_n > 0) {
            job.printer.g_code_N_layers = hex_encode_text(n_layers_template);
            job.printer.every_N_layers = every_n;
        }
        job.materials.assign(4, MaterialProfile());
        job.support = bed.support;
        job.settings = bed.settings;
        job.tuning = &tuning_parameter;
        const GcodeWriteResult result = write_gcode(job);
        EXPECT_TRUE(result.success) << result.message;
        return read_file_bytes(job.output_path);
    }

    struct HeightView : RecordingView {
        float height = 0;
        float layout_height_mm() const override { return height; }
    };

    AppFixture app;
    HeightView view;
    RecordingUserInterface recording;
    TempDir dir;
};

TEST_F(TuningGcode, TemperatureFollowsTheHeight) {
    // Item 1 varies the temperature from 230 at the bottom to 200 at the top. 215 is the midpoint,
    // so it is the expected value at height 10 when the top is 20.
    set_wizard(1, 230, 200, 10);
    EXPECT_NEAR(best_value(), 215, 0.2);
    const std::vector<WrittenLayer> layers = read_layers(save());
    ASSERT_GT(layers.size(), 30u);
    const double top = layers.back().z;
    EXPECT_NEAR(top, cube_bed().entry->height, kLayer_mm);
    // The first layer is left out of the check.
    for (size_t i = 1; i < layers.size(); ++i) {
        // Linear in height: at z = top / 2, 230 − 30 · 0.5 = 215; at the top, 200.
        const int expected = static_cast<int>(std::lround(230 - 30 * layers[i].z / top));
        EXPECT_EQ(layers[i].temperature_at_first_move, expected) << "z " << layers[i].z;
        EXPECT_EQ(layers[i].variation_comment, expected) << "z " << layers[i].z;
    }
    // Half-way up the print the temperature is half-way between the ends.
    int middle_layers = 0;
    for (const WrittenLayer& layer : layers) {
        // Only layers within half a layer of mid-height are checked.
        if (std::abs(layer.z - top / 2) > kLayer_mm / 2) continue;
        EXPECT_EQ(layer.temperature_at_first_move, 215) << layer.z;
        ++middle_layers;
    }
    EXPECT_GE(middle_layers, 1);
    EXPECT_TRUE(recording.messages.empty());
}

TEST_F(TuningGcode, TokenOnlyGivesLinearValuesAndLeavesTemperatures) {
    // Item 0 switches the wizard off and gives the untuned baseline; item 5 only fills the
    // <TUNINGVAL> token.
    set_wizard(0, 0, 100, 10);
    const std::vector<WrittenLayer> untuned = read_layers(save("M117 <TUNINGVAL>", 5));
    set_wizard(5, 0, 100, 10);
    const std::string gcode = save("M117 <TUNINGVAL>", 5);
    const std::vector<WrittenLayer> layers = read_layers(gcode);
    // Both saves use the same shared slicing, so their layer counts must match.
    ASSERT_EQ(layers.size(), untuned.size());
    ASSERT_FALSE(layers.empty());
    const double top = layers.back().z;
    for (size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(layers[i].variation_comment, -1);
        EXPECT_EQ(layers[i].temperature_at_first_move, untuned[i].temperature_at_first_move) << layers[i].z;
    }
    // Each "M117" follows a layer: its value is that layer's height's share of 100.
    std::vector<std::pair<double, double>> z_and_value;
    double z = 0;
    for (const std::string& line : lines_of(gcode)) {
        if (line.rfind("; BEGIN_LAYER_OBJECT z=", 0) == 0) z = std::atof(line.c_str() + 23);
        // Each M117 value is paired with the height of the most recent layer marker.
        if (line.rfind("M117 ", 0) == 0) z_and_value.emplace_back(z, std::atof(line.c_str() + 5));
    }
    ASSERT_GE(z_and_value.size(), 5u);
    // For example, at z = top / 2 the value is 50.
    for (const auto& [layer_z, value] : z_and_value) EXPECT_NEAR(value, 100 * layer_z / top, 0.01) << layer_z;
}

TEST_F(TuningGcode, OffAgainNothingVaries) {
    set_wizard(1, 230, 200, 10);
    // Switching back to item 0 sets the kind to none and the tuned value output to -1.
    set_wizard(0, 230, 200, 10);
    EXPECT_EQ(tuning_parameter.kind, TuningParameter::none);
    EXPECT_DOUBLE_EQ(best_value(), -1);
    const std::string gcode = save();
    EXPECT_EQ(gcode.find("Wizard Parameter Variation"), std::string::npos);
}

}  // namespace
