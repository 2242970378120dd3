#include "slicing/layer_heights.h"

#include <algorithm>
#include <cmath>

#include "geometry/model_geometry.h"
#include "profiles/saturating_numbers.h"

namespace {

// A plan with more layers than this comes from nonsensical thicknesses; refusing it keeps the walks finite
// and the slot table small.
constexpr double kMaxLayerCount = 1e7;

// Rounding of heights to the printer's Z quantum.
struct ZQuantum {
    float reciprocal = 1000.0f;  // quanta per mm

    explicit ZQuantum(float z_step_mm) {
        if (!(z_step_mm > 1e-6f)) return;
        float quantum = z_step_mm;
        if (z_step_mm < 0.0007071f)
            quantum = z_step_mm * static_cast<float>(static_cast<int>(0.001f / z_step_mm + 0.5f));
        reciprocal = 1.0f / quantum;
    }
    float round(float v) const { return std::roundf(v * reciprocal) * (1.0f / reciprocal); }
};

// Largest thickness allowed per slot of s = 0.1 t; slots past the table count as t_max, so a walk that
// reaches beyond it still advances.
struct SlotLimitTable {
    std::vector<float> slots;
    float slot_height = 0.0f;
    float beyond = 0.0f;

    float at(long i) const {
        if (i < 0 || i >= static_cast<long>(slots.size())) return beyond;
        return slots[static_cast<size_t>(i)];
    }
};

// Smooths the slots with a box of ten (slot c - 5 takes the mean of c - 9 .. c), all from the unsmoothed
// values; the first four and the last five slots keep theirs.
void smooth_slots(std::vector<float>& slots) {
    const std::vector<float> original = slots;
    double sum = 0.0;
    for (size_t c = 0; c < original.size(); ++c) {
        sum += original[c];
        if (c >= 10) sum -= original[c - 10];
        if (c >= 9) slots[c - 5] = static_cast<float>(sum * 0.1);
    }
}

// Limits every slot above the first layer by the mean of the window below it and of the window above it.
void limit_by_lookahead(std::vector<float>& slots, int window, float first_layer, float slot_height) {
    const long m = static_cast<long>(slots.size()) - 1;
    std::vector<double> prefix(slots.size() + 1, 0.0);
    for (size_t i = 0; i < slots.size(); ++i) prefix[i + 1] = prefix[i] + slots[i];
    auto mean_ending_at = [&](long i) {
        return static_cast<float>(
            (prefix[static_cast<size_t>(i + 1)] - prefix[static_cast<size_t>(i + 1 - window)]) / window);
    };
    const long first =
        std::max<long>(window - 1, saturating_cast<long>(first_layer / slot_height + 2.0f, 0L) + 1);
    for (long e = first; e <= m - window; ++e) {
        float& slot = slots[static_cast<size_t>(e)];
        slot = std::min({slot, mean_ending_at(e), mean_ending_at(e + window - 1)});
    }
}

// Harmonic mean of slots lo..hi (clipped to the table), or `fallback` when that range is empty.
float harmonic_mean(const SlotLimitTable& table, long lo, long hi, float fallback) {
    hi = std::min(hi, static_cast<long>(table.slots.size()) - 1);
    lo = std::max(lo, 0L);
    if (hi < lo) return fallback;
    double inverse_sum = 0.0;
    for (long i = lo; i <= hi; ++i) inverse_sum += 1.0 / table.slots[static_cast<size_t>(i)];
    return static_cast<float>(static_cast<double>(hi - lo + 1) / inverse_sum);
}

// Places layers between the marks J < I of `marks`, bottom up, each as thick as the slots it covers allow,
// and fits the last one onto I by stretching.
void walk_marks(FlatHeightMap& marks, const SlotLimitTable& table, float t, float t_max, float first_layer,
                float g) {
    const float s = table.slot_height;
    float j = 0.0f;
    std::vector<float> candidates;
    for (auto it = marks.upper_bound(0.0f); it != marks.end(); it = marks.upper_bound(j)) {
        const float i_mark = it->first;
        if (j + t >= i_mark) {
            j = i_mark;
            continue;
        }
        candidates.clear();
        float k = j;
        for (;;) {
            float layer = (static_cast<double>(k) < 1e-10 && first_layer > t_max) ? first_layer : t_max;
            for (long i = static_cast<long>(k / s); static_cast<float>(i) * s - k < layer; ++i)
                layer = std::min(layer, table.at(i));
            k += layer;
            if (!(k < i_mark)) break;
            candidates.push_back(k);
        }
        if (k > i_mark && !candidates.empty()) {
            const float span = i_mark - j;
            const float count = static_cast<float>(candidates.size());
            const float target = harmonic_mean(table, static_cast<long>(j / s + 0.5f),
                                               static_cast<long>(i_mark / s + 0.5f), g);
            float factor;
            if (std::fabs(span / count - target) > std::fabs(span / (count + 1.0f) - target)) {
                factor = span / (k - j);
            } else {
                factor = span / (candidates.back() - j);
                candidates.pop_back();
            }
            for (float& c : candidates) c = j + (c - j) * factor;
        }
        if (k > i_mark && candidates.empty()) {
            j = i_mark;
            continue;
        }
        for (float c : candidates) marks.emplace(c, 0.0f);
        j = i_mark;
    }
}

}  // namespace

void merge_flat_heights(FlatFaceList& faces, FlatHeightMap& marks, float tolerance) {
    std::sort(faces.begin(), faces.end());
    for (auto face = faces.rbegin(); face != faces.rend(); ++face) {
        const float weight = face->first;
        const float z = face->second;
        if (marks.empty()) {
            marks[z] = weight;
            continue;
        }
        auto upper = marks.upper_bound(z);
        auto nearest = upper;
        if (upper == marks.end()) {
            nearest = std::prev(upper);  // every mark lies at or below z: the last is the nearest
        } else if (upper != marks.begin()) {
            auto lower = std::prev(upper);
            if (z - lower->first < upper->first - z) nearest = lower;
        }
        const float b = nearest->first;
        if (std::fabs(z - b) >= tolerance) {
            marks[z] = weight;
            continue;
        }
        const float e = nearest->second;
        marks.erase(nearest);
        marks[(weight * z + b * e) / (weight + e)] = weight + e;
    }
}

void thin_height_marks(FlatHeightMap& marks, float distance) {
    if (marks.size() < 3) return;
    std::vector<std::pair<float, float>> by_weight;
    by_weight.reserve(marks.size());
    for (const auto& [z, weight] : marks) by_weight.emplace_back(weight, z);
    std::sort(by_weight.begin(), by_weight.end());
    marks.clear();
    int kept = 0;
    for (auto entry = by_weight.rbegin(); entry != by_weight.rend(); ++entry) {
        const float z = entry->second;
        if (kept >= 2) {
            auto near = marks.upper_bound(z - distance);
            if (near != marks.end() && near->first < z + distance) continue;
        }
        marks[z] = entry->first;
        ++kept;
    }
}

namespace {

// The thickest layer each slot of the table allows, from the slopes of the triangles that reach it (a
// stepover over the slope's run, within t..t_max), and the flat faces above the first layer (`flats`);
// returns the triangles' summed area.
double limit_slots(const std::vector<MeshTriangle>& triangles, float t, float t_max, float h,
                   float unsupported_stepover_mm, float supported_stepover_mm, SlotLimitTable& table,
                   FlatFaceList& flats) {
    const float inverse_s = 1.0f / table.slot_height;
    const long m = static_cast<long>(table.slots.size()) - 1;
    double area_sum = 0.0;
    for (const MeshTriangle& triangle : triangles) {
        area_sum += triangle.area;
        const float nz = static_cast<float>(triangle.normal.z);
        if (std::fabs(nz) > 0.999999f) {
            if (triangle.z_min >= h)
                flats.emplace_back(std::max(std::fabs(triangle.area), 1e-20f),
                                   static_cast<float>((triangle.z_min + triangle.z_max) * 0.5));
            continue;
        }
        const float stepover = nz >= 0.0f ? supported_stepover_mm : unsupported_stepover_mm;
        float limit = t_max;
        if (stepover > 0.0f && std::fabs(nz) > 0.001f)
            limit =
                std::clamp(std::sqrt(std::max(0.0f, 1.0f - nz * nz)) * stepover / std::fabs(nz), t, t_max);
        // Triangles below Z 0 (a sunk model) or beyond the table touch only the slots that exist.
        const long first = std::max(0L, static_cast<long>(static_cast<float>(triangle.z_min) * inverse_s));
        const long last =
            std::min(m, static_cast<long>(static_cast<float>(triangle.z_max) * inverse_s + 0.999999f));
        for (long i = first; i <= last; ++i)
            table.slots[static_cast<size_t>(i)] = std::min(table.slots[static_cast<size_t>(i)], limit);
    }
    return area_sum;
}

// The heights the plan must meet: the bottom, the top, and the flat faces' heights (merged and thinned),
// those of too little area left out.
void keep_flat_heights(FlatFaceList& flats, double area_sum, float t, float s, FlatHeightMap& marks) {
    if (!flats.empty()) {
        merge_flat_heights(flats, marks, s);
        thin_height_marks(marks, 0.9f * t);
    }
    const double weight_floor = 0.001 * area_sum;
    for (auto it = marks.begin(); it != marks.end();) {
        if (static_cast<double>(it->second) < weight_floor)
            it = marks.erase(it);
        else
            ++it;
    }
}

}  // namespace

bool plan_layer_heights(float t, float t_max, float unsupported_stepover_mm, float supported_stepover_mm,
                        std::set<float>& plan, float z_step_mm, float first_layer_mm,
                        const std::vector<MeshTriangle>& triangles, const Vector3d& top) {
    const ZQuantum quantum(z_step_mm);
    plan.clear();
    if (triangles.empty() || !(top.z >= 0.5 * static_cast<double>(t))) return false;
    if (!(t_max > 0.0f)) {
        if (!(t > 0.0f)) return false;
        t_max = t;
    }
    if (!(t > 0.0f)) t = t_max;
    t_max = std::max(t_max, t);
    // A layer thicker than the model is one layer however thick: beyond the height the slot table and its
    // windows would only grow.
    if (t_max > t && static_cast<double>(t_max) > top.z) t_max = std::max(t, static_cast<float>(top.z));
    const float g = 0.5f * (t + t_max);
    const float h = std::max(first_layer_mm, t);
    if (!std::isfinite(top.z) || !std::isfinite(h) || !std::isfinite(t_max) ||
        top.z / static_cast<double>(t) * 10.0 > kMaxLayerCount)
        return false;

    if (0.001f * t_max > t_max - t) {
        plan.insert(0.0f);
        for (float l = h; static_cast<double>(l - 0.5f * g) <= top.z; l += g) plan.insert(quantum.round(l));
        return true;
    }

    SlotLimitTable table;
    table.slot_height = 0.1f * t;
    table.beyond = t_max;
    const float s = table.slot_height;
    const long m = static_cast<long>((5.0 * t_max + top.z) / s + 0.999999);
    table.slots.assign(static_cast<size_t>(m + 1), t_max);
    FlatHeightMap marks{{0.0f, 1e15f}, {static_cast<float>(top.z), 1e15f}};
    FlatFaceList flats;
    const double area_sum =
        limit_slots(triangles, t, t_max, h, unsupported_stepover_mm, supported_stepover_mm, table, flats);
    keep_flat_heights(flats, area_sum, t, s, marks);
    smooth_slots(table.slots);
    for (long k = 0; k <= m; ++k) {
        table.slots[static_cast<size_t>(k)] = std::max(table.slots[static_cast<size_t>(k)], h);
        if (static_cast<float>(k) * s > h) break;
    }
    limit_by_lookahead(table.slots, static_cast<int>(10.0f * t_max / s + 1.0f), h, s);
    walk_marks(marks, table, t, t_max, h, g);
    for (const auto& entry : marks) plan.insert(quantum.round(entry.first));
    return plan.size() > 1;
}

bool plan_model_layer_heights(const ModelGeometry& model, float t, float t_max, float unsupported_stepover_mm,
                              float supported_stepover_mm, std::set<float>& plan, float z_step_mm,
                              float first_layer_mm) {
    const Vector3d top = model.bounds_max;
    return plan_layer_heights(t, t_max, unsupported_stepover_mm, supported_stepover_mm, plan, z_step_mm,
                              first_layer_mm, model.triangles, top);
}
