#include "printjob/layer_merge.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "platform/user_interface.h"
#include "printjob/extruder_order.h"
#include "printjob/model_entry.h"
#include "printjob/prime_pillar.h"
#include "slicing/segment_tour.h"
#include "slicing/tool_path.h"

namespace {

// Keys at or above this get prime walls; the raft's own layers (-1, -2, -3) do not.
constexpr float kLowestWallKey = -0.999f;
// A prime limit below this means a short wall, up to the last extruder change.
constexpr float kShortWallLimit = -50.0f;
// Nothing limits the walls.
constexpr float kNoWallLimit = 1e10f;
// A path whose ends lie within this many extrusion widths is a loop.
constexpr float kClosedPathWidths = 2.0f;
// Ends of a loop closer than this (mm) count as the same point.
constexpr double kSamePointMm = 1e-5;
// Destring points are drawn a little fatter than the path they end.
constexpr float kDestringGrowth = 1.1f;

// Extruder roles, the index into the merge's extruder slots.
enum Role : int { kModelRole = 0, kSupportBodyRole = 1, kSupportInterfaceRole = 2, kRaftRole = 3 };

bool is_jump(const ToolPath& path) {
    return path.type == PathType::DestringWipeJump;
}

bool is_jump_or_travel(const ToolPath& path) {
    return path.type == PathType::DestringWipeJump || path.type == PathType::Travel;
}

double distance(float x0, float y0, float x1, float y1) {
    const double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
    return std::sqrt(dx * dx + dy * dy);
}

// A turn by whole degrees and a move: exact for quarter turns.
struct CopyTransform {
    double cos_a = 1.0, sin_a = 0.0;
    double dx = 0.0, dy = 0.0;

    CopyTransform() = default;
    CopyTransform(int32_t angle_degrees, double x, double y) : dx(x), dy(y) {
        const int32_t a = ((angle_degrees % 360) + 360) % 360;
        switch (a) {
            case 0:
                cos_a = 1.0, sin_a = 0.0;
                break;
            case 90:
                cos_a = 0.0, sin_a = 1.0;
                break;
            case 180:
                cos_a = -1.0, sin_a = 0.0;
                break;
            case 270:
                cos_a = 0.0, sin_a = -1.0;
                break;
            default: {
                const double radians = a * 0.017453292519943295;
                cos_a = std::cos(radians);
                sin_a = std::sin(radians);
            }
        }
    }
    void apply(float x, float y, float& out_x, float& out_y) const {
        out_x = static_cast<float>(x * cos_a - y * sin_a + dx);
        out_y = static_cast<float>(x * sin_a + y * cos_a + dy);
    }
    void append(float x, float y, std::vector<float>& out) const {
        float tx, ty;
        apply(x, y, tx, ty);
        out.push_back(tx);
        out.push_back(ty);
    }
    void transform_points(const std::vector<float>& in, std::vector<float>& out) const {
        out.resize(in.size());
        for (size_t i = 0; i + 1 < in.size(); i += 2) apply(in[i], in[i + 1], out[i], out[i + 1]);
    }
};

// One copy of an entry on the bed.
struct CopyPlace {
    int32_t x = 0, y = 0;
    int32_t angle_degrees = 0;  // quarter turns and the entry's own turn
    CopyTransform transform;
};

// An entry as the merge sees it.
struct MergeEntry {
    ModelEntry* entry = nullptr;
    bool current = false;
    std::vector<CopyPlace> copies;
    float extrusion_width = 0.0f;
};

// One copy's segment of a layer's tour.
struct TourSegment {
    size_t entry = 0;
    size_t copy = 0;
    float height = 0.0f;
};

// The extruder each path of a layer list prints with. Raft and pillar paths use the raft slot, support
// interface and support paths their own slots, jumps, travels and pauses the extruder of the path before
// them (extruder 0 at the start of the list), and every other path the extruder that the entry's reverse
// map gives its owner key (0 to 3), else the model slot.
void assign_extruders(const PathList& paths, const ModelEntry& entry, const std::array<int32_t, 4>& slots,
                      std::vector<uint8_t>& out) {
    out.resize(paths.size());
    int32_t previous = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        const ToolPath& path = paths[k];
        int32_t extruder = slots[kModelRole];
        switch (path.type) {
            case PathType::Pillar:
            case PathType::Raft:
                extruder = slots[kRaftRole];
                break;
            case PathType::SupportInterface:
                extruder = slots[kSupportInterfaceRole];
                break;
            case PathType::Support:
                extruder = slots[kSupportBodyRole];
                break;
            case PathType::DestringWipeJump:
            case PathType::Travel:
            case PathType::PausePoint:
                extruder = previous;
                break;
            default:
                if (path.owner_key >= 0 && path.owner_key <= 3) {
                    const int32_t mapped = entry.slot_extruder[path.owner_key];
                    if (mapped >= 0 && mapped <= 3) extruder = mapped;
                }
        }
        out[k] = static_cast<uint8_t>(extruder);
        previous = extruder;
    }
}

// A destring point after `path`: a copy with type 10 and only its last point, a little fatter.
ToolPath destring_point(const ToolPath& path) {
    ToolPath point = path;
    const size_t n = path.point_count();
    point.type = PathType::DestringWipeJump;
    point.points.assign(path.points.begin() + static_cast<std::ptrdiff_t>(2 * (n - 1)),
                        path.points.begin() + static_cast<std::ptrdiff_t>(2 * n));
    if (path.has_point_flags())
        point.unsupported.assign(1, path.unsupported[n - 1]);
    else
        point.unsupported.clear();
    point.thickness *= kDestringGrowth;
    point.cell_size *= kDestringGrowth;
    return point;
}

// Adds destring points: after the last path, and after a path followed by another path (not a jump or
// travel) of another group or across a gap of at least `trigger_mm`.
PathList with_destring_points(PathList&& paths, float trigger_mm) {
    PathList out;
    out.reserve(paths.size() + paths.size() / 2 + 1);
    for (size_t k = 0; k < paths.size(); ++k) {
        out.push_back(std::move(paths[k]));
        const ToolPath& path = out.back();
        if (is_jump_or_travel(path) || path.point_count() == 0) continue;
        bool destring = k + 1 == paths.size();
        if (!destring) {
            const ToolPath& next = paths[k + 1];
            if (!is_jump_or_travel(next)) {
                destring = next.region_id != path.region_id;
                if (!destring && next.point_count() > 0) {
                    const size_t n = path.point_count();
                    destring = distance(path.points[2 * n - 2], path.points[2 * n - 1], next.points[0],
                                        next.points[1]) >= trigger_mm;
                }
            }
        }
        if (destring) out.push_back(destring_point(path));
    }
    return out;
}

// The wipe that replaces a jump when the copy is emitted: the jump's first point, then the end of the
// path printed before it (`printed`, untransformed) and, with `wipe_mm` > 0, a walk back over that path:
// along a loop from its start in its print direction, along an open path from its end backwards, cut
// at exactly `wipe_mm`. The printed path itself is left as it is.
ToolPath wipe_path(const ToolPath& jump, const ToolPath* printed, float loop_width_mm, float wipe_mm,
                   const CopyTransform& place) {
    ToolPath wipe = jump;
    wipe.overhang = 0.0f;
    wipe.points.clear();
    wipe.unsupported.clear();
    if (jump.point_count() > 0) place.append(jump.points[0], jump.points[1], wipe.points);
    if (!printed || printed->point_count() < 2) return wipe;

    const std::vector<float>& p = printed->points;
    const size_t n = printed->point_count();
    const double gap = distance(p[0], p[1], p[2 * n - 2], p[2 * n - 1]);
    const bool loop = gap <= kClosedPathWidths * loop_width_mm;
    // The walk's k-th point: forward from the start of a loop, backward from the end of an open path.
    auto at = [&](size_t k) { return loop ? k : n - 1 - k; };
    if (!loop || gap > kSamePointMm) place.append(p[2 * at(0)], p[2 * at(0) + 1], wipe.points);
    if (!(wipe_mm > 0.0f)) return wipe;

    double left = wipe_mm;
    for (size_t k = 1; k < n && left > 0.0; ++k) {
        const float x0 = p[2 * at(k - 1)], y0 = p[2 * at(k - 1) + 1];
        const float x1 = p[2 * at(k)], y1 = p[2 * at(k) + 1];
        const double step = distance(x0, y0, x1, y1);
        if (step >= left && step > 0.0) {
            const double f = left / step;
            place.append(static_cast<float>(x0 + (x1 - x0) * f), static_cast<float>(y0 + (y1 - y0) * f),
                         wipe.points);
            break;
        }
        place.append(x1, y1, wipe.points);
        left -= step;
    }
    return wipe;
}

// A copy marker for copy `copy` of entry `position`: it becomes a prime wall or goes before the merge ends.
ToolPath copy_marker(size_t position, size_t entry_count, size_t copy, float x, float y, float angle_degrees,
                     const ToolPath& layer_path) {
    ToolPath marker;
    marker.type = kCopyMarkerType;
    marker.points = {static_cast<float>(position), x, y, angle_degrees,
                     static_cast<float>(position + entry_count * 3 * copy)};
    // The wall prints at the layer's thickness.
    marker.thickness = layer_path.thickness;
    marker.cell_size = layer_path.cell_size;
    return marker;
}

// The highest key up to which prime walls are printed.
float wall_limit(const ExtruderOrderMap& order, float prime_limit, float t) {
    if (prime_limit >= kShortWallLimit) return kNoWallLimit;
    float limit = kLowestWallKey;
    int32_t last_single = -1;
    for (const auto& [key, code] : order) {
        if (key <= 0.25f * t) continue;
        if (ExtruderOrder::count(code) >= 2) {
            limit = key + 1.1f * t;
        } else {
            const int32_t e = ExtruderOrder::extruder(code, 1);
            if (e != last_single) limit = key + 0.5f * t;
            last_single = e;
        }
    }
    return limit;
}

// Turns `marker` into wall `wall` of its entry around its copy: the loop turned and moved to the copy and
// started at a point that moves round from layer to layer. False when the entry has no such wall.
bool make_prime_wall(ToolPath& marker, const MergeEntry& owner, int32_t wall, float key, float t) {
    const auto& walls = owner.entry->geometry.prime_walls;
    if (!walls || static_cast<size_t>(wall) >= walls->size() || marker.points.size() < 5) return false;
    const CopyTransform place(static_cast<int32_t>(std::lround(marker.points[3])), marker.points[1],
                              marker.points[2]);
    std::vector<float> points;
    place.transform_points((*walls)[static_cast<size_t>(wall)].points, points);
    if (points.size() >= 8) {
        points.resize(points.size() - 2);  // the repeated last point
        const int64_t m = static_cast<int64_t>(points.size());
        int64_t k = static_cast<int64_t>(std::trunc(static_cast<double>(wall) + key / t + 4.0)) % 7;
        if (k < 0) k += 7;
        const int64_t s = (((k * m) / 28 + (7 * m) / 8) % m) & ~int64_t{1};
        std::rotate(points.begin(), points.begin() + s, points.end());
        points.push_back(points[0]);
        points.push_back(points[1]);
    }
    marker.type = PathType::PrimePillar;
    marker.points = std::move(points);
    marker.unsupported.clear();
    marker.sort_key = owner.extrusion_width;
    return true;
}

// Turns the copy markers of `stack` into prime walls up to the wall limit and removes the others.
void place_prime_walls(LayerStack& stack, const ExtruderOrderMap& order,
                       const std::vector<MergeEntry>& entries, float prime_limit, float t) {
    const float limit = wall_limit(order, prime_limit, t);
    std::map<float, int32_t> walls_met;  // by copy id
    for (const auto& [key, code] : order) {
        auto layer = stack.find(key);
        if (layer == stack.end()) continue;
        walls_met.clear();
        for (int slot = 1; slot <= ExtruderOrder::count(code); ++slot) {
            PathList& list = layer->second[static_cast<size_t>(ExtruderOrder::extruder(code, slot) & 3)];
            if (std::none_of(list.begin(), list.end(),
                             [](const ToolPath& path) { return path.type == kCopyMarkerType; }))
                continue;
            PathList kept;
            kept.reserve(list.size());
            for (ToolPath& path : list) {
                if (path.type != kCopyMarkerType) {
                    kept.push_back(std::move(path));
                    continue;
                }
                if (key > limit || path.points.size() < 5) continue;
                const size_t position = static_cast<size_t>(path.points[0]);
                const int32_t wall = walls_met[path.points[4]]++ % 4;
                if (position < entries.size() && make_prime_wall(path, entries[position], wall, key, t))
                    kept.push_back(std::move(path));
            }
            list = std::move(kept);
        }
    }
    // Markers in lists that print in no order are dropped too.
    for (auto& [key, layer] : stack)
        for (PathList& list : layer)
            std::erase_if(list, [](const ToolPath& path) { return path.type == kCopyMarkerType; });
}

// The first `count` points of `path` (flags with them).
void keep_points(ToolPath& path, size_t count) {
    const bool flags = path.has_point_flags();
    path.points.resize(2 * count);
    if (flags) path.unsupported.resize(count);
}

// Every Prime Pillar Path gets a wipe along its start: the path simplified, then a jump over at most its
// first eighth, shortened below 20 mm by halving and to at most 10 mm point by point.
void add_prime_wipes(LayerStack& stack) {
    for (auto& [key, layer] : stack) {
        for (PathList& list : layer) {
            if (std::none_of(list.begin(), list.end(),
                             [](const ToolPath& path) { return path.type == PathType::PrimePillar; }))
                continue;
            PathList out;
            out.reserve(list.size() + 4);
            for (ToolPath& path : list) {
                if (path.type != PathType::PrimePillar) {
                    out.push_back(std::move(path));
                    continue;
                }
                const float tolerance = 0.25f * path.sort_key;
                path.simplify(tolerance, 1e20f);
                ToolPath jump = path;
                jump.type = PathType::DestringWipeJump;
                if (jump.point_count() > 8) {
                    keep_points(jump, jump.point_count() / 8);
                    while (jump.point_count() >= 2 && jump.length() >= 20.0f)
                        keep_points(jump, jump.point_count() / 2);
                    while (jump.point_count() >= 2 && jump.length() > 10.0f)
                        keep_points(jump, jump.point_count() - 1);
                }
                jump.simplify(tolerance, 1e20f);
                out.push_back(std::move(path));
                out.push_back(std::move(jump));
            }
            list = std::move(out);
        }
    }
}

// The copies of an entry: three placement values a copy, up to its copy count, each turned by its
// quarter turns and the entry's own turn.
std::vector<CopyPlace> copy_places(const ModelEntry& entry) {
    const int32_t own_turn = entry.angle >= 0 ? entry.angle : 0;  // -1000: no turn applied yet
    const size_t count = std::min<size_t>(entry.copy_count, entry.placements.size() / 3);
    std::vector<CopyPlace> copies(count);
    for (size_t c = 0; c < count; ++c) {
        CopyPlace& copy = copies[c];
        copy.x = entry.placements[3 * c];
        copy.y = entry.placements[3 * c + 1];
        copy.angle_degrees = (entry.placements[3 * c + 2] & 3) * 90 + own_turn;
        copy.transform = CopyTransform(copy.angle_degrees, copy.x, copy.y);
    }
    return copies;
}

// First and last point of a list of paths (untransformed); false when no path has points.
bool list_ends(const PathList& paths, float& x0, float& y0, float& x1, float& y1) {
    const ToolPath* first = nullptr;
    const ToolPath* last = nullptr;
    for (const ToolPath& path : paths)
        if (path.point_count() > 0) {
            if (!first) first = &path;
            last = &path;
        }
    if (!first) return false;
    x0 = first->points[0];
    y0 = first->points[1];
    x1 = last->points[2 * last->point_count() - 2];
    y1 = last->points[2 * last->point_count() - 1];
    return true;
}

// The order in which the segments of a layer's tour are emitted.
std::vector<int> tour_order(SegmentTour& tour, const std::vector<TourSegment>& segments, int pillar_segment,
                            const LayerMergeOptions& options) {
    std::vector<int> order;
    if (options.sequential) {
        order.resize(segments.size());
        for (size_t k = 0; k < segments.size(); ++k) order[k] = static_cast<int>(k);
        // Shortest entry first; equal heights keep list order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return segments[static_cast<size_t>(a)].height < segments[static_cast<size_t>(b)].height;
        });
        return order;
    }
    if (options.sorted) {
        const int32_t placement = options.support.pillar_placement;
        const float sx = (placement & 4) != 0 ? -1.0f : 1.0f;
        const float sy = ((placement + 2) & 4) != 0 ? -1.0f : 1.0f;
        tour.optimize_along(sx, sy, 0.5f, 1);
        // The pillar's copy goes first, so that its own paths (the raft under the pillar) print first.
        if (pillar_segment >= 0) tour.move_to_front(pillar_segment);
    }
    tour.order(order);
    return order;
}

// What the entries bring to the merge: each entry with its copies, the bed's layer keys, the extruder
// that most copies' lowest-layer brim uses (-1 none), and the pillar's place when the pillar takes part.
struct MergeInventory {
    std::vector<MergeEntry> entries;
    std::set<float> keys;
    int32_t main_extruder = -1;
    bool pillar_present = false;
    float pillar_x = 0.0f, pillar_y = 0.0f;
};

// Reads one entry into the inventory (clearing its own stack) and tallies its copies by the extruder of
// its lowest layer's brim.
void take_inventory(ModelEntry& entry, MergeEntry& merge, MergeInventory& inventory,
                    std::array<uint64_t, 4>& tally) {
    entry.layers.clear();
    entry.layer_extruder_order.clear();
    merge.copies = copy_places(entry);
    merge.current = entry.slice_current;
    merge.extrusion_width = entry.settings_used.extrusion_width;
    const auto& key_bytes = entry.geometry.layer_key_bytes;
    if (!key_bytes.empty()) {
        // Only keys 0 to 3 name an extruder; 255 means the layer has no brim.
        const uint8_t key = key_bytes.begin()->second;
        if (key <= 3) {
            const int32_t extruder = entry.slot_extruder[key];
            if (extruder >= 0 && extruder <= 3) tally[static_cast<size_t>(extruder)] += entry.copy_count;
        }
    }
    if (merge.current)
        for (const auto& [key, paths] : entry.layer_paths) {
            inventory.keys.insert(key);
            entry.layers.try_emplace(key);
        }
    if (entry.is_generated_paths() && entry.placements.size() >= 2) {
        inventory.pillar_present = true;
        inventory.pillar_x = static_cast<float>(entry.placements[0]);
        inventory.pillar_y = static_cast<float>(entry.placements[1]);
    }
}

MergeInventory take_inventory(const std::vector<ModelEntry*>& entry_list) {
    MergeInventory inventory;
    inventory.entries.resize(entry_list.size());
    std::array<uint64_t, 4> tally{};
    for (size_t i = 0; i < entry_list.size(); ++i) {
        MergeEntry& merge = inventory.entries[i];
        merge.entry = entry_list[i];
        if (merge.entry) take_inventory(*merge.entry, merge, inventory, tally);
    }
    int32_t& main = inventory.main_extruder;
    for (int32_t e = 0; e < 4; ++e)
        if (tally[static_cast<size_t>(e)] > 0 &&
            (main < 0 || tally[static_cast<size_t>(e)] > tally[static_cast<size_t>(main)]))
            main = e;
    return inventory;
}

// Appends one copy's paths, turned and moved into place; each jump becomes a wipe along the path printed
// before it.
void append_copy_paths(PathList& out, const PathList& paths, const CopyPlace& copy, float extrusion_width_mm,
                       float wipe_mm) {
    const ToolPath* printed = nullptr;
    for (const ToolPath& path : paths) {
        if (is_jump(path)) {
            out.push_back(wipe_path(path, printed, extrusion_width_mm, wipe_mm, copy.transform));
            continue;
        }
        out.push_back(path);
        copy.transform.transform_points(path.points, out.back().points);
        printed = &path;
    }
}

// Merges the entries layer by layer into the bed's stack: for each extruder, each entry's paths of the
// layer go to its own stack (with destring points), and every copy of them, in tour order, to the bed's.
// The scratch lists live from layer to layer.
class LayerMerger {
  public:
    LayerMerger(std::vector<MergeEntry>& entries, const LayerMergeOptions& options, LayerMergeResult& result)
        : entries_(entries),
          options_(options),
          result_(result),
          extruders_(entries.size()),
          sliced_(entries.size()) {
        for (size_t k = 0; k < 4; ++k) slots_[k] = std::clamp(options.extruder_slots[k], 0, 3);
    }

    void merge_layer(float z, LayerPaths& bed_layer) {
        const float c = options_.prime_limit;
        // Copy markers (where prime walls may go) on the layers the walls reach, not on the raft's own.
        const bool markers = (z <= c || c < kShortWallLimit) && z >= kLowestWallKey;
        find_sliced_lists(z);
        for (size_t e = 0; e < 4; ++e) {
            collect_extruder_paths(z, e, markers);
            if (segments_.empty()) continue;
            emit_copies(z, e, markers, bed_layer[e]);
        }
    }

  private:
    // Each current entry's paths of layer z and the extruder of every path.
    void find_sliced_lists(float z) {
        for (size_t j = 0; j < entries_.size(); ++j) {
            sliced_[j] = nullptr;
            if (!entries_[j].current) continue;
            const auto found = entries_[j].entry->layer_paths.find(z);
            if (found == entries_[j].entry->layer_paths.end()) continue;
            sliced_[j] = &found->second;
            assign_extruders(found->second, *entries_[j].entry, slots_, extruders_[j]);
        }
    }

    // Extruder e's paths of each entry go to the entry's own stack, and every copy of them becomes a
    // segment of the layer's tour.
    void collect_extruder_paths(float z, size_t e, bool markers) {
        tour_.clear();
        segments_.clear();
        marked_.clear();
        pillar_segment_ = -1;
        for (size_t j = 0; j < entries_.size(); ++j) {
            if (!sliced_[j]) continue;
            PathList collected;
            for (size_t k = 0; k < sliced_[j]->size(); ++k)
                if (extruders_[j][k] == e) collected.push_back((*sliced_[j])[k]);
            if (collected.empty()) continue;
            result_.last_z[e] = z;
            collected = with_destring_points(std::move(collected), options_.materials[e].destring_trigger_mm);

            const MergeEntry& merge = entries_[j];
            float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
            list_ends(collected, x0, y0, x1, y1);
            for (size_t copy = 0; copy < merge.copies.size(); ++copy) {
                float ax, ay, bx, by;
                merge.copies[copy].transform.apply(x0, y0, ax, ay);
                merge.copies[copy].transform.apply(x1, y1, bx, by);
                if (merge.entry->is_generated_paths()) pillar_segment_ = tour_.size();
                tour_.add_segment(ax, ay, bx, by);
                segments_.push_back({j, copy, merge.entry->height});
            }
            if (markers) marked_.push_back(j);
            merge.entry->layers[z][e] = std::move(collected);
        }
    }

    // The copies in tour order into the bed's list, each after its marker; the marked entries' own
    // lists get a marker of their single untransformed copy.
    void emit_copies(float z, size_t e, bool markers, PathList& out) {
        const size_t entry_count = entries_.size();
        const float wipe_mm = options_.wipe ? options_.materials[e].wipe_mm : 0.0f;
        const std::vector<int> order = tour_order(tour_, segments_, pillar_segment_, options_);
        for (const int s : order) {
            const TourSegment& segment = segments_[static_cast<size_t>(s)];
            const MergeEntry& merge = entries_[segment.entry];
            const CopyPlace& copy = merge.copies[segment.copy];
            const PathList& paths = merge.entry->layers[z][e];
            if (markers)
                out.push_back(copy_marker(segment.entry, entry_count, segment.copy,
                                          static_cast<float>(copy.x), static_cast<float>(copy.y),
                                          static_cast<float>(copy.angle_degrees), paths.front()));
            append_copy_paths(out, paths, copy, merge.extrusion_width, wipe_mm);
        }
        for (const size_t j : marked_) {
            PathList& own = entries_[j].entry->layers[z][e];
            own.insert(own.begin(), copy_marker(j, entry_count, 0, 0.0f, 0.0f, 0.0f, own.front()));
        }
    }

    std::vector<MergeEntry>& entries_;
    const LayerMergeOptions& options_;
    LayerMergeResult& result_;
    std::array<int32_t, 4> slots_{};
    std::vector<std::vector<uint8_t>> extruders_;  // per entry, the extruder of each sliced path
    std::vector<const PathList*> sliced_;          // per entry, its paths of the layer (null: none)
    std::vector<TourSegment> segments_;
    std::vector<size_t> marked_;  // entries whose own list gets a marker in this layer
    SegmentTour tour_;
    int pillar_segment_ = -1;
};

// The extruder orders, prime walls, the prime pillar or the prime wipes, and the short end jumps dropped,
// on the bed's stack and (but for the pillar and the jumps) on each entry's own.
void finish_bed_layers(const std::vector<ModelEntry*>& entry_list, MergeInventory& inventory,
                       const LayerMergeOptions& options, LayerStack& bed, ExtruderOrderMap& bed_order,
                       LayerMergeResult& result) {
    std::vector<MergeEntry>& entries = inventory.entries;
    const int32_t main_extruder = inventory.main_extruder;
    plan_extruder_order(bed, bed_order, main_extruder, options.ext_order_optimize);
    for (MergeEntry& merge : entries)
        if (merge.entry)
            plan_extruder_order(merge.entry->layers, merge.entry->layer_extruder_order, main_extruder,
                                options.ext_order_optimize);

    const float c = options.prime_limit;
    const float t = options.layer_thickness_mm;
    place_prime_walls(bed, bed_order, entries, c, t);
    for (MergeEntry& merge : entries)
        if (merge.entry)
            place_prime_walls(merge.entry->layers, merge.entry->layer_extruder_order, entries, c, t);

    const ModelEntry* first = entry_list.empty() ? nullptr : entry_list[0];
    const int32_t interface_layers = first ? first->settings_used.raft_extra_interface_layers : 0;
    const RaftHeights raft(options.base_layer_thickness_mm, options.support, interface_layers);
    if (inventory.pillar_present) {
        PrimePillarRequest pillar;
        pillar.raft = raft;
        pillar.extrusion_width_mm = first ? first->settings_used.extrusion_width : 0.5f;
        pillar.short_pillar = c < -15.0f;
        pillar.x_mm = inventory.pillar_x;
        pillar.y_mm = inventory.pillar_y;
        pillar.radius_mm = options.pillar_radius_mm;
        pillar.layer_thickness_mm = t;
        pillar.raft_gap_mm = options.raft_gap_mm;
        build_prime_pillar(bed, pillar, result.last_z);
    } else {
        add_prime_wipes(bed);
        for (MergeEntry& merge : entries)
            if (merge.entry) add_prime_wipes(merge.entry->layers);
    }

    std::array<float, 4> thresholds{};
    for (size_t e = 0; e < 4; ++e) thresholds[e] = options.materials[e].destring_min_mm;
    drop_short_end_jumps(bed, bed_order, thresholds, raft);
}

}  // namespace

RaftHeights::RaftHeights(float b, const SupportProfile& support, int32_t n)
    : interface_thickness_mm(b),
      first_z_gap_mm(support.first_Z_gap_mm),
      upper_thick_mm(support.raft_hi_thick_mm),
      lower_thick_mm(support.raft_lo_thick_mm),
      interface_layers(n) {}

float raft_layer_z(float key, const RaftHeights& raft) {
    if (key >= -0.5f) return key;
    if (key > -0.99f) {
        const float k = std::round((-0.80f - key) * 100.0f);
        return -raft.first_z_gap_mm - k * raft.interface_thickness_mm;
    }
    float z = -raft.first_z_gap_mm - static_cast<float>(raft.interface_layers) * raft.interface_thickness_mm;
    if (key > -1.5f) return z;
    z -= raft.upper_thick_mm;
    if (key > -2.5f) return z;
    return z - raft.lower_thick_mm;
}

float raft_layer_z(float key, float interface_thickness_mm, const SupportProfile& support,
                   int32_t interface_layers) {
    return raft_layer_z(key, RaftHeights(interface_thickness_mm, support, interface_layers));
}

std::array<float, 4> last_z_per_extruder(const LayerStack& stack) {
    std::array<float, 4> last{kNoPathsZ, kNoPathsZ, kNoPathsZ, kNoPathsZ};
    for (const auto& [key, layer] : stack)
        for (size_t e = 0; e < 4; ++e)
            if (!layer[e].empty()) last[e] = key;
    return last;
}

void drop_short_end_jumps(LayerStack& stack, const ExtruderOrderMap& order,
                          const std::array<float, 4>& thresholds, const RaftHeights& raft) {
    for (auto it = order.begin(); it != order.end(); ++it) {
        const auto next = std::next(it);
        if (next == order.end()) break;
        const int e = ExtruderOrder::extruder(it->second, ExtruderOrder::count(it->second));
        if (e < 0 || e > 3 || thresholds[static_cast<size_t>(e)] == 0.0f) continue;
        if (ExtruderOrder::extruder(next->second, 1) != e) continue;
        const auto layer = stack.find(it->first);
        const auto next_layer = stack.find(next->first);
        if (layer == stack.end() || next_layer == stack.end()) continue;
        PathList& list = layer->second[static_cast<size_t>(e)];
        const PathList& next_list = next_layer->second[static_cast<size_t>(e)];
        if (list.empty() || !is_jump(list.back()) || list.back().point_count() == 0) continue;
        if (next_list.empty() || next_list.front().point_count() == 0) continue;
        const ToolPath& jump = list.back();
        const size_t n = jump.point_count();
        const double dx = static_cast<double>(next_list.front().points[0]) - jump.points[2 * n - 2];
        const double dy = static_cast<double>(next_list.front().points[1]) - jump.points[2 * n - 1];
        const double dz =
            static_cast<double>(raft_layer_z(next->first, raft)) - raft_layer_z(it->first, raft);
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < thresholds[static_cast<size_t>(e)]) list.pop_back();
    }
}

void remove_jump_paths(LayerStack& stack, const ExtruderOrderMap& order,
                       const std::array<float, 4>& thresholds, bool remove_all, const RaftHeights& raft) {
    if (!remove_all) {
        drop_short_end_jumps(stack, order, thresholds, raft);
        return;
    }
    for (auto& [key, layer] : stack)
        for (PathList& list : layer) std::erase_if(list, is_jump);
}

MergeMaterial merge_material(const MaterialProfile& material) {
    MergeMaterial m;
    m.destring_trigger_mm = material.destring_trigger_mm;
    m.destring_min_mm = material.destring_min_mm;
    m.wipe_mm = material.wipe_mm;
    return m;
}

float prime_limit_for_mode(int32_t prime_pillar_mode, float layer_thickness_mm) {
    switch (prime_pillar_mode) {
        case 1:
            return -10.0f;
        case 2:
            return -20.0f;
        case 3:
            return layer_thickness_mm;
        case 4:
            return -100.0f;
        case 5:
            return 1e10f;
        default:
            return -1.0f;
    }
}

LayerMergeResult build_bed_layers(const std::vector<ModelEntry*>& entry_list,
                                  const LayerMergeOptions& options, LayerStack& bed,
                                  ExtruderOrderMap& bed_order) {
    ToolkitLock toolkit_lock;
    LayerMergeResult result;
    bed.clear();
    bed_order.clear();
    MergeInventory inventory = take_inventory(entry_list);
    if (inventory.pillar_present)
        result.pillar_position = Vector3d(inventory.pillar_x, inventory.pillar_y, 1.0);
    LayerMerger merger(inventory.entries, options, result);
    for (const float z : inventory.keys) merger.merge_layer(z, bed[z]);
    finish_bed_layers(entry_list, inventory, options, bed, bed_order, result);
    return result;
}
