// The material profile: one filament's temperatures, fan duty, flow limits, retraction ("destring"),
// wipe and preload, shrink compensation, cost, purge data, per-material G-code and the user's notes.
//
// A plain value record. Its 35 settings are defined once, in INI write order, by the rows of
// `MaterialProfile::settings_table()`. `g_code_matl`, `g_code_matl_custom` and `matl_user_notes` are kept
// hex-encoded (see profiles/hex_text.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "profiles/profile_record.h"
#include "profiles/setting_table.h"

struct MaterialProfile : ProfileRecord<MaterialProfile> {
    std::string section_name;                      // INI section header as read
    std::string display_name = "sample material";  // key `material_name`
    std::string profile_date;                      // "%Y-%m-%d %H:%M:%S" of the last save
    std::set<std::string> linked_printers;         // printer display names, byte order

    std::string g_code_matl;         // hex-kept G-code that replaces the token <MATL>
    std::string g_code_matl_custom;  // hex-kept definitions "<TOKEN>=[text]" of per-material tokens
    std::string matl_user_notes;     // hex-kept notes
    float fan_Z_mm;                  // the fan runs only above this height
    int fan_loops_percent;           // fan duty on loops, perimeters and crowns
    int fan_inside_percent;          // fan duty elsewhere
    int fan_cool_percent;            // least fan duty on a slowed layer
    int temperature_C;
    int keep_warm_C;
    int first_layer_C;
    int bed_C;
    int chamber_C;
    int preheat_strategy;  // 0 none, 1 safe, 2 early, 3 mid-path
    float flow_min_mm3_per_s;
    float flow_max_mm3_per_s;
    float flow_cool_mm3_per_s;
    float destring_length;  // filament drawn back after a path, mm
    float preload_factor;   // preload length (mm) at a flow of 1 mm^3/s
    float matl_viscosity_over_elasticity_us;
    float destring_min_mm;
    float destring_trigger_mm;
    float preload_speed_mm_per_s;
    float destring_speed_mm_per_s;
    float Z_lift_mm;
    float min_layer_time_s;  // negative: adaptive, seconds per mm of layer thickness
    float wipe_mm;
    float cost_per_cm3;
    float flowrate_tweak;  // factor on the computed flow
    float fiber_dia_mm;
    float shrink_percent_xy;
    float shrink_percent_y;  // below -100: same as X
    float shrink_percent_z;
    std::uint32_t color;  // toolkit colour 0xRRGGBB00
    float purge_vol_mm3;
    float purge_color_strength;  // 0 .. 1

    static constexpr const char* kNameKey = "material_name";

    // The defaults of every setting.
    MaterialProfile();

    bool operator==(const MaterialProfile&) const = default;

    // The 35 settings in INI write order.
    static SettingTable<MaterialProfile> settings_table();

    // Brings every bounded field into range; a `shrink_percent_y` below -100 takes the X value.
    void clamp_profile();

    // Fills a default record from the material wizard's answers; `family_label` null when none chosen.
    void apply_wizard(const char* family_label, float filament_diameter_mm, float print_temperature_C,
                      float bed_temperature_C, bool heated_chamber);

    // Defined with the profile lists: clamps, then overwrites the material of the same name (case
    // ignored) in `material_profiles` or appends; returns the stored index.
    int add_or_replace_profile();
};
