/*
 * Tests for the four profile wizards: each test builds a profile with apply_wizard and checks the
 * fields it fills, decoding hex-stored G-code and notes with hex_decode_text before comparing.
 * PrinterWizard clears the shared profile lists around each test, and its printer helper fixes
 * every answer but extruders, firmware, steps and origin. The last test sweeps ordinary answers
 * for all four kinds and asks that settings_no_printer_takes refuses nothing and that reading each
 * record's INI text back raises no value notes.
 */
#include "profiles/profile_wizard_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "profiles/hex_text.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/profile_ini.h"
#include "profiles/profile_lists.h"
#include "profiles/setting_refusals.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

namespace {

class PrinterWizard : public ::testing::Test {
  protected:
    // Clearing before and after keeps these tests apart from profiles that other tests left in the
    // global lists.
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override { clear_profile_lists(); }

    // A printer from the wizard with the usual answers and the given ones.
    static PrinterProfile printer(int extruders, int firmware, float xy_steps = 80, float z_steps = 400,
                                  bool origin_in_centre = false) {
        PrinterProfile p;
        // Fixed answers: bed 200 x 180 x 150 mm, and 0.4, 2 and 30, which OneExtruder5DPrinter
        // finds again in nozzle_dia_4, nozzle_len_3 and drive_len_2.
        p.apply_wizard(extruders, firmware, 200, 180, 150, origin_in_centre, true, xy_steps, z_steps, 0.4f, 2,
                       30);
        return p;
    }
};

TEST_F(PrinterWizard, OneExtruder5DPrinter) {
    PrinterProfile p = printer(1, 2);
    // The text "NULL" stands for a template the wizard leaves empty; firmware 0 in the next test
    // gets a real preheat template instead.
    EXPECT_EQ(p.g_code_preheat, "NULL");
    EXPECT_EQ(hex_decode_text(p.g_code_prefix),
              "; [mm] mode\nG21\n; Absolute position mode\nG90\n; Absolute Extruder mode\nM82\n"
              "; Start heating the Bed\nM140 S<BED>\n; Home the axes\nG28\n; Wait till the Bed is heated\n"
              "M190 S<BED>\n; Heated chamber G-code is not universal\n;M141 S<BOX>\n;M191 S<BOX>\n");
    EXPECT_EQ(p.fan_pwm, 1);
    EXPECT_EQ(p.g4p_uses_seconds, 0);
    EXPECT_EQ(p.g_code_N_layers, "NULL");
    // Only the first 36 bytes are compared, exactly the length of the expected comment line, so
    // the rest of the template may change freely.
    EXPECT_EQ(hex_decode_text(p.g_code_same_warm).substr(0, 36), "; Move to the start of the next path");
    EXPECT_EQ(p.firmware_type, 2);
    EXPECT_EQ(p.bed_size_x_mm, 200.0f);
    // With the origin not in the centre the offsets are half the bed: 200 / 2 = 100 and 180 / 2 =
    // 90; the next test puts the origin in the centre and gets 0.
    EXPECT_EQ(p.bed_offset_x_mm, 100.0f);
    EXPECT_EQ(p.bed_offset_y_mm, 90.0f);
    EXPECT_TRUE(p.round_bed);
    EXPECT_EQ(p.nozzle_dia_4, 0.4f);
    EXPECT_EQ(p.nozzle_len_3, 2.0f);
    EXPECT_EQ(p.drive_len_2, 30.0f);
    EXPECT_TRUE(p.preload_configured());
}

TEST_F(PrinterWizard, TwoExtruderSpeedDialectPrinter) {
    PrinterProfile p = printer(2, 0, 80, 400, true);
    EXPECT_EQ(p.g4p_uses_seconds, 1);
    EXPECT_EQ(p.fan_pwm, 0);
    // Placeholders such as <EXT+1> and <TEMP> stay in the template text unreplaced.
    EXPECT_EQ(
        hex_decode_text(p.g_code_warm),
        "; Select extruder, warm and wait, purge\nG4 P0\nM<EXT+1>04 S<TEMP>\nM542\nM55<EXT+1> P32000 S900\n"
        "M543\n");
    EXPECT_NE(p.g_code_preheat, "NULL");
    const std::string prefix = hex_decode_text(p.g_code_prefix);
    // Firmware 0 writes no extruder-mode line at all, unlike firmware 2 (absolute, M82) and
    // firmware 1 (relative, M83).
    EXPECT_EQ(prefix.find("Extruder mode"), std::string::npos);
    EXPECT_EQ(p.bed_offset_x_mm, 0.0f);
    EXPECT_EQ(p.num_extruders, 2);
}

TEST_F(PrinterWizard, StepsDecideResolutionAndOddAnswersAreClamped) {
    PrinterProfile p = printer(1, 1, 80, 400);
    EXPECT_EQ(p.xy_steps_per_mm, 80.0f);
    // The expected values equal 2 / 80 and 1 / 400 for the 80 xy and 400 z steps given.
    EXPECT_FLOAT_EQ(p.min_seg_len_mm, 0.025f);
    EXPECT_FLOAT_EQ(p.z_step_mm, 0.0025f);
    EXPECT_NE(hex_decode_text(p.g_code_prefix).find("; Relative Extruder mode\nM83\n"), std::string::npos);
    // Zero steps leave both resolutions at 0 while xy_steps_per_mm falls back to 200; 7 extruders
    // are cut to 4 and firmware -1 to 0.
    p = printer(7, -1, 0, 0);
    EXPECT_EQ(p.xy_steps_per_mm, 200.0f);
    EXPECT_EQ(p.min_seg_len_mm, 0.0f);
    EXPECT_EQ(p.z_step_mm, 0.0f);
    EXPECT_EQ(p.firmware_type, 0);  // clamped, yet with the 5D templates
    EXPECT_EQ(p.g4p_uses_seconds, 0);
    EXPECT_EQ(p.num_extruders, 4);
}

TEST(MaterialWizard, FamilyRowsTemperaturesAndNote) {
    MaterialProfile m;
    m.apply_wizard("PLA", 1.75f, 210, 60.7f, false);
    EXPECT_EQ(m.temperature_C, 210);
    EXPECT_EQ(m.first_layer_C, 210);
    // keep_warm_C differs from the 210 C extrusion temperature, while first_layer_C copies it.
    EXPECT_EQ(m.keep_warm_C, 158);
    // The bed answer 60.7 is stored as 60, yet the next test's 212.6 C becomes 213, so the two are
    // not converted the same way.
    EXPECT_EQ(m.bed_C, 60);
    EXPECT_EQ(m.chamber_C, 0);
    EXPECT_EQ(m.fan_loops_percent, 40);
    EXPECT_EQ(m.fan_inside_percent, 40);
    EXPECT_EQ(m.fan_cool_percent, 50);
    EXPECT_FLOAT_EQ(m.matl_viscosity_over_elasticity_us, 0.75f);
    EXPECT_EQ(m.preload_speed_mm_per_s, 25.0f);
    // 31.25 is 1.25 times the 25 mm/s preload speed.
    EXPECT_FLOAT_EQ(m.destring_speed_mm_per_s, 31.25f);
    EXPECT_EQ(m.fiber_dia_mm, 1.75f);
    EXPECT_EQ(m.g_code_matl, "");
    EXPECT_EQ(m.shrink_percent_y, 0.0f);
    EXPECT_EQ(m.purge_vol_mm3, 42.0f);
    EXPECT_EQ(hex_decode_text(m.matl_user_notes),
              "Material Profile Wizard\n> Material: PLA\n> Filament diameter = 1.75 [mm]\n"
              "> Extrusion temperature = 210 [C]\n");
}

TEST(MaterialWizard, HeatedChamberOddLabelsAndNoLabel) {
    MaterialProfile m;
    m.apply_wizard("Nylon", 2.85f, 212.6f, 0, true);
    EXPECT_EQ(m.temperature_C, 213);
    EXPECT_EQ(m.chamber_C, 53);
    EXPECT_EQ(m.fan_loops_percent, 30);
    EXPECT_FLOAT_EQ(m.matl_viscosity_over_elasticity_us, 1.5f);

    MaterialProfile upper_y;
    upper_y.apply_wizard("NYLON", 2.85f, 250, 0, false);
    // The family label is matched case-sensitively: "NYLON" falls to the "Other" row and its 0.15.
    EXPECT_FLOAT_EQ(upper_y.matl_viscosity_over_elasticity_us, 0.15f);  // "Other"

    for (const char* short_label : {"", "P"}) {
        MaterialProfile odd;
        odd.apply_wizard(short_label, 1.75f, 200, 0, false);
        EXPECT_FLOAT_EQ(odd.matl_viscosity_over_elasticity_us, 0.15f) << short_label;
    }

    MaterialProfile none;
    // A null label ends the note right after "Material: ", and a temperature of 1e30 saturates at
    // the largest int.
    none.apply_wizard(nullptr, 1.75f, 1e30f, 0, false);
    EXPECT_EQ(hex_decode_text(none.matl_user_notes), "Material Profile Wizard\n> Material: ");
    EXPECT_EQ(none.fan_loops_percent, 100);  // default kept
    EXPECT_EQ(none.temperature_C, std::numeric_limits<int>::max());
    EXPECT_FLOAT_EQ(none.destring_speed_mm_per_s, 25.0f);
}

TEST(StyleWizard, PresetsScaleWithTheNozzle) {
    StyleProfile s;
    s.apply_wizard(0.4f, 2);
    EXPECT_FLOAT_EQ(s.extrusion_width_mm, 0.4f);
    EXPECT_FLOAT_EQ(s.infill_extrusion_width, 0.5f);
    EXPECT_FLOAT_EQ(s.skin_thickness_mm, 2.3f);
    EXPECT_FLOAT_EQ(s.crowning_threshold_mm, 0.8f);
    EXPECT_EQ(s.num_loops, 6.5f);
    EXPECT_EQ(s.infill_density_denominator, 3);
    // Negative thicknesses are percentages of the extrusion width, as in setting_refusals_test,
    // where -50 is half of it.
    EXPECT_EQ(s.layer_thickness_mm, -33.0f);
    EXPECT_EQ(s.first_layer_thickness_mm, -50.0f);
    EXPECT_EQ(s.seam_gap_scaler, 0.0f);
    EXPECT_EQ(s.loops_insideout, 1);

    StyleProfile unknown;
    // An out-of-range print type gives the same record as preset 0.
    unknown.apply_wizard(0.4f, -1);
    StyleProfile preset0;
    preset0.apply_wizard(0.4f, 0);
    EXPECT_TRUE(unknown == preset0);
    StyleProfile draft;
    draft.apply_wizard(0.4f, 1);
    EXPECT_EQ(draft.infill_st_oct_rnd, 3);
    EXPECT_EQ(draft.max_layer_thickness_mm, -75.0f);
}

TEST(SupportWizard, SameMaterialSupportWithSkirt) {
    SupportProfile s;
    s.apply_wizard(0.4f, kSameMaterialSupport, false, false, false, kSkirt);
    EXPECT_FLOAT_EQ(s.brim_mm, 0.4f);
    EXPECT_FLOAT_EQ(s.brim_gap_mm, 1.2f);
    EXPECT_FLOAT_EQ(s.interface_width_mm, 0.3f);
    // The first-layer interface width is 1.5 times the interface width here (0.45 = 1.5 x 0.3) and
    // in the next test (0.7875 = 1.5 x 0.525).
    EXPECT_FLOAT_EQ(s.interface_1st_layer_width_mm, 0.45f);
    EXPECT_EQ(s.raft_mode, 0);
    EXPECT_EQ(s.prime_pillar_mode, 4);
    EXPECT_EQ(s.support_density, 4);
    EXPECT_EQ(s.use_lower_interface, 0);
    EXPECT_EQ(s.interface_gap_mm, -100.0f);
    EXPECT_EQ(s.raft_interface_layers, 1);
}

TEST(SupportWizard, SeparateSupportRaftLargeAndManyParts) {
    SupportProfile s;
    s.apply_wizard(0.5f, kSeparateSupport, true, true, true, kBrim);
    EXPECT_EQ(s.support_sheathe, 1);
    EXPECT_EQ(s.support_density, 2);
    EXPECT_EQ(s.use_lower_interface, 1);
    EXPECT_EQ(s.interface_gap_mm, -75.0f);
    EXPECT_EQ(s.raft_mode, 2);
    EXPECT_EQ(s.prime_pillar_mode, 2);
    EXPECT_FLOAT_EQ(s.brim_mm, 2.0f);
    EXPECT_EQ(s.brim_gap_mm, 0.0f);
    // 0.525 is 1.05 times the 0.5 mm nozzle, where the same-material case gave 0.75 x 0.4 = 0.3.
    EXPECT_FLOAT_EQ(s.interface_width_mm, 0.525f);
    EXPECT_FLOAT_EQ(s.interface_1st_layer_width_mm, 0.7875f);
    EXPECT_FLOAT_EQ(s.raft_lo_stride_mm, 2.0f);
    EXPECT_FLOAT_EQ(s.sheathe_z_max_mm, 2.5f);

    SupportProfile none;
    // No support and brim answer -1 zero both the support density and the brim.
    none.apply_wizard(0.4f, kNoSupport, false, false, false, -1);
    EXPECT_EQ(none.support_density, 0);
    EXPECT_EQ(none.brim_mm, 0.0f);
}

}  // namespace

namespace {

// A record's INI text read back with notes: what loading it would say.
template <class Profile>
std::vector<ValueNote> notes_on_reading(Profile record) {
    // The record is taken by value and serialized; the profiles read back are dropped and only the
    // value notes are returned.
    IniReadNotes notes;
    read_profiles_from_ini_text<Profile>(record.to_ini_text(), &notes);
    return notes.values;
}

// What the wizards make of ordinary answers is never refused, and loading it says nothing.
TEST(WizardProfiles, AreNeitherRefusedNorSaidWhenRead) {
    clear_profile_lists();
    for (int extruders = 1; extruders <= 4; ++extruders) {
        for (int firmware = 0; firmware <= 3; ++firmware) {
            PrinterProfile printer;
            // The origin-in-centre answer varies with the firmware, so both answers are tried.
            printer.apply_wizard(extruders, firmware, 200, 200, 180, firmware == 1, false, 80, 400, 0.4f, 2,
                                 30);
            EXPECT_TRUE(settings_no_printer_takes(printer).empty()) << extruders << " " << firmware;
            EXPECT_TRUE(notes_on_reading(printer).empty()) << extruders << " " << firmware;
        }
    }
    for (const char* family : kMaterialFamilyLabels) {
        for (float diameter_mm : {1.75f, 2.85f}) {
            MaterialProfile material;
            // The heated-chamber answer varies with the label's second character, so both answers
            // occur across the families.
            material.apply_wizard(family, diameter_mm, 215, 60, family[1] == 'B');
            EXPECT_TRUE(settings_no_printer_takes(material).empty()) << family;
            EXPECT_TRUE(notes_on_reading(material).empty()) << family;
        }
    }
    for (float nozzle_mm : {0.25f, 0.4f, 1.0f}) {
        // Starting at -1 includes the out-of-range print type that maps to preset 0.
        for (int type = -1; type < static_cast<int>(kStylePrintTypeLabels.size()); ++type) {
            StyleProfile style;
            style.apply_wizard(nozzle_mm, type);
            EXPECT_TRUE(settings_no_printer_takes(style).empty()) << nozzle_mm << " " << type;
            EXPECT_TRUE(notes_on_reading(style).empty()) << nozzle_mm << " " << type;
        }
        for (int type : {kNoSupport, kSameMaterialSupport, kSeparateSupport}) {
            // -1 is included as an answer outside the brim choices.
            for (int brim : {-1, int{kNoSkirtOrBrim}, int{kSkirt}, int{kBrim}}) {
                for (bool raft : {false, true}) {
                    SupportProfile support;
                    // raft goes to two flags and its negation to the third, so each loop tries two
                    // opposite combinations.
                    support.apply_wizard(nozzle_mm, type, raft, raft, !raft, brim);
                    EXPECT_TRUE(settings_no_printer_takes(support).empty()) << type << " " << brim;
                    EXPECT_TRUE(notes_on_reading(support).empty()) << type << " " << brim;
                }
            }
        }
    }
    clear_profile_lists();
}

}  // namespace
