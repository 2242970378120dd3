// No setting value can crash, hang or overflow slicing: every numeric key of the four profile kinds, and
// every field of the snapshot, set to zero, -1, huge, NaN, infinite and the type's extremes, is read and
// used to slice the bottom three layers of the calibration cube. Each slice either gives paths or is
// refused with a message; the sanitizer build checks that nothing on the way is undefined.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "profiles/profile_ini.h"
#include "support/first_layers.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

namespace {

// Bit-for-bit equality of two snapshots (settings_equal lets a NaN match anything).
bool same_snapshot(const SliceSettings& a, const SliceSettings& b) {
    for (const SettingRow<SliceSettings>& row : SliceSettings::settings_table()) {
        const bool same = std::visit(
            [&](auto SliceSettings::*member) {
                using T = std::remove_cvref_t<decltype(a.*member)>;
                if constexpr (std::is_same_v<T, float>)
                    return std::bit_cast<uint32_t>(a.*member) == std::bit_cast<uint32_t>(b.*member);
                else
                    return a.*member == b.*member;
            },
            row.member);
        if (!same) return false;
    }
    return true;
}

// The profiles every case starts from: a raft under the cube and a brim, so that their settings matter.
StyleProfile base_style() {
    return StyleProfile();
}
SupportProfile base_support() {
    SupportProfile support;
    support.raft_mode = 2;
    support.raft_interface_layers = 1;
    support.brim_mm = 1.0f;
    return support;
}

SliceSettings snapshot_of(const PrinterProfile& printer, const MaterialProfile& material,
                          const StyleProfile& style, const SupportProfile& support) {
    // A coarse resolution keeps the many slices of these tables quick; the cut works the same.
    SliceSettingsControls controls;
    controls.oversample_res_mm = 0.25f;
    return make_slice_settings(printer, material, style, support, controls);
}

const SliceSettings& base_snapshot() {
    static const SliceSettings settings =
        snapshot_of(PrinterProfile(), MaterialProfile(), base_style(), base_support());
    return settings;
}

// Slices three layers of the cube copy and checks the outcome: paths, or a refusal that the user was told.
void expect_paths_or_refusal(const SliceSettings& settings, const std::string& what) {
    RecordingUserInterface ui;
    ModelGeometry cube;
    ASSERT_GT(cube.load_file(test_data_path("xyzCalibration_cube.stl"), false), 0.0f);
    const FirstLayers sliced = slice_first_layers(cube, settings, 3);
    if (sliced.preparation.refused) {
        EXPECT_FALSE(sliced.preparation.refusal.empty()) << what;
        ASSERT_FALSE(ui.messages.empty()) << what;
        EXPECT_EQ(ui.messages.front(), sliced.preparation.refusal) << what;
        EXPECT_TRUE(sliced.layers.empty()) << what;
        return;
    }
    ASSERT_EQ(sliced.layers.size(), 3u) << what;
    EXPECT_GT(sliced.path_count, 0u) << what << ": sliced, but no paths and no message";
    for (const PathList& layer : sliced.layers)
        for (const ToolPath& path : layer)
            for (const float v : path.points) ASSERT_TRUE(std::isfinite(v)) << what;
}

// The value texts tried for every numeric key, with the extremes of the key's type.
std::vector<std::string> value_texts(SettingType type) {
    std::vector<std::string> texts = {"0", "-1", "1e20", "-1e20", "nan", "inf", "-inf"};
    switch (type) {
        case SettingType::integer:
        case SettingType::flag:
            texts.insert(texts.end(), {"2147483647", "-2147483648", "99999999999"});
            break;
        case SettingType::unsigned_integer:
            texts.insert(texts.end(), {"4294967295", "99999999999"});
            break;
        case SettingType::real:
            texts.insert(texts.end(), {"3.40282e+38", "-3.40282e+38", "1.17549e-38", "1e-45", "1e39"});
            break;
        default:
            break;
    }
    return texts;
}

struct KeyCase {
    int kind;  // 0 printer, 1 material, 2 style, 3 support
    std::string key;
    SettingType type;
};

template <class Profile>
void add_numeric_keys(int kind, std::vector<KeyCase>& cases) {
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        if (row.type == SettingType::integer || row.type == SettingType::unsigned_integer ||
            row.type == SettingType::flag || row.type == SettingType::real)
            cases.push_back({kind, row.key, row.type});
    }
}

std::vector<KeyCase> every_numeric_key() {
    std::vector<KeyCase> cases;
    add_numeric_keys<PrinterProfile>(0, cases);
    add_numeric_keys<MaterialProfile>(1, cases);
    add_numeric_keys<StyleProfile>(2, cases);
    add_numeric_keys<SupportProfile>(3, cases);
    return cases;
}

// Reads "[Hand made]" with the one key from an INI text into a record of the kind, on top of `record`;
// checks that the record's INI text reads back to the same text.
template <class Profile>
void read_hand_made(Profile& record, const std::string& key, const std::string& value) {
    const std::string ini = "\r\n[Hand made]\r\n" + key + "=" + value + "\r\n";
    std::vector<Profile> read = read_profiles_from_ini_text<Profile>(ini);
    ASSERT_EQ(read.size(), 1u) << ini;
    record.set_by_key(key, value);
    const std::string text = record.to_ini_text();
    std::vector<Profile> again = read_profiles_from_ini_text<Profile>(text);
    ASSERT_EQ(again.size(), 1u);
    again[0].display_name = record.display_name;
    EXPECT_EQ(again[0].to_ini_text(), text) << key << "=" << value;
}

const char* const kProfileKindNames[] = {"printer", "material", "style", "support"};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << kProfileKindNames[c.kind] << " key " << c.key;
}

class EveryProfileKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EveryProfileKey, ExtremeValuesSliceOrAreRefused) {
    const KeyCase& c = GetParam();
    std::vector<SliceSettings> sliced = {base_snapshot()};  // the base itself has a test of its own
    for (const std::string& value : value_texts(c.type)) {
        PrinterProfile printer;
        MaterialProfile material;
        StyleProfile style = base_style();
        SupportProfile support = base_support();
        switch (c.kind) {
            case 0:
                read_hand_made(printer, c.key, value);
                break;
            case 1:
                read_hand_made(material, c.key, value);
                break;
            case 2:
                read_hand_made(style, c.key, value);
                break;
            default:
                read_hand_made(support, c.key, value);
                break;
        }
        const SliceSettings settings = snapshot_of(printer, material, style, support);
        bool seen = false;
        for (const SliceSettings& done : sliced) seen = seen || same_snapshot(done, settings);
        if (seen) continue;
        sliced.push_back(settings);
        expect_paths_or_refusal(settings, c.key + "=" + value);
    }
}

std::string key_case_name(const ::testing::TestParamInfo<KeyCase>& info) {
    return std::string(kProfileKindNames[info.param.kind]) + "_" + info.param.key;
}

INSTANTIATE_TEST_SUITE_P(Keys, EveryProfileKey, ::testing::ValuesIn(every_numeric_key()), key_case_name);

TEST(SettingsRobustness, TheBaseSettingsSliceTheCube) {
    expect_paths_or_refusal(base_snapshot(), "base");
    RecordingUserInterface ui;
    ModelGeometry cube;
    ASSERT_GT(cube.load_file(test_data_path("xyzCalibration_cube.stl"), false), 0.0f);
    const FirstLayers sliced = slice_first_layers(cube, base_snapshot(), 3);
    EXPECT_TRUE(sliced.preparation.prepared());
    EXPECT_FALSE(sliced.raft.empty());
    for (const PathList& layer : sliced.layers) EXPECT_FALSE(layer.empty());
}

// Every field of the snapshot itself, which the driver may get from elsewhere than clamped profiles.
struct FieldCase {
    std::string field;
};

std::vector<FieldCase> every_field() {
    std::vector<FieldCase> cases;
    for (const SettingRow<SliceSettings>& row : SliceSettings::settings_table()) cases.push_back({row.key});
    return cases;
}

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << "field " << c.field;
}

class EverySnapshotField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EverySnapshotField, ExtremeValuesSliceOrAreRefused) {
    const SettingRow<SliceSettings>* row =
        find_setting_row(SliceSettings::settings_table(), GetParam().field);
    ASSERT_NE(row, nullptr);
    constexpr float kFloats[] = {0.0f,
                                 -1.0f,
                                 1e20f,
                                 -1e20f,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::denorm_min()};
    constexpr int kInts[] = {
        0, -1, 1 << 20, -(1 << 20), std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    std::vector<SliceSettings> cases;
    std::visit(
        [&](auto SliceSettings::*member) {
            using T = std::remove_cvref_t<decltype(SliceSettings().*member)>;
            if constexpr (std::is_same_v<T, float>) {
                for (const float v : kFloats) {
                    cases.push_back(base_snapshot());
                    cases.back().*member = v;
                }
            } else if constexpr (std::is_same_v<T, int>) {
                for (const int v : kInts) {
                    cases.push_back(base_snapshot());
                    cases.back().*member = v;
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                cases.push_back(base_snapshot());
                cases.back().*member = !(base_snapshot().*member);
            }
        },
        row->member);
    for (size_t i = 0; i < cases.size(); ++i)
        expect_paths_or_refusal(cases[i], GetParam().field + " case " + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(Fields, EverySnapshotField, ::testing::ValuesIn(every_field()),
                         [](const ::testing::TestParamInfo<FieldCase>& param_info) {
                             return param_info.param.field;
                         });

// The slicing driver itself, on the whole cube, with snapshot values that no profile gives: it slices or
// refuses, and the refusal is the entry's outcome with the text the user was shown.
TEST(SettingsRobustness, TheDriverSlicesOrRefusesExtremeSnapshots) {
    struct Case {
        const char* what;
        void (*change)(SliceSettings&);
        SliceOutcome outcome;
    };
    const Case cases[] = {
        {"endless raft interface", [](SliceSettings& s) { s.raft_extra_interface_layers = 2147483647; },
         SliceOutcome::sliced},
        {"NaN loops", [](SliceSettings& s) { s.num_ISOs = std::numeric_limits<float>::quiet_NaN(); },
         SliceOutcome::sliced},
        {"endless loops", [](SliceSettings& s) { s.num_ISOs = 1e20f; }, SliceOutcome::sliced},
        {"lowest infill code", [](SliceSettings& s) { s.infill_style = std::numeric_limits<int>::min(); },
         SliceOutcome::sliced},
        {"thicker than the cube", [](SliceSettings& s) { s.layer_thickness_mm = 1e20f; },
         SliceOutcome::refused},
    };
    for (const Case& c : cases) {
        RecordingUserInterface ui;
        SliceSettings settings = base_snapshot();
        settings.layer_thickness_mm = 0.5f;  // few layers: the whole cube is sliced
        c.change(settings);
        SlicedModel sliced;
        sliced.slice("xyzCalibration_cube.stl", settings);
        EXPECT_EQ(sliced.report.result.outcome, c.outcome) << c.what;
        if (c.outcome == SliceOutcome::sliced) {
            EXPECT_FALSE(sliced.layers().empty()) << c.what;
        } else {
            ASSERT_FALSE(ui.messages.empty()) << c.what;
            EXPECT_EQ(sliced.report.result.reason, ui.messages.front()) << c.what;
        }
    }
}

}  // namespace
