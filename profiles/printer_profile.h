// The printer profile: one printer's G-code dialect and templates, bed, motion speeds, up to four
// extruders with their hardware data, which extruder prints which kind of path, and the names of the
// profiles last used with it.
//
// A plain value record. Its 101 settings are defined once, in INI write order, by the rows of
// `PrinterProfile::settings_table()`, which give each key, type, default and clamp bounds. The nine G-code
// templates and `post_process` are kept hex-encoded (see profiles/hex_text.h); `printer_ID_string` is kept
// as plain text and only written hex-encoded. Every number carries its unit in its name where it has one.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/profile_record.h"
#include "profiles/setting_table.h"

struct PrinterProfile : ProfileRecord<PrinterProfile> {
    std::string section_name;                     // INI section header as read
    std::string display_name = "sample printer";  // key `printer_name`
    std::string profile_date;                     // "%Y-%m-%d %H:%M:%S" of the last save

    int co_fore;                    // interface foreground colour while selected, 0 = not set
    int co_back;                    // interface background colour, 0 = not set
    int co_3D_back;                 // 3-D view background colour, 0 = not set
    std::string printer_ID_string;  // plain text with LF line ends, shown in the 3-D view
    std::string MRU_style;          // display name of the style last used
    std::string MRU_support;        // display name of the support profile last used
    std::string MRU_material;       // display name of the material last used
    std::string bed_STL_filename;   // STL drawn as the bed, empty for none
    std::string extension;          // G-code file extension, without the dot
    float cost_per_hour;            // machine running cost per hour
    std::string g_code_prefix;      // hex-kept templates
    std::string g_code_preheat;
    std::string g_code_warm;
    std::string g_code_same_warm;
    std::string g_code_same_cool;
    std::string g_code_cool;
    std::string g_code_N_layers;
    std::string g_code_postfix;
    std::string g_code_pause;
    int every_N_layers;        // layers between `g_code_N_layers` insertions, 0 = never
    std::string post_process;  // hex-kept command run on the finished file
    int num_extruders;         // 1 .. 4
    int firmware_type;         // `FirmwareType` 0 .. 3
    int add_comments;          // 1 = comments in the G-code
    int g4p_uses_seconds;      // 1 = dwell P argument in seconds, 0 = milliseconds
    std::string fan_on;        // fan-on command
    std::string fan_off;       // fan-off command
    int fan_pwm;               // 1 = the firmware takes a fan duty value
    int add_m101_g10;          // path start/stop marks: 0 none, 1 M101/M103, 2 G10/G11
    float z_speed_mm_per_s;
    float z_settle_mm;
    float bed_size_x_mm;
    float bed_size_y_mm;
    float bed_size_z_mm;
    float ext_radius;  // extruder clearance radius, mm
    float bed_offset_x_mm;
    float bed_offset_y_mm;
    float bed_offset_z_mm;
    float bed_roughness_mm;
    bool round_bed;
    float travel_speed_mm_per_s;
    float rim_speed_mm_per_s;
    float first_layer_speed_mm_per_s;
    float dmax_per_layer_mm_per_s;
    float xy_accel_mm_per_s_per_s;
    float xy_steps_per_mm;
    float lo_speed_top_mm_per_s;
    float lo_speed_perim_mm_per_s;
    float lo_speed_loops_mm_per_s;
    float lo_speed_solid_mm_per_s;
    float lo_speed_sparse_mm_per_s;
    float hi_speed_top_mm_per_s;
    float hi_speed_perim_mm_per_s;
    float hi_speed_loops_mm_per_s;
    float hi_speed_solid_mm_per_s;
    float hi_speed_sparse_mm_per_s;
    float top_raft_speed_mm_per_s;
    float bottom_raft_speed_mm_per_s;
    float ext_gain_1;            // extrusion gain factors
    std::string ext_1_mat_name;  // display names of the loaded materials
    int ext_axis_1;              // axis letter: 0 E, 1 A, 2 B, 3 C, 4 D
    float ext_gain_2;
    std::string ext_2_mat_name;
    int ext_axis_2;
    float ext_Xoff_2;  // offsets from extruder 1, mm
    float ext_Yoff_2;
    float ext_gain_3;
    std::string ext_3_mat_name;
    int ext_axis_3;
    float ext_Xoff_3;
    float ext_Yoff_3;
    float ext_gain_4;
    std::string ext_4_mat_name;
    int ext_axis_4;
    float ext_Xoff_4;
    float ext_Yoff_4;
    float heat_time_coef_1;  // warm-up seconds per (temperature change in C)^2
    float nozzle_dia_1;      // mm
    float nozzle_len_1;      // nozzle bore length, mm
    float drive_len_1;       // drive wheel to nozzle tip, mm
    float heat_time_coef_2;
    float nozzle_dia_2;
    float nozzle_len_2;
    float drive_len_2;
    float heat_time_coef_3;
    float nozzle_dia_3;
    float nozzle_len_3;
    float drive_len_3;
    float heat_time_coef_4;
    float nozzle_dia_4;
    float nozzle_len_4;
    float drive_len_4;
    int model_ext;  // extruder indices counted from 0
    int support_ext;
    int support_body_ext;
    int raft_ext;
    float solid_loop_overlap_fraction;
    float min_seg_len_mm;
    float z_step_mm;
    float max_nodes_per_s;   // path points per second, whole number, 0 = no limit
    int ext_order_optimize;  // 0 reuse latest, 1 fixed order, 2 (reserved)

    // Legacy material indices of the old combined files; read, never written; -1 = absent.
    int ext_material_1 = -1;
    int ext_material_2 = -1;
    int ext_material_3 = -1;
    int ext_material_4 = -1;

    // The extruders' material names as the printer's text (its file, a settings block) gave them, and
    // where such a name named no material profile, the name the clamp put in its place: kept so that the
    // user can be told what the printer held (`material_stand_ins`). A name the program set itself (a
    // choice in the window) is none of them. No part of the settings: records that differ only in them
    // compare equal, and nothing of them is written.
    struct ReplacedMaterialNames {
        std::array<std::string, 4> written;  // by extruder (0 = extruder 1): the name as the text gave it
        std::array<std::string, 4> used;     // the name the clamp put in its place; empty: nothing replaced
        bool operator==(const ReplacedMaterialNames&) const { return true; }
    };
    ReplacedMaterialNames replaced_material_names;

    static constexpr const char* kNameKey = "printer_name";

    // The defaults of every setting.
    PrinterProfile();

    bool operator==(const PrinterProfile&) const = default;

    // The 101 settings in INI write order.
    static SettingTable<PrinterProfile> settings_table();

    // The table's keys and the legacy material indices (case ignored); returns the program's key text,
    // or null when the key is not a printer key (record unchanged). Malformed numbers read as 0.
    const char* set_by_key(std::string_view key, std::string_view value);
    // Brings every bounded field into range. An extruder's material name loses the blanks at its ends; one
    // that names no material profile becomes the first material's name (while there are materials), and
    // when the printer's text gave it, that is kept in `replaced_material_names`.
    void clamp_profile();

    // An extruder whose material name named no material profile, and the material used in its place.
    struct MaterialStandIn {
        int extruder = 0;     // 0 = extruder 1
        std::string written;  // the name the printer held
        std::string used;     // the name of the material used instead
    };
    // The printer's extruders (the first `num_extruders`) whose material name, as the printer's text gave
    // it, named no material profile, while the record still holds the name the clamp put in its place. An
    // empty name names nothing; a name set anew since (another material chosen, the material deleted,
    // `forget_material_stand_in`) ends the stand-in.
    std::vector<MaterialStandIn> material_stand_ins() const;
    // Forgets the stand-in of extruder `extruder` (0..3) and the name its text gave: its material has been
    // named anew.
    void forget_material_stand_in(int extruder);

    // True when the firmware is 5D and every used extruder has nozzle length, diameter and drive length.
    bool preload_configured() const;
    // Empties the extruder material names and `MRU_material` equal to `name` byte for byte; true when one of
    // the printer's extruders (the first `num_extruders`) held it, so that it must be mapped anew.
    bool clear_material_refs(const std::string& name);
    // Fills a default record from the printer wizard's answers (see profiles/profile_wizard_defaults.h).
    void apply_wizard(int extruder_count, int firmware, float bed_x_mm, float bed_y_mm, float bed_z_mm,
                      bool origin_in_centre, bool is_round_bed, float xy_steps_per_mm_answer,
                      float z_steps_per_mm, float nozzle_diameter_mm, float nozzle_bore_length_mm,
                      float drive_length_mm);

    // Defined with the profile lists: fills empty extruder material names from the legacy indices
    // through `file_order_materials`, clamps, then overwrites the printer of the same name (case ignored)
    // in `printer_profiles` or appends; returns the stored index.
    int add_or_replace_profile(const std::vector<int>& file_order_materials);
};
