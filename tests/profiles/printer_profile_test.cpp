/*
 * Checks PrinterProfile: the default INI text with 101 settings in a fixed order, the decoded
 * default G-code templates, clamp_profile's ranges, and how extruder material names are matched
 * against the shared material_profiles list. It also covers the record that material_stand_ins()
 * returns for names that matched no material, clear_material_refs, and printer_ID_string line
 * feeds. The remaining tests cover keys that are read but never written, raw template text and
 * preload_configured. The fixture clears the shared profile lists around each test, because tests
 * assign material_profiles and clamp_profile reads it.
 */
#include "profiles/printer_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/hex_text.h"
#include "profiles/profile_ini.h"
#include "profiles/profile_lists.h"
#include "tests/profiles/profile_test_text.h"

namespace {

// The printer's keys in INI write order.
const std::vector<std::string> kExpectedWriteOrder = {"co_fore",
                                                      "co_back",
                                                      "co_3D_back",
                                                      "printer_ID_string",
                                                      "bed_STL_filename",
                                                      "MRU_style",
                                                      "MRU_support",
                                                      "MRU_material",
                                                      "extension",
                                                      "cost_per_hour",
                                                      "g_code_prefix",
                                                      "g_code_preheat",
                                                      "g_code_warm",
                                                      "g_code_same_warm",
                                                      "g_code_same_cool",
                                                      "g_code_cool",
                                                      "g_code_N_layers",
                                                      "g_code_postfix",
                                                      "g_code_pause",
                                                      "every_N_layers",
                                                      "post_process",
                                                      "num_extruders",
                                                      "firmware_type",
                                                      "add_comments",
                                                      "g4p_uses_seconds",
                                                      "fan_on",
                                                      "fan_off",
                                                      "fan_pwm",
                                                      "add_m101_g10",
                                                      "z_speed_mm_per_s",
                                                      "z_settle_mm",
                                                      "bed_size_x_mm",
                                                      "bed_size_y_mm",
                                                      "bed_size_z_mm",
                                                      "ext_radius",
                                                      "bed_offset_x_mm",
                                                      "bed_offset_y_mm",
                                                      "bed_offset_z_mm",
                                                      "bed_roughness_mm",
                                                      "round_bed",
                                                      "travel_speed_mm_per_s",
                                                      "rim_speed_mm_per_s",
                                                      "first_layer_speed_mm_per_s",
                                                      "dmax_per_layer_mm_per_s",
                                                      "xy_accel_mm_per_s_per_s",
                                                      "xy_steps_per_mm",
                                                      "lo_speed_top_mm_per_s",
                                                      "lo_speed_perim_mm_per_s",
                                                      "lo_speed_loops_mm_per_s",
                                                      "lo_speed_solid_mm_per_s",
                                                      "lo_speed_sparse_mm_per_s",
                                                      "hi_speed_top_mm_per_s",
                                                      "hi_speed_perim_mm_per_s",
                                                      "hi_speed_loops_mm_per_s",
                                                      "hi_speed_solid_mm_per_s",
                                                      "hi_speed_sparse_mm_per_s",
                                                      "top_raft_speed_mm_per_s",
                                                      "bottom_raft_speed_mm_per_s",
                                                      "ext_gain_1",
                                                      "ext_1_mat_name",
                                                      "ext_axis_1",
                                                      "ext_gain_2",
                                                      "ext_2_mat_name",
                                                      "ext_axis_2",
                                                      "ext_Xoff_2",
                                                      "ext_Yoff_2",
                                                      "ext_gain_3",
                                                      "ext_3_mat_name",
                                                      "ext_axis_3",
                                                      "ext_Xoff_3",
                                                      "ext_Yoff_3",
                                                      "ext_gain_4",
                                                      "ext_4_mat_name",
                                                      "ext_axis_4",
                                                      "ext_Xoff_4",
                                                      "ext_Yoff_4",
                                                      "heat_time_coef_1",
                                                      "nozzle_dia_1",
                                                      "nozzle_len_1",
                                                      "drive_len_1",
                                                      "heat_time_coef_2",
                                                      "nozzle_dia_2",
                                                      "nozzle_len_2",
                                                      "drive_len_2",
                                                      "heat_time_coef_3",
                                                      "nozzle_dia_3",
                                                      "nozzle_len_3",
                                                      "drive_len_3",
                                                      "heat_time_coef_4",
                                                      "nozzle_dia_4",
                                                      "nozzle_len_4",
                                                      "drive_len_4",
                                                      "model_ext",
                                                      "support_ext",
                                                      "support_body_ext",
                                                      "raft_ext",
                                                      "ext_order_optimize",
                                                      "solid_loop_overlap_fraction",
                                                      "min_seg_len_mm",
                                                      "z_step_mm",
                                                      "max_nodes_per_s"};

// Clearing both before and after each test keeps materials assigned by one test out of the next,
// so a test that expects an empty material list can rely on it.
class PrinterProfileTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override { clear_profile_lists(); }
};

TEST_F(PrinterProfileTest, DefaultTextHas101SettingsInWriteOrder) {
    PrinterProfile printer;
    ASSERT_EQ(PrinterProfile::settings_table().size(), 101u);
    const std::vector<std::string> lines = crlf_lines(printer.to_ini_text());
    ASSERT_EQ(lines.size(), 2u + 101u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "[sample printer]");
    for (std::size_t i = 0; i < kExpectedWriteOrder.size(); ++i) {
        EXPECT_EQ(lines[i + 2].substr(0, lines[i + 2].find('=')), kExpectedWriteOrder[i]);
    }
    // These defaults are checked by presence anywhere in the output, not by position. Hex fields
    // that are empty show as NULL, while post_process is plain text and shows nothing after "=".
    const auto has_line = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const char* line :
         {"extension=gcode", "num_extruders=1", "firmware_type=2", "heat_time_coef_1=0.0015",
          "xy_accel_mm_per_s_per_s=1500", "round_bed=0", "g_code_same_warm=NULL",
          "post_process=", "lo_speed_top_mm_per_s=7.5", "printer_ID_string=NULL"}) {
        EXPECT_TRUE(has_line(line)) << line;
    }
}

TEST_F(PrinterProfileTest, DefaultTemplatesDecodeToTheStockTexts) {
    const PrinterProfile printer;
    EXPECT_EQ(hex_decode_text(printer.g_code_N_layers), "; Maybe re-home X & Y?");
    EXPECT_EQ(hex_decode_text(printer.g_code_postfix),
              "; All used extruders are already 'Cooled' to 0\n; turn off the bed & chamber\nM140 S0\n");
    EXPECT_EQ(hex_decode_text(printer.g_code_prefix).substr(0, 17), "; [mm] mode\nG21\n;");
    EXPECT_EQ(printer.post_process, "");
    // g_code_same_cool holds the stored form, the word NULL, and not decoded text.
    EXPECT_EQ(printer.g_code_same_cool, "NULL");
    EXPECT_EQ(printer.ext_material_3, -1);
}

struct ClampCase {
    const char* key;
    const char* value;
    // A pointer to member lets one loop read back whichever float field each row sets.
    float PrinterProfile::*field;
    float expected;
};

TEST_F(PrinterProfileTest, ClampBringsFloatsIntoRange) {
    // max_nodes_per_s is rounded to the nearest whole number with halves going up (12.4 gives 12,
    // 12.5 gives 13) and has a floor of 0. Other fields have floors such as 1, 10, 0.001 and 0.1,
    // and a ceiling of 1.25 for the overlap fraction. An offset of -500 is kept as given.
    const ClampCase cases[] = {
        {"max_nodes_per_s", "12.4", &PrinterProfile::max_nodes_per_s, 12},
        {"max_nodes_per_s", "12.5", &PrinterProfile::max_nodes_per_s, 13},
        {"max_nodes_per_s", "-3", &PrinterProfile::max_nodes_per_s, 0},
        {"xy_steps_per_mm", "0.2", &PrinterProfile::xy_steps_per_mm, 1},
        {"bed_size_x_mm", "5", &PrinterProfile::bed_size_x_mm, 10},
        {"solid_loop_overlap_fraction", "2", &PrinterProfile::solid_loop_overlap_fraction, 1.25f},
        {"ext_gain_3", "0", &PrinterProfile::ext_gain_3, 0.001f},
        {"z_speed_mm_per_s", "-1", &PrinterProfile::z_speed_mm_per_s, 0.1f},
        {"bed_offset_x_mm", "-500", &PrinterProfile::bed_offset_x_mm, -500},
    };
    for (const ClampCase& c : cases) {
        PrinterProfile printer;
        ASSERT_NE(printer.set_by_key(c.key, c.value), nullptr) << c.key;
        printer.clamp_profile();
        EXPECT_EQ(printer.*c.field, c.expected) << c.key << "=" << c.value;
    }
}

// num_extruders is held to 1..4. Extruder choices are zero-based and held to 0..num_extruders - 1,
// so with 2 extruders a model_ext of 3 becomes 1 and a raft_ext of -1 becomes 0.
TEST_F(PrinterProfileTest, ExtruderCountAndChoicesAreClamped) {
    PrinterProfile printer;
    printer.num_extruders = 7;
    printer.clamp_profile();
    EXPECT_EQ(printer.num_extruders, 4);
    printer.num_extruders = 0;
    printer.clamp_profile();
    EXPECT_EQ(printer.num_extruders, 1);
    printer.num_extruders = 2;
    printer.model_ext = 3;
    printer.raft_ext = -1;
    printer.clamp_profile();
    EXPECT_EQ(printer.model_ext, 1);
    EXPECT_EQ(printer.raft_ext, 0);
}

// With no materials loaded, names are left alone. Once materials exist, a case-insensitive match
// keeps the name as written ("abs"). Every extruder's unmatched name, even one past num_extruders,
// takes the first material's display name.
TEST_F(PrinterProfileTest, UnknownExtruderMaterialsTakeTheFirstMaterial) {
    PrinterProfile printer;
    printer.ext_2_mat_name = "Gone";
    printer.clamp_profile();
    EXPECT_EQ(printer.ext_2_mat_name, "Gone");  // no materials: names stay

    MaterialProfile pla;
    pla.display_name = "PLA";
    MaterialProfile abs;
    abs.display_name = "ABS";
    material_profiles = {pla, abs};
    printer.ext_1_mat_name = "abs";  // found, case ignored
    printer.clamp_profile();
    EXPECT_EQ(printer.ext_1_mat_name, "abs");
    EXPECT_EQ(printer.ext_2_mat_name, "PLA");  // even with one extruder
    EXPECT_EQ(printer.ext_4_mat_name, "PLA");
}

// A name with blanks at its ends names its material and loses them; a name from the printer's text that no
// material has takes the first material and is kept as written for as long as the printer holds that
// stand-in, for the extruders the printer has. An empty name names nothing, and neither does a name the
// program set itself.
TEST_F(PrinterProfileTest, MaterialNamesThatNameNoMaterialAreKeptAsWritten) {
    MaterialProfile abs;
    abs.display_name = "ABS";
    MaterialProfile pla;
    pla.display_name = "PLA";
    material_profiles = {abs, pla};
    PrinterProfile printer;
    // With three extruders, ext_4 lies beyond the count. ext_1 is trimmed to "PLA". ext_2's "PLX"
    // becomes "ABS" and is recorded. ext_3's empty name becomes "ABS" without a record, and so
    // does ext_4's "Gone", since that extruder is beyond the count.
    printer.num_extruders = 3;
    printer.set_by_key("ext_1_mat_name", " PLA\t");
    printer.set_by_key("ext_2_mat_name", "PLX");
    printer.set_by_key("ext_3_mat_name", "");
    printer.set_by_key("ext_4_mat_name", "Gone");  // an extruder the printer lacks
    printer.clamp_profile();
    EXPECT_EQ(printer.ext_1_mat_name, "PLA");
    EXPECT_EQ(printer.ext_2_mat_name, "ABS");
    EXPECT_EQ(printer.ext_3_mat_name, "ABS");
    EXPECT_EQ(printer.ext_4_mat_name, "ABS");
    const auto stand_ins = printer.material_stand_ins();
    ASSERT_EQ(stand_ins.size(), 1u);
    // Record extruders are zero-based, so index 1 is ext_2_mat_name.
    EXPECT_EQ(stand_ins[0].extruder, 1);
    EXPECT_EQ(stand_ins[0].written, "PLX");
    EXPECT_EQ(stand_ins[0].used, "ABS");
    printer.num_extruders = 4;
    printer.clamp_profile();  // a second clamp keeps what the first one replaced
    // The second record is ext_4's "Gone", now within the count, even though its field already
    // reads "ABS" from the first clamp.
    EXPECT_EQ(printer.material_stand_ins().size(), 2u);

    // No part of the settings.
    PrinterProfile forgotten = printer;
    // Forgetting indices 1 and 3 removes both records. The equality check and identical INI text
    // show the records take no part in comparison or output.
    forgotten.forget_material_stand_in(1);
    forgotten.forget_material_stand_in(3);
    EXPECT_TRUE(forgotten.material_stand_ins().empty());
    EXPECT_EQ(forgotten, printer);
    EXPECT_EQ(forgotten.to_ini_text(), printer.to_ini_text());

    // Another material chosen ends the stand-in; choosing the first material again does not bring it back,
    // and a name the program sets that names no material is none.
    printer.ext_2_mat_name = "PLA";
    printer.clamp_profile();
    printer.ext_2_mat_name = "ABS";
    printer.clamp_profile();
    printer.ext_3_mat_name = "Deleted";
    printer.clamp_profile();
    // The "PLX" record ended when PLA was chosen, and "Deleted" was set in code and adds none, so
    // only ext_4's record (index 3) is left.
    ASSERT_EQ(printer.material_stand_ins().size(), 1u);
    EXPECT_EQ(printer.material_stand_ins()[0].extruder, 3);
    // A deleted material's name is no word of the printer's any more, even when its file held it.
    printer.set_by_key("ext_1_mat_name", "PLA");
    // clear_material_refs empties ext_1's name that came from set_by_key. "PLA" assigned
    // afterwards in code and then missing from the list adds no record, so the count stays at one.
    printer.clear_material_refs("PLA");
    printer.ext_1_mat_name = "PLA";
    material_profiles = {abs};
    printer.clamp_profile();
    ASSERT_EQ(printer.material_stand_ins().size(), 1u);
}

TEST_F(PrinterProfileTest, IdStringIsKeptPlainWithLineFeedsAndWrittenAsHex) {
    PrinterProfile printer;
    printer.printer_ID_string = "Line one\r\nLine two";
    // to_ini_text rewrites the field itself, turning CRLF into LF, and writes the hex of the LF
    // form. Reading that hex back restores the same plain text.
    const std::string text = printer.to_ini_text();
    EXPECT_EQ(printer.printer_ID_string, "Line one\nLine two");
    EXPECT_NE(text.find("printer_ID_string=" + hex_encode_text("Line one\nLine two") + "\r\n"),
              std::string::npos);
    PrinterProfile read;
    EXPECT_STREQ(read.set_by_key("printer_ID_string", hex_encode_text("Line one\nLine two")),
                 "printer_ID_string");
    EXPECT_EQ(read.printer_ID_string, "Line one\nLine two");
}

TEST_F(PrinterProfileTest, LegacyMaterialIndicesAreReadButNeverWritten) {
    PrinterProfile printer;
    // Keys match without regard to case, and set_by_key returns the key's own spelling.
    // ext_material_N keys are read into their fields but never appear in the output.
    EXPECT_STREQ(printer.set_by_key("ext_material_2", "5"), "ext_material_2");
    EXPECT_EQ(printer.ext_material_2, 5);
    EXPECT_STREQ(printer.set_by_key("NUM_EXTRUDERS", "3"), "num_extruders");
    EXPECT_EQ(printer.num_extruders, 3);
    EXPECT_EQ(printer.to_ini_text().find("ext_material"), std::string::npos);
}

TEST_F(PrinterProfileTest, HexTemplatesAreStoredExactlyAsRead) {
    PrinterProfile printer;
    // Template values are not checked as hex when read; the given text is stored and written back
    // byte for byte.
    printer.set_by_key("g_code_warm", "not hex at all");
    EXPECT_EQ(printer.g_code_warm, "not hex at all");
    EXPECT_NE(printer.to_ini_text().find("\r\ng_code_warm=not hex at all\r\n"), std::string::npos);
}

TEST_F(PrinterProfileTest, ClearMaterialRefsComparesExactly) {
    PrinterProfile printer;
    printer.ext_1_mat_name = "PLA";
    printer.ext_3_mat_name = "pla";
    printer.MRU_material = "PLA";
    // Only exact, case-sensitive matches are cleared, so "pla" stays. True here because ext_1 held
    // the name; the second call finds nothing left and returns false.
    EXPECT_TRUE(printer.clear_material_refs("PLA"));
    EXPECT_EQ(printer.ext_1_mat_name, "");
    EXPECT_EQ(printer.ext_3_mat_name, "pla");
    EXPECT_EQ(printer.MRU_material, "");
    EXPECT_FALSE(printer.clear_material_refs("PLA"));
}

// Only a material one of the printer's extruders held must be mapped anew: the last used material and the
// extruders beyond the printer's count are cleared without counting.
TEST_F(PrinterProfileTest, ClearMaterialRefsTellsWhenAnExtruderHeldIt) {
    const struct {
        const char* what;
        int extruders;
        bool in_mru, in_extruder_2;
        bool unmapped;
    } rows[] = {
        {"the last used material only", 2, true, false, false},
        {"extruder 2 of two", 2, false, true, true},
        {"extruder 2 of a one-extruder printer", 1, true, true, false},
        {"nowhere", 4, false, false, false},
    };
    for (const auto& row : rows) {
        PrinterProfile printer;
        printer.num_extruders = row.extruders;
        printer.ext_1_mat_name = "ABS";
        if (row.in_mru) printer.MRU_material = "PLA";
        if (row.in_extruder_2) printer.ext_2_mat_name = "PLA";
        EXPECT_EQ(printer.clear_material_refs("PLA"), row.unmapped) << row.what;
        // Whatever the return value, MRU_material and ext_2 are always emptied and the unrelated
        // ext_1 is untouched.
        EXPECT_EQ(printer.MRU_material, "") << row.what;
        EXPECT_EQ(printer.ext_2_mat_name, "") << row.what;
        EXPECT_EQ(printer.ext_1_mat_name, "ABS") << row.what;
    }
}

// Preload needs a nonzero firmware_type, at least one extruder, and a positive drive_len for each
// extruder within the count. A count above 4 checks only the four existing drive lengths.
TEST_F(PrinterProfileTest, PreloadNeedsA5DFirmwareAndMeasuredExtruders) {
    PrinterProfile printer;
    EXPECT_FALSE(printer.preload_configured());  // drive length 0 by default
    printer.drive_len_1 = 30;
    EXPECT_TRUE(printer.preload_configured());
    printer.num_extruders = 2;
    EXPECT_FALSE(printer.preload_configured());
    printer.drive_len_2 = 30;
    EXPECT_TRUE(printer.preload_configured());
    printer.firmware_type = 0;
    EXPECT_FALSE(printer.preload_configured());
    printer.firmware_type = 1;
    printer.num_extruders = 9;  // unclamped: only four extruders exist
    printer.drive_len_3 = printer.drive_len_4 = 1;
    EXPECT_TRUE(printer.preload_configured());
    printer.num_extruders = 0;
    // Zero extruders gives false even though every drive length is now set.
    EXPECT_FALSE(printer.preload_configured());
}

}  // namespace
