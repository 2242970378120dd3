/*
 * Defines the support profile's setting rows and the two operations built on them. The constructor
 * fills every field from its row default, and `clamp_profile` first brings fields into their row
 * bounds, then rewrites a raft skirt and a first-layer prime skirt. The rows in `kSupportSettings`
 * are the one place that holds keys, defaults and limits, and `settings_table` hands them to the
 * generic INI and default helpers. `clamp_profile` depends on `clamp_setting_bounds` running
 * first, so `raft_mode` and `prime_pillar_mode` are already in range when the mode rewrites
 * compare them.
 */
#include "profiles/support_profile.h"

#include "profiles/profile_ini.h"

namespace {

// Expands one member name into both its key text and its member pointer, so the INI key and the
// field it sets cannot drift apart. It is undefined again after the table.
#define SUPPORT_KEY(name) #name, &SupportProfile::name

// Lower bounds for raft strides and thicknesses and for path widths, so a clamped value of these
// stays above zero.
constexpr double kMinRaftSize_mm = 0.005;
constexpr double kMinPathWidth_mm = 0.01;

// Modes that the clamp turns into a short prime wall.
constexpr int kRaftSkirt = 1;
constexpr int kNoPrimePillar = 0;
constexpr int kFirstLayerPrimeSkirt = 3;
constexpr int kShortPrimeWall = 4;
// The brim that replaces a first-layer prime skirt, pushed out into a skirt.
constexpr float kSkirtBrim_mm = 0.5f;
constexpr float kSkirtBrimGap_mm = 2.0f;

// Each row gives a key and member, a default and a range. The gap defaults -100 and -75 are
// percent-coded: 100 and 75 percent of the style's extrusion width. The -1 defaults of the two Z
// limits mean no limit.
const SettingRow<SupportProfile> kSupportSettings[] = {
    int_setting(SUPPORT_KEY(support_sheathe), 0, between(0, 3)),
    int_setting(SUPPORT_KEY(support_density), 3, between(0, 6)),
    int_setting(SUPPORT_KEY(use_lower_interface), 1, between(0, 1)),
    int_setting(SUPPORT_KEY(solid_interface), 0, between(0, 1)),
    float_setting(SUPPORT_KEY(support_inflate_mm), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(SUPPORT_KEY(support_gap_mm), -100, unbounded(),
                  printer_takes(-kMachinePercent, kMachineWidth_mm)),
    float_setting(SUPPORT_KEY(interface_gap_mm), -75, unbounded(),
                  printer_takes(-kMachinePercent, kMachineWidth_mm)),
    float_setting(SUPPORT_KEY(support_angle_deg), 45, between(0, 90)),
    float_setting(SUPPORT_KEY(support_z_max_mm), -1),
    float_setting(SUPPORT_KEY(sheathe_z_max_mm), -1),
    int_setting(SUPPORT_KEY(raft_mode), 0, between(0, 3)),
    int_setting(SUPPORT_KEY(prime_pillar_mode), 0, between(0, 5)),
    int_setting(SUPPORT_KEY(pillar_placement), 3),
    float_setting(SUPPORT_KEY(raft_inflate_mm), 2, at_least(0), printer_takes(0, kMachineLength_mm)),
    above_zero(float_setting(SUPPORT_KEY(raft_hi_stride_mm), 1.5, at_least(kMinRaftSize_mm),
                             printer_takes(0, kMachineLength_mm))),
    above_zero(float_setting(SUPPORT_KEY(raft_hi_thick_mm), 0.25, at_least(kMinRaftSize_mm),
                             printer_takes(0, kMachineWidth_mm))),
    above_zero(float_setting(SUPPORT_KEY(raft_hi_width_mm), 0.35, at_least(kMinPathWidth_mm),
                             printer_takes(0, kMachineWidth_mm))),
    above_zero(float_setting(SUPPORT_KEY(raft_lo_stride_mm), 2.5, at_least(kMinRaftSize_mm),
                             printer_takes(0, kMachineLength_mm))),
    above_zero(float_setting(SUPPORT_KEY(raft_lo_thick_mm), 0.25, at_least(kMinRaftSize_mm),
                             printer_takes(0, kMachineWidth_mm))),
    above_zero(float_setting(SUPPORT_KEY(raft_lo_width_mm), 0.5, at_least(kMinPathWidth_mm),
                             printer_takes(0, kMachineWidth_mm))),
    float_setting(SUPPORT_KEY(brim_mm), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(SUPPORT_KEY(brim_ht_mm), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(SUPPORT_KEY(brim_gap_mm), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    int_setting(SUPPORT_KEY(brim_fillet), 1, between(0, 1)),
    float_setting(SUPPORT_KEY(interface_band_mm), 2, between(0, 10)),
    float_setting(SUPPORT_KEY(interface_Z_gap_mm), 0, at_least(0), printer_takes(0, kMachineWidth_mm)),
    float_setting(SUPPORT_KEY(first_Z_gap_mm), 0, unbounded(),
                  printer_takes(-kMachineWidth_mm, kMachineWidth_mm)),
    int_setting(SUPPORT_KEY(raft_interface_layers), 0, between(0, 5)),
    int_setting(SUPPORT_KEY(raft_interface_bond), 0),
    int_setting(SUPPORT_KEY(brim_latch), 0),
    float_setting(SUPPORT_KEY(interface_angle_deg), 30, between(0, 90)),
    above_zero(float_setting(SUPPORT_KEY(interface_stride_mm), 1, at_least(kMinPathWidth_mm),
                             printer_takes(0, kMachineLength_mm))),
    above_zero(float_setting(SUPPORT_KEY(interface_width_mm), 0.5, at_least(kMinPathWidth_mm),
                             printer_takes(0, kMachineWidth_mm))),
    above_zero(float_setting(SUPPORT_KEY(interface_1st_layer_width_mm), 0.5, at_least(kMinPathWidth_mm),
                             printer_takes(0, kMachineWidth_mm))),
};

#undef SUPPORT_KEY

}  // namespace

SupportProfile::SupportProfile() {
    // Every field listed in `kSupportSettings` starts at its row default, while the string members
    // keep their own initialisers.
    apply_setting_defaults(*this);
}

SettingTable<SupportProfile> SupportProfile::settings_table() {
    return kSupportSettings;
}

void SupportProfile::clamp_profile() {
    clamp_setting_bounds(*this);
    // For example, raft_mode 1 with prime_pillar_mode 0 ends as raft 0 and prime 4, with the brim
    // untouched. Raft_mode 1 with any other prime mode only loses the raft and goes on to the
    // prime-skirt check.
    if (raft_mode == kRaftSkirt) {
        raft_mode = 0;
        if (prime_pillar_mode == kNoPrimePillar) {
            prime_pillar_mode = kShortPrimeWall;
            // The prime mode is now 4, so the prime-skirt rewrite below could not match anyway.
            return;
        }
    }
    if (prime_pillar_mode == kFirstLayerPrimeSkirt) {
        prime_pillar_mode = kShortPrimeWall;
        // The comparison is negated so that a NaN brim width also gets the default. An existing
        // positive brim keeps its width and gap, so only a missing brim is replaced by a 0.5 mm
        // brim set 2 mm out.
        if (!(brim_mm > 0)) {
            brim_mm = kSkirtBrim_mm;
            brim_gap_mm = kSkirtBrimGap_mm;
        }
    }
}
