// No printer or material value can crash or overflow the print job's path output: every numeric key of the
// two kinds, at zero, -1, huge, NaN, infinite and the type's extremes, is read as the INI reader reads it,
// clamped as every stored profile is, and used to time and write three sliced layers (and the raft) of the
// calibration cube. The sanitizer build checks that nothing on the way is undefined.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "printjob/gcode_format.h"
#include "printjob/gcode_path_output.h"
#include "printjob/motion_model.h"
#include "support/first_layers.h"
#include "support/test_support.h"

namespace {

// The cube's bottom layers with a raft, sliced once.
const FirstLayers& sliced_cube() {
    static const FirstLayers layers = [] {
        RecordingUserInterface ui;
        SupportProfile support;
        support.raft_mode = 2;
        support.raft_interface_layers = 1;
        SliceSettingsControls controls;
        controls.oversample_res_mm = 0.25f;
        const SliceSettings settings =
            make_slice_settings(PrinterProfile(), MaterialProfile(), StyleProfile(), support, controls);
        ModelGeometry cube;
        cube.load_file(test_data_path("xyzCalibration_cube.stl"), false);
        return slice_first_layers(cube, settings, 3);
    }();
    return layers;
}

// Times and writes every layer of the cube with these profiles; returns the G-code's size.
long write_cube(const PrinterProfile& printer, const std::vector<MaterialProfile>& materials) {
    const StyleProfile style;
    SupportProfile support;
    support.raft_mode = 2;
    const SliceSettings settings = make_slice_settings(printer, materials[0], style, support, {});
    std::array<ExtruderState, 4> extruders;
    fill_extruder_states(extruders, printer, materials);
    std::FILE* file = std::tmpfile();
    if (!file) return -1;
    GcodeWriteState state;
    std::vector<PathList> layers = sliced_cube().layers;
    layers.insert(layers.begin(), sliced_cube().raft);
    const std::vector<int> order = {0};
    GcodeOutput output(file, printer.add_comments != 0);
    for (size_t i = 0; i < layers.size(); ++i) {
        state.layer_index = static_cast<int>(i);
        state.layer_z_mm = 0.3f * static_cast<float>(i + 1);
        const MotionContext context{printer, style, support, settings, extruders[0], 0.5f, 1, 2};
        double volume = 0.0;
        estimate_layer_time(layers[i], context, static_cast<int>(i), volume, LayerTimeOptions{});
        const ExtruderBlockInput input{layers[i], order, 0,       true,     0.3f,      2,
                                       0.1f,      "",    {},      nullptr,  materials, extruders,
                                       printer,   style, support, settings, 0.5f};
        write_extruder_block_paths(output, state, input);
    }
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

std::vector<std::string> value_texts(SettingType type) {
    std::vector<std::string> texts = {"0", "-1", "1e20", "-1e20", "nan", "inf"};
    if (type == SettingType::real) texts.insert(texts.end(), {"3.40282e+38", "-3.40282e+38", "1e-45"});
    if (type == SettingType::integer) texts.insert(texts.end(), {"2147483647", "-2147483648"});
    if (type == SettingType::unsigned_integer) texts.push_back("4294967295");
    return texts;
}

struct KeyCase {
    bool printer;
    std::string key;
    SettingType type;
};

std::vector<KeyCase> numeric_keys() {
    std::vector<KeyCase> cases;
    auto numeric = [](SettingType t) {
        return t == SettingType::integer || t == SettingType::unsigned_integer || t == SettingType::flag ||
               t == SettingType::real;
    };
    for (const SettingRow<PrinterProfile>& row : PrinterProfile::settings_table())
        if (numeric(row.type)) cases.push_back({true, row.key, row.type});
    for (const SettingRow<MaterialProfile>& row : MaterialProfile::settings_table())
        if (numeric(row.type)) cases.push_back({false, row.key, row.type});
    return cases;
}

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << (c.printer ? "printer key " : "material key ") << c.key;
}

class PathOutputKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PathOutputKey, ExtremeValuesWriteTheLayers) {
    ASSERT_FALSE(sliced_cube().layers.empty());
    ASSERT_GT(sliced_cube().path_count, 0u);
    const KeyCase& c = GetParam();
    for (const std::string& value : value_texts(c.type)) {
        PrinterProfile printer;
        std::vector<MaterialProfile> materials(4);
        if (c.printer) {
            ASSERT_NE(printer.set_by_key(c.key, value), nullptr);
            printer.clamp_profile();
        } else {
            for (MaterialProfile& material : materials) {
                ASSERT_NE(material.set_by_key(c.key, value), nullptr);
                material.clamp_profile();
            }
        }
        EXPECT_GT(write_cube(printer, materials), 0) << c.key << "=" << value;
    }
}

std::string key_name(const ::testing::TestParamInfo<KeyCase>& info) {
    return std::string(info.param.printer ? "printer_" : "material_") + info.param.key;
}

INSTANTIATE_TEST_SUITE_P(Keys, PathOutputKey, ::testing::ValuesIn(numeric_keys()), key_name);

}  // namespace
