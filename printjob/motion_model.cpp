/*
 * Estimates how fast and how long each sliced path prints. path_speed_by_type takes a speed cap
 * and width per path type from type_cap and bounds the cap by a per-layer ramp. clamp_flow_rate
 * then turns the speed into an E rate within the extruder's flow limits, adjusting the speed to
 * match. estimate_layer_time walks a layer's paths, adds rest-to-rest travel between them and
 * times each path in runs between sharp turns with trapezoidal motion. fill_extruder_states
 * prepares the ExtruderState values these read through MotionContext, while limit_corner_speeds
 * and subdivide_accel_ramps work on the points of a single path.
 */
#include "printjob/motion_model.h"

#include <algorithm>
#include <cmath>

#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

namespace {

constexpr float kPi = 3.14159265f;
// Cosine of 20 degrees; turns sharper than this end a timing run in time_in_runs.
constexpr float kCos20Degrees = 0.9396926f;
// Bounds the ramp loop of one segment whatever lengths it is given.
constexpr long long kMaxRampPoints = 1LL << 20;

// Quality 0 gives the high value and 1 the low one: lo 30, hi 60 and q 0.25 give 52.5.
float blend(float lo, float hi, float q) {
    return hi * (1.0f - q) + lo * q;
}

// The slowest a corner is taken at top speed v: sqrt(0.25 a), a in mm/s^2.
float corner_floor_speed(float v, float accel_mm_per_s2) {
    // With a = 1000 mm/s^2 the floor is sqrt(250), about 15.8 mm/s, unless v is lower. A negative
    // a gives 0.
    return std::min(v, std::sqrt(std::max(0.0f, 0.25f * accel_mm_per_s2)));
}

// Speed at a point where the path turns, from the cosine between the unit directions before and after
// it: the top speed v where it runs straight on, the floor where it reverses, linear in between.
float corner_speed(float v, float floor_speed, double cosine) {
    // A cosine of -1 or less, or NaN, gives the floor. With v 60 and floor 15.8, a right angle
    // (cosine 0) gives 37.9.
    if (!(cosine + 1 > 0)) return floor_speed;
    return floor_speed + (v - floor_speed) * float(std::min(1.0, (cosine + 1) / 2));
}

// The five speeds blended by quality.
struct BlendedSpeeds {
    float top, perimeter, loops, solid, sparse;
};

// Every speed uses the one quality fraction q, so q 0 gives the printer's high set and q 1 its low
// set.
BlendedSpeeds blended_speeds(const PrinterProfile& p, float q) {
    return {blend(p.lo_speed_top_mm_per_s, p.hi_speed_top_mm_per_s, q),
            blend(p.lo_speed_perim_mm_per_s, p.hi_speed_perim_mm_per_s, q),
            blend(p.lo_speed_loops_mm_per_s, p.hi_speed_loops_mm_per_s, q),
            blend(p.lo_speed_solid_mm_per_s, p.hi_speed_solid_mm_per_s, q),
            blend(p.lo_speed_sparse_mm_per_s, p.hi_speed_sparse_mm_per_s, q)};
}

// Exposed (top) paths are slowed towards the top speed in proportion to their exposed share.
float top_blend(float cap, float top, float exposed_share) {
    // Only lowers the cap: cap 60, top 30 and share 0.5 give 45. Shares above 1 count as 1.
    if (exposed_share > 0 && cap > top) return cap + (top - cap) * std::min(exposed_share, 1.0f);
    return cap;
}

// A speed cap, an extrusion width and the thickness the flow is computed with.
struct CapAndWidth {
    float cap_mm_per_s;
    float width_mm;
    float thickness_mm;
};

// Picks the raft level's speed and width from layer index i; the caller fills in the thickness.
CapAndWidth raft_cap(const MotionContext& c, const BlendedSpeeds& s, int i, float ew) {
    const PrinterProfile& p = c.printer;
    const SupportProfile& sup = c.support;
    // Raft style 3 has one extra base layer: everything moves up one layer.
    const int level = c.raft_style == 3 ? i - 1 : i;
    // Layers below the raft's first level fall back to perimeter speed and the normal width.
    if (level < 0 || (c.raft_style == 3 && i <= 0)) return {s.perimeter, ew, 0};
    // Level 0 is the bottom raft layer and level 1 the top one. Every higher level uses the
    // interface width at top raft speed.
    if (level == 0) return {p.bottom_raft_speed_mm_per_s, sup.raft_lo_width_mm, 0};
    if (level == 1) return {p.top_raft_speed_mm_per_s, sup.raft_hi_width_mm, 0};
    return {p.top_raft_speed_mm_per_s, sup.interface_width_mm, 0};
}

CapAndWidth type_cap(const MotionContext& c, const BlendedSpeeds& s, int i, int type, float thickness,
                     float sort_key, float exposed_share, float perimeter_factor) {
    const PrinterProfile& p = c.printer;
    const SliceSettings& set = c.settings;
    const float ew = set.extrusion_width;
    const int R = c.raft_layer_count;
    // Each case returns cap, width and thickness for its type; unknown types get speed 0.
    switch (type) {
        case PathType::Pillar: {
            const float r = p.bed_roughness_mm;
            const float half_stride = set.raft_lo_stride_mm / 2;
            // The pillar's width comes from the raft stride, the bed roughness and the thickness
            // by a fixed formula. Without a positive denominator it falls back to the extrusion
            // width.
            const float denominator = 2 * (r + 0.125f) * thickness;
            const float width =
                denominator > 0 ? half_stride * half_stride * 1.0471967f * (r + 0.25f) / denominator : ew;
            return {p.z_speed_mm_per_s, width, thickness};
        }
        case PathType::Raft: {
            CapAndWidth result = raft_cap(c, s, i, ew);
            result.thickness_mm = thickness;
            return result;
        }
        case PathType::SupportInterface: {
            float cap = std::min(s.solid, s.loops);
            // A sort key below -0.5 marks an interface path that keeps the normal width but is
            // capped at top raft speed.
            if (sort_key < -0.5f) return {std::min(cap, p.top_raft_speed_mm_per_s), ew, thickness};
            // Layer R, the first above the raft, uses the first-layer interface width. Layer R - 1
            // just below it gets the top raft cap.
            const float width =
                i == R ? c.support.interface_1st_layer_width_mm : c.support.interface_width_mm;
            if (i == R - 1) cap = std::min(cap, p.top_raft_speed_mm_per_s);
            return {cap, width, thickness};
        }
        case PathType::Support:
            // Support runs at the mean of sparse and solid speed and is 1.375 times wider on layer
            // R. Its thickness spans the stacked infill layers.
            return {(s.sparse + s.solid) / 2, i == R ? 1.375f * ew : ew,
                    thickness * float(set.stacked_infill_layers)};
        case PathType::Perimeter:
            return {perimeter_factor > 1 ? s.perimeter * perimeter_factor : s.perimeter, ew, thickness};
        case PathType::Loop: {
            if (sort_key < -0.5f) return {s.loops, ew, thickness};  // brim loop: no top blend
            float cap = s.loops;
            // A sort key below 0.5 runs at perimeter speed. Below 1.5, with more than two ISOs, it
            // runs at the mean of perimeter and loop speed. Higher keys run at loop speed.
            if (sort_key < 0.5f)
                cap = s.perimeter;
            else if (sort_key < 1.5f && set.num_ISOs > 2)
                cap = (s.perimeter + s.loops) / 2;
            return {top_blend(cap, s.top, exposed_share), ew, thickness};
        }
        case PathType::Solid:
            return {top_blend(s.solid, s.top, exposed_share), ew, thickness};
        case PathType::SparseInfill:
            // A sort key above 0.5 slows sparse infill to three quarters of the slower of sparse
            // and solid speed, at the normal width.
            if (sort_key > 0.5f) return {0.75f * std::min(s.sparse, s.solid), ew, thickness};
            return {s.sparse, c.style.infill_extrusion_width, thickness};
        case PathType::StackedSparseInfill:
            return {s.sparse, c.style.infill_extrusion_width, thickness * float(set.stacked_infill_layers)};
        case PathType::DestringWipeJump:
            return {std::max(s.sparse, s.solid), ew, thickness};
        case PathType::Crown: {
            // The key's excess over 0.5, divided by num_ISOs, clamped to [0, 1] and square-rooted,
            // blends perimeter speed into loop speed. Key 1.5 with 4 ISOs gives 0.25, whose root
            // 0.5 is the midpoint.
            const float share = set.num_ISOs != 0 ? (sort_key - 0.5f) / set.num_ISOs : 1.0f;
            const float blend_s = std::sqrt(std::clamp(share, 0.0f, 1.0f));
            const float cap = s.perimeter * (1 - blend_s) + s.loops * blend_s;
            // Width follows the remainder of twice the key divided by 2, clamped to [0.5, 1.5]
            // times the extrusion width. Key 1.5 gives 1.0, and key 1.2 gives 0.4, raised to 0.5.
            const float width = ew * std::clamp(std::fmod(2 * sort_key, 2.0f), 0.5f, 1.5f);
            return {top_blend(cap, s.top, exposed_share), width, thickness};
        }
        case PathType::PrimePillar: {
            // The wide pillar applies only with a raft, a mode above 3, and the layer R minus the
            // raft interface layers.
            const bool wide = c.raft_style > 0 && c.support.prime_pillar_mode > 3 &&
                              i == R - c.support.raft_interface_layers;
            return {s.loops, (wide ? 2.25f : 1.5f) * ew, thickness};
        }
        case PathType::Travel:
            return {p.travel_speed_mm_per_s, 0.5f * ew, thickness};
        case PathType::PausePoint:
            return {s.solid, ew, thickness};
        default:
            return {0, ew, thickness};
    }
}

// Distance between points j-1 and j.
double segment_length(const std::vector<float>& pts, size_t j) {
    // Points are stored as x, y pairs, and j must be at least 1. The differences are taken in
    // double.
    const double dx = double(pts[2 * j]) - pts[2 * j - 2], dy = double(pts[2 * j + 1]) - pts[2 * j - 1];
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void fill_extruder_states(std::array<ExtruderState, 4>& states, const PrinterProfile& p,
                          const std::vector<MaterialProfile>& materials) {
    // The per-extruder profile fields are gathered into arrays so that one loop fills all four
    // states. Extruder 1 has no offsets.
    const float gains[4] = {p.ext_gain_1, p.ext_gain_2, p.ext_gain_3, p.ext_gain_4};
    const int axes[4] = {p.ext_axis_1, p.ext_axis_2, p.ext_axis_3, p.ext_axis_4};
    const float x_offsets[4] = {0, p.ext_Xoff_2, p.ext_Xoff_3, p.ext_Xoff_4};
    const float y_offsets[4] = {0, p.ext_Yoff_2, p.ext_Yoff_3, p.ext_Yoff_4};
    const float heat[4] = {p.heat_time_coef_1, p.heat_time_coef_2, p.heat_time_coef_3, p.heat_time_coef_4};
    const float nozzle_len[4] = {p.nozzle_len_1, p.nozzle_len_2, p.nozzle_len_3, p.nozzle_len_4};
    const float drive_len[4] = {p.drive_len_1, p.drive_len_2, p.drive_len_3, p.drive_len_4};
    const float nozzle_dia[4] = {p.nozzle_dia_1, p.nozzle_dia_2, p.nozzle_dia_3, p.nozzle_dia_4};
    static const char kAxisLetters[5] = {'E', 'A', 'B', 'C', 'D'};
    const MaterialProfile default_material;
    for (int n = 0; n < 4; ++n) {
        // A missing material entry uses default values.
        const MaterialProfile& m = size_t(n) < materials.size() ? materials[size_t(n)] : default_material;
        ExtruderState& s = states[size_t(n)];
        s.filament_diameter_mm = m.fiber_dia_mm;
        s.gain = gains[n];
        s.colour = m.color;
        const float radius = m.fiber_dia_mm / 2;
        const float area_mm2 = kPi * radius * radius;
        // E units per mm^3 is the gain over the filament's cross-section. 1.75 mm filament has
        // about 2.405 mm^2, so gain 1 gives about 0.416. A non-positive area gives 0.
        s.e_per_mm3 = area_mm2 > 0 ? s.gain / area_mm2 : 0.0f;
        if (m.flowrate_tweak > 0) s.e_per_mm3 *= m.flowrate_tweak;
        s.flow_min_mm3_per_s = m.flow_min_mm3_per_s;
        s.flow_max_mm3_per_s = m.flow_max_mm3_per_s;
        s.flow_cool_mm3_per_s = m.flow_cool_mm3_per_s;
        // An out-of-range axis index is clamped into the table's five letters.
        s.axis_letter = kAxisLetters[std::clamp(axes[n], 0, 4)];
        s.x_offset_mm = x_offsets[n];
        s.y_offset_mm = y_offsets[n];
        s.heat_time_coef_s_per_C2 = heat[n];
        // The factor 128 L_nozzle L_drive / (pi d^4) is used only when all three values are
        // positive. Otherwise it is 0, which leaves path_accel at the printer's acceleration.
        const bool nozzle_known = nozzle_len[n] > 0 && drive_len[n] > 0 && nozzle_dia[n] > 0;
        const float d4 = nozzle_dia[n] * nozzle_dia[n] * nozzle_dia[n] * nozzle_dia[n];
        s.nozzle_flow_factor = nozzle_known ? 128 * nozzle_len[n] * drive_len[n] / (kPi * d4) : 0.0f;
        // Scaled by 1e-6 into viscoelastic_time_s.
        s.viscoelastic_time_s = m.matl_viscosity_over_elasticity_us * 1e-6f;
        s.preload_speed_mm_per_s = m.preload_speed_mm_per_s;
    }
}

// Zero, negative or NaN distance or speed give 0; no acceleration gives d / v.
float move_time_rest_to_rest(float d, float v, float a) {
    if (!(v > 0) || !(d > 0)) return 0;
    if (!(a > 0)) return d / v;
    // Reaching v takes v^2 / (2a) each way, so d > v^2 / a leaves room to cruise: d 100, v 50 and
    // a 1000 give 2.05 s. Otherwise the move peaks below v: d 1 gives 2 sqrt(0.001), about 0.063
    // s.
    if (a * d / v > v) return d / v + v / a;  // the top speed is reached
    return 2 * std::sqrt(std::max(0.0f, d / a));
}

float move_time_between_speeds(float d, float v, float a, float entry_mm_per_s, float exit_mm_per_s) {
    if (!(v > 0) || !(d > 0)) return 0;
    if (!(a > 0)) return d / v;
    // Entry and exit speeds are clamped into [0, v].
    const double v0 = std::clamp(double(entry_mm_per_s), 0.0, double(v));
    const double v1 = std::clamp(double(exit_mm_per_s), 0.0, double(v));
    // peak2 is the square of the speed at which accelerating from v0 and braking to v1 meet within
    // d.
    const double peak2 = double(a) * d + (v0 * v0 + v1 * v1) / 2;
    if (peak2 >= double(v) * v) {  // the top speed is reached: a ramp at each end and a cruise between
        // With d 10, v 50 and a 1000, from and to rest, peak2 is 10000 and exceeds 2500. The ramps
        // take 2.5 mm, and the time is 0.1 + 7.5 / 50 = 0.25 s.
        const double ramps_mm = (2.0 * v * v - v0 * v0 - v1 * v1) / (2.0 * a);
        return float((2.0 * v - v0 - v1) / a + (d - ramps_mm) / v);
    }
    const double peak = std::sqrt(peak2);
    // If the peak lies below one of the end speeds there is no room to ramp. Otherwise the time is
    // the sum of both speed changes divided by a.
    if (peak >= std::max(v0, v1)) return float((2 * peak - v0 - v1) / a);
    return float(2.0 * d / (v0 + v1));  // too short to change speed as asked: the mean of the two
}

float clamp_flow_rate(float& head_speed, float width, float thickness, const ExtruderState& x, bool quantise,
                      float cooling_weight) {
    // Volumetric flow in mm^3/s is speed times width times thickness.
    float flow = head_speed * width * thickness;
    flow = std::min(flow, x.flow_max_mm3_per_s);
    flow = std::max(flow, x.flow_min_mm3_per_s);  // the minimum wins when the two cross
    // A positive cooling weight pulls flow above the cooling limit towards that limit, fully at
    // weight 1 or more.
    if (cooling_weight > 0 && flow > x.flow_cool_mm3_per_s) {
        flow += (x.flow_cool_mm3_per_s - flow) * std::min(cooling_weight, 1.0f);
    }
    float rate = flow * x.e_per_mm3;
    // Optionally rounds the rate to a fixed step; the rounded rate is both returned and used for
    // the new head speed.
    if (quantise) rate = std::floor(rate * 6480.0005f + 0.5f) * 0.00015432098f;
    const float per_mm = width * x.e_per_mm3 * thickness;
    // The head speed is rewritten to match the clamped rate. 50 mm/s at 0.5 x 0.2 mm is 5 mm^3/s,
    // and a 4 mm^3/s maximum brings the speed to 40 mm/s.
    if (rate > 0 && per_mm > 0) head_speed = rate / per_mm;
    return rate;
}

float path_speed_by_type(const MotionContext& c, int i, int type, float thickness, float sort_key,
                         float overhang, float exposed_share, float speed_factor, float perimeter_factor,
                         float& head_speed, float& e_rate) {
    const PrinterProfile& p = c.printer;
    const BlendedSpeeds speeds = blended_speeds(p, c.quality_fraction);
    head_speed = 0;
    e_rate = 0;
    CapAndWidth cap = type_cap(c, speeds, i, type, thickness, sort_key, exposed_share, perimeter_factor);
    // For the flow, the first layer is thicker by the bed roughness.
    if (i == 0) cap.thickness_mm += p.bed_roughness_mm;
    const int R = c.raft_layer_count;
    // With R 3, layer 5 is k 2; raft layers count from their own start.
    const int k = i < R ? i : i - R;  // the count restarts above the raft
    const float layer_cap = p.first_layer_speed_mm_per_s + p.dmax_per_layer_mm_per_s * float(k);
    // The layer ramp caps the type's speed before the speed factor scales it.
    head_speed = std::min(layer_cap, cap.cap_mm_per_s) * speed_factor;
    // Wipe jumps keep e_rate at 0. Travel also ignores the layer ramp and runs at travel speed.
    if (type == PathType::DestringWipeJump) return 1;
    if (type == PathType::Travel) {
        head_speed = p.travel_speed_mm_per_s;
        return 1;
    }
    const bool quantise = p.firmware_type == 0;
    // The path is clamped twice: once with the overhang as cooling weight and once without. e_rate
    // and head_speed come from the uncooled clamp. The returned ratio is cooled over uncooled
    // speed, below 1 when cooling slows the path.
    float cooled = head_speed;
    clamp_flow_rate(cooled, cap.width_mm, cap.thickness_mm, c.extruder, quantise, overhang);
    e_rate = clamp_flow_rate(head_speed, cap.width_mm, cap.thickness_mm, c.extruder, quantise, 0);
    if (head_speed > 0 && head_speed > cooled) return cooled / head_speed;
    return 1;
}

namespace {

// The head's acceleration along a printed path at speed v and E rate e: the printer's, lowered where the
// extruder could not keep the nozzle's preload up at the material's preload speed.
float path_accel(const MotionContext& c, float v, float e) {
    float accel = c.printer.xy_accel_mm_per_s_per_s;
    // k is zero unless both the viscoelastic time and the nozzle factor are set; in that case the
    // printer's acceleration stands.
    const float k = c.extruder.viscoelastic_time_s * c.extruder.nozzle_flow_factor;
    if (k > 0 && e * k > 0) {
        // The limit grows with v and falls with the E rate, and it replaces the printer's value
        // only when lower.
        const float limit = v * c.extruder.preload_speed_mm_per_s / (e * k);
        if (limit > 0 && limit < accel) accel = limit;
    }
    return accel;
}

// Seconds of a path of at least two points at top speed v, timed in runs between its turns of more than
// 20 degrees; a run ends at the corner speed of its turn and the next starts there. Segments over
// unsupported points count 1 / ratio times their length when the cooling flow slowed the path.
double time_in_runs(const ToolPath& path, float v, float accel, float ratio, float xy_accel_mm_per_s2) {
    const size_t n = path.point_count();
    // Weights apply only with a ratio strictly between 0 and 1 and with per-point flags. A segment
    // starting at an unsupported point then counts 1 / ratio times its length.
    const bool weighted = ratio > 0 && ratio < 1 && path.has_point_flags();
    const auto weight = [&](size_t j) {  // weight of the segment ending at point j
        return weighted && path.unsupported[j - 1] ? 1.0 / ratio : 1.0;
    };
    double path_s = 0;
    double run = 0;
    float entry_speed = 0;  // the path starts at rest
    const float floor_speed = corner_floor_speed(v, xy_accel_mm_per_s2);
    for (size_t j = 1; j < n; ++j) {
        const double w_before = segment_length(path.points, j) * weight(j);
        run += w_before;
        // The last segment stays in the final run, which ends at rest after the loop.
        if (j + 1 >= n) break;
        const double w_after = segment_length(path.points, j + 1) * weight(j + 1);
        const double ax = double(path.points[2 * j]) - path.points[2 * j - 2];
        const double ay = double(path.points[2 * j + 1]) - path.points[2 * j - 1];
        const double bx = double(path.points[2 * j + 2]) - path.points[2 * j];
        const double by = double(path.points[2 * j + 3]) - path.points[2 * j + 1];
        const double dot = ax * bx + ay * by;
        // The dot product is compared with cos 20 degrees times the weighted lengths. With weight
        // 1, this marks turns sharper than 20 degrees.
        if (kCos20Degrees * w_before * w_after > dot) {
            // A sharp turn ends the run at the speed the corner limit gives it.
            const double lengths = std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
            // The corner speed uses the unweighted cosine; a zero-length neighbour counts as
            // straight on.
            const float exit_speed = corner_speed(v, floor_speed, lengths > 0 ? dot / lengths : 1.0);
            path_s += move_time_between_speeds(float(run), v, accel, entry_speed, exit_speed);
            entry_speed = exit_speed;
            run = 0;
        }
    }
    return path_s + move_time_between_speeds(float(run), v, accel, entry_speed, 0);
}

// A path's seconds at head speed v and E rate e, and the E units it lays.
struct PathTime {
    double seconds = 0;
    double e_units = 0;
};

PathTime time_path(const ToolPath& path, const MotionContext& c, float v, float e, float ratio) {
    const PrinterProfile& p = c.printer;
    PathTime time;
    if (!(v > 0)) return time;
    // Pause points take one second. Pillars move 0.125 mm plus the bed roughness at v and feed e
    // per second. Travel lays nothing.
    if (path.type == PathType::PausePoint) {
        time.seconds = 1;
    } else if (path.type == PathType::Pillar) {
        time.seconds = (0.125 + p.bed_roughness_mm) / v;
        time.e_units = e * time.seconds;
    } else if (path.type == PathType::Travel) {
        time.seconds = path.length() / v;
    } else {
        const double length = path.length();
        // E units are the rate times the time at top speed, not times the ramped time.
        time.e_units = e * length / v;
        if (path.point_count() >= 2) {
            time.seconds = time_in_runs(path, v, path_accel(c, v, e), ratio, p.xy_accel_mm_per_s_per_s);
        } else {
            time.seconds = length / v;
        }
    }
    return time;
}

// The fractional path index at which `time_before_end_s` before the end of `total_s` is reached, from the
// cumulative seconds after each path (entry 0 is 0); a negative time is never found in the first half.
float index_at_time(const std::vector<double>& cumulative, double total_s, double time_before_end_s) {
    const double t = time_before_end_s;
    // Counts back |t| from the end. With cumulative 0, 2, 5, 9 and t 3, u is 6, inside the last
    // path, so the index is 2 + (6 - 5) / 4 = 2.25. With t -8, u is 1 and is raised to 4.5, giving
    // 1 + 2.5 / 3, about 1.83.
    double u = total_s - std::fabs(t);
    if (t < 0) u = std::max(u, total_s / 2);
    // A time at or before the start gives index 0.
    if (!(u > 0)) return 0;
    for (size_t k = 1; k < cumulative.size(); ++k) {
        if (u <= cumulative[k]) {
            const double span = cumulative[k] - cumulative[k - 1];
            return span != 0 ? float(double(k - 1) + (u - cumulative[k - 1]) / span) : float(k - 1);
        }
    }
    return 0;
}

}  // namespace

float estimate_layer_time(const PathList& paths, const MotionContext& c, int layer_index, double& volume_mm3,
                          const LayerTimeOptions& options) {
    const PrinterProfile& p = c.printer;
    // The search runs only when a non-zero time is passed in, and the index found is written back
    // over that time.
    const bool search = options.time_to_index && *options.time_to_index != 0;
    std::vector<double> cumulative;
    // Entry 0 is 0, and each path, empty ones included, appends its end time, so entry k + 1
    // belongs to path k.
    if (search) cumulative.assign(1, 0.0);
    double total_s = 0;
    double volume = 0;
    bool have_origin = false;
    float origin_x = 0, origin_y = 0;

    for (const ToolPath& path : paths) {
        const size_t n = path.point_count();
        if (n == 0) {
            if (search) cumulative.push_back(total_s);
            continue;
        }
        // Between paths the head travels from the previous end to this start, from rest to rest at
        // travel speed, booked as Jump time. The first path has no origin and so no travel.
        if (have_origin && options.count_travel) {
            const float dx = path.points[0] - origin_x, dy = path.points[1] - origin_y;
            const float travel_s = move_time_rest_to_rest(std::sqrt(dx * dx + dy * dy),
                                                          p.travel_speed_mm_per_s, p.xy_accel_mm_per_s_per_s);
            total_s += travel_s;
            if (options.per_type_s) options.per_type_s[PathType::Jump] += travel_s;
        }
        have_origin = true;
        origin_x = path.points[2 * n - 2];
        origin_y = path.points[2 * n - 1];

        float v = 0, e = 0;
        const float ratio =
            path_speed_by_type(c, layer_index, path.type, path.thickness, path.sort_key, path.overhang,
                               path.exposed_share, options.speed_factor, options.perimeter_factor, v, e);
        // The ratio from the cooled clamp weights the unsupported segments in the timing.
        const PathTime time = time_path(path, c, v, e, ratio);
        volume += time.e_units;
        double path_s = time.seconds;
        // The wipe allowance and the perimeter factor are added after timing; the same factor also
        // raised the perimeter speed cap in type_cap.
        if (path.type == PathType::DestringWipeJump) path_s += options.wipe_extra_s;
        if (path.type == PathType::Perimeter && options.perimeter_factor > 1)
            path_s *= options.perimeter_factor;
        total_s += path_s;
        // Only types in range are booked, so the index into per_type_s stays within kCount.
        if (options.per_type_s && path.type >= 0 && path.type < PathType::kCount) {
            options.per_type_s[path.type] += float(path_s);
        }
        if (search) cumulative.push_back(total_s);
    }

    // E units are turned back into mm^3; a zero e_per_mm3 gives 0.
    volume_mm3 = c.extruder.e_per_mm3 > 0 ? volume / c.extruder.e_per_mm3 : 0.0;
    if (search) *options.time_to_index = index_at_time(cumulative, total_s, *options.time_to_index);
    return float(total_s);
}

// The first and last points stay at the floor speed; interior points get corner speeds.
void limit_corner_speeds(const ToolPath& path, float v, float accel_mm_per_s2, std::vector<float>& speeds) {
    const size_t n = path.point_count();
    const float floor_speed = corner_floor_speed(v, accel_mm_per_s2);
    speeds.assign(n, floor_speed);
    // Fewer than three points, or no speed or acceleration, leave every point at the floor speed.
    if (n < 3 || !(v > 0) || !(accel_mm_per_s2 > 0)) return;
    const std::vector<float>& pts = path.points;
    for (size_t j = 1; j + 1 < n; ++j) {
        double ux = double(pts[2 * j + 2]) - pts[2 * j], uy = double(pts[2 * j + 3]) - pts[2 * j + 1];
        double wx = double(pts[2 * j]) - pts[2 * j - 2], wy = double(pts[2 * j + 1]) - pts[2 * j - 1];
        const double lu = std::sqrt(ux * ux + uy * uy), lw = std::sqrt(wx * wx + wy * wy);
        // Normalises to unit vectors; a zero-length segment stays zero, which gives cosine 0.
        if (lu > 0) ux /= lu, uy /= lu;
        if (lw > 0) wx /= lw, wy /= lw;
        speeds[j] = corner_speed(v, floor_speed, ux * wx + uy * wy);
    }
    // Backward pass: every point can still stop by the end of the path.
    float next_speed = 0;
    // Runs from the end back, lowering each point's speed to what can still brake to the next
    // point's speed over the segment. From rest at the end, 1 mm at 1000 mm/s^2 allows sqrt(2000),
    // about 44.7 mm/s. Since n is at least 3 here, j starts at 1 or above and the loop ends when
    // it reaches 0.
    for (size_t j = n - 2; j >= 1; --j) {
        const float reachable = std::sqrt(std::max(
            0.0, 2.0 * accel_mm_per_s2 * segment_length(pts, j + 1) + double(next_speed) * next_speed));
        speeds[j] = std::min(speeds[j], reachable);
        next_speed = speeds[j];
    }
}

// Inserts points along the first and last ramp_mm of the path at distances s = k^2 ramp_mm, with k
// stepped evenly. The points therefore crowd towards the path's ends, about `steps` of them per
// unit of sqrt(s / ramp_mm).
void subdivide_accel_ramps(ToolPath& path, float ramp_mm, int steps, float min_piece_mm) {
    const size_t n = path.point_count();
    if (n < 2) return;
    const double f = path.length();
    const double lr = ramp_mm;
    const bool ramps = lr > 0 && steps > 0;
    // top_k lets k run slightly past 1, so points reach a little beyond the ramp length; it is 0
    // when there are no ramps.
    const double top_k = ramps ? 1.0 + 1.5 / steps : 0.0;
    std::vector<float> out;
    out.reserve(path.points.size() + 4 * size_t(std::max(steps, 0)));
    out.push_back(path.points[0]);
    out.push_back(path.points[1]);
    double m = 0;
    for (size_t j = 1; j < n; ++j) {
        const double x0 = path.points[2 * j - 2], y0 = path.points[2 * j - 1];
        const double x1 = path.points[2 * j], y1 = path.points[2 * j + 1];
        const double a = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
        // Zero-length segments add no points, so repeated points are dropped.
        if (a == 0) continue;  // dropped with its end point
        const double b = m + a;
        const auto emit = [&](double fraction) {
            if (!(fraction > 0 && fraction < 1)) return;
            out.push_back(float(x0 + (x1 - x0) * fraction));
            out.push_back(float(y0 + (y1 - y0) * fraction));
        };
        // Only segments at least twice min_piece_mm long get ramp points. They get at most one per
        // min_piece_mm of length, capped by kMaxRampPoints.
        if (ramps && a >= 2.0 * min_piece_mm) {
            const long long piece_limit = std::min(
                min_piece_mm > 0 ? static_cast<long long>(std::min(a / min_piece_mm, 1e9)) : kMaxRampPoints,
                kMaxRampPoints);
            // Start ramp example: with ramp 4, 4 steps and a first segment of 1 mm in a 20 mm
            // path, g is 0, df is 0.5 and count is 2, so one point goes in at 0.25 mm (k 0.25).
            if (m < f / 2 && m < lr) {
                const double g = std::sqrt(m / lr), df = std::sqrt(b / lr) - g;
                const long long count = std::min(static_cast<long long>(steps * df + 0.999999), piece_limit);
                for (long long i = 1; count >= 2 && i < count; ++i) {
                    const double kk = g + double(i) * df / double(count), s = kk * kk * lr;
                    // Points past half the path are left to the end ramp, and only points strictly
                    // inside the segment are emitted.
                    if (s <= f / 2 && kk <= top_k) emit((s - m) / a);
                }
            }
            // The end ramp mirrors the start ramp, measuring from the path's end, with k falling
            // from h to g.
            if (b > f - lr && b > f / 2) {
                const double g = std::sqrt(std::max(0.0, f - b) / lr),
                             h = std::sqrt(std::max(0.0, f - m) / lr);
                const long long count =
                    std::min(static_cast<long long>(steps * (h - g) + 0.999999), piece_limit);
                for (long long i = 1; count >= 2 && i < count; ++i) {
                    const double kk = h + double(i) * (g - h) / double(count), s = f - kk * kk * lr;
                    if (kk * kk * lr <= f / 2 && kk <= top_k) emit((s - m) / a);
                }
            }
        }
        out.push_back(float(x1));
        out.push_back(float(y1));
        m = b;
    }
    // The new point list replaces the old one.
    path.points.swap(out);
}
