// The support profile: what is built around and under the parts - support and its interface, the
// sheathe, the raft, the prime pillar or wall, and the brim or skirt.
//
// A plain value record. Its 34 settings are defined once, in INI write order, by the rows of
// `SupportProfile::settings_table()`. Two gaps are percent-coded: a negative `support_gap_mm` or
// `interface_gap_mm` -p means p percent of the style's extrusion width, resolved by the slice settings
// snapshot (profiles/slice_settings.h).
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "profiles/profile_record.h"
#include "profiles/setting_table.h"

struct SupportProfile : ProfileRecord<SupportProfile> {
    std::string section_name;                     // INI section header as read
    std::string display_name = "sample support";  // key `support_name`
    std::string profile_date;                     // "%Y-%m-%d %H:%M:%S" of the last save
    std::set<std::string> linked_printers;        // printer display names, byte order

    int support_sheathe;      // 0 off, 1 around sparse support, 2 both, 3 around the interface
    int support_density;      // `SupportLevel` 0 off .. 6 ultra
    int use_lower_interface;  // 0 or 1
    int solid_interface;      // 0 or 1
    float support_inflate_mm;
    float support_gap_mm;     // percent-coded when negative
    float interface_gap_mm;   // percent-coded when negative
    float support_angle_deg;  // from vertical
    float support_z_max_mm;   // negative = no limit
    float sheathe_z_max_mm;   // negative = no limit
    int raft_mode;            // 0 off, 2 grid, 3 pillar (1 skirt is clamped away)
    int prime_pillar_mode;    // 0 none, 1 pillar, 2 short pillar, 4 short wall, 5 wall (3 clamped)
    int pillar_placement;     // pack direction code of the prime pillar
    float raft_inflate_mm;
    float raft_hi_stride_mm;
    float raft_hi_thick_mm;
    float raft_hi_width_mm;
    float raft_lo_stride_mm;
    float raft_lo_thick_mm;
    float raft_lo_width_mm;
    float brim_mm;
    float brim_ht_mm;
    float brim_gap_mm;        // > 0 pushes the brim out into a skirt
    int brim_fillet;          // 0 or 1
    float interface_band_mm;  // 0 .. 10
    float interface_Z_gap_mm;
    float first_Z_gap_mm;
    int raft_interface_layers;  // 0 .. 5
    int raft_interface_bond;
    int brim_latch;
    float interface_angle_deg;
    float interface_stride_mm;
    float interface_width_mm;
    float interface_1st_layer_width_mm;

    static constexpr const char* kNameKey = "support_name";

    // The defaults of every setting.
    SupportProfile();

    bool operator==(const SupportProfile&) const = default;

    // The 34 settings in INI write order.
    static SettingTable<SupportProfile> settings_table();

    // Brings every bounded field into range, then turns a raft skirt and a first-layer prime skirt into
    // a short prime wall.
    void clamp_profile();

    // Fills a default record from the support wizard's answers; indexes -1 when nothing is chosen.
    void apply_wizard(float nozzle_diameter_mm, int support_type, bool use_raft, bool large_parts,
                      bool many_parts, int brim_type);

    // Defined with the profile lists: clamps, then overwrites the support profile of the same name (case
    // ignored) in `support_profiles` or appends; returns the stored index.
    int add_or_replace_profile();
};
