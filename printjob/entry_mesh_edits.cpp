/*
 * Applies a user's edit to a model entry (a turn, mirror, restore, stack, lowering into the bed,
 * forced path angle or scale) by building a new triangle soup with per-part ends and rebuilding
 * the entry's mesh from it. transform_entry_mesh and scale_entry_xyz check the new soup and the
 * part count, then hand both to rebuild. rebuild clears the slice, builds under the rebuilding
 * flag and falls back to the previous triangles if the build fails. Every refusal shows an alert
 * and returns a result with no change, and transform_entry_mesh also puts back the Z clip and part
 * extruders it may have altered.
 */
#include "printjob/entry_mesh_edits.h"

#include <cmath>

#include "geometry/mesh_records.h"
#include "geometry/soup_transforms.h"
#include "platform/process_probes.h"
#include "platform/user_interface.h"

namespace {

// Sets the view's flag while the mesh is rebuilt.
class RebuildingFlag {
  public:
    // The flag stays true for the object's whole life, which covers both build attempts in
    // rebuild; a null pointer leaves nothing to set.
    explicit RebuildingFlag(bool* flag) : flag_(flag) {
        if (flag_) *flag_ = true;
    }
    // Sets false rather than the value the flag held before.
    ~RebuildingFlag() {
        if (flag_) *flag_ = false;
    }
    RebuildingFlag(const RebuildingFlag&) = delete;
    RebuildingFlag& operator=(const RebuildingFlag&) = delete;

  private:
    bool* flag_;
};

// The triangle ends of the entry's current parts (its mesh's shells) as float counts.
std::vector<uint32_t> current_part_ends(const ModelEntry& entry) {
    std::vector<uint32_t> ends;
    ends.reserve(entry.geometry.shells.size());
    // Each triangle holds three vertices of three floats, so a shell ending at triangle 4 ends at
    // float 36.
    for (const MeshShell& shell : entry.geometry.shells) ends.push_back(shell.end_triangle * 9);
    return ends;
}

// The alert shows the reason after a fixed prefix, and the returned result carries the same reason
// and reports no change.
MeshEditResult refuse(const std::string& why) {
    show_alert("The mesh was not changed: " + why);
    return MeshEditResult{false, why};
}

// What a rebuild needs besides the triangles.
struct RebuildRequest {
    float angle_degrees = -1.0f;  // below 0: the builder chooses the turn
    uint8_t alternate = 1;
    float z_clip_mm = 0.0f;
};

// Rebuilds the entry's mesh from `soup`; on failure builds the previous triangles again and says why.
// `previous_clip_mm` is the Z clip the current mesh was built with.
MeshEditResult rebuild(ModelEntry& entry, std::vector<float> soup, std::vector<uint32_t> ends,
                       const RebuildRequest& request, float previous_clip_mm, bool* rebuilding_meshes) {
    // Any slice of the old mesh is dropped before the mesh changes, even when the build then
    // fails.
    entry.clear_slice();

    // The current triangles and part ends are taken before building, so a failed build can restore
    // them.
    std::vector<float> previous = entry.display_triangles();
    entry.keep_originals_apart();
    const std::vector<uint32_t> previous_ends = current_part_ends(entry);
    float built = 0.0f;
    {
        RebuildingFlag flag(rebuilding_meshes);
        built = entry.geometry.build_mesh(soup, ends, true, request.angle_degrees, request.alternate,
                                          request.z_clip_mm);
        // A build value below 1 or NaN counts as failure; the fallback lets the builder choose the
        // angle and keeps the mesh's current alternate setting and the clip the old mesh had.
        if (!(built >= 1.0f)) {
            entry.geometry.build_mesh(previous, previous_ends, true, -1.0f,
                                      entry.geometry.alternate_solid_fill, previous_clip_mm);
        }
    }
    // Runs after the flag is cleared, whether the new mesh or the restored one was built.
    entry.reset_from_mesh();
    if (!(built >= 1.0f))
        return refuse("the transformed triangles could not be built into a mesh; the model keeps its shape.");
    return MeshEditResult{true, {}};
}

}  // namespace

MeshEditResult transform_entry_mesh(ModelEntry& entry, int32_t code, int32_t n, float value,
                                    bool* rebuilding_meshes) {
    std::vector<float> soup;
    std::vector<uint32_t> ends;
    RebuildRequest request;
    // Saved so that any refusal after a case has changed the clip or the extruders can put them
    // back.
    const float previous_clip = entry.z_clip;
    const std::vector<PartExtruder> previous_extruders = entry.part_extruders;
    auto refuse_and_restore = [&](const std::string& why) {
        entry.z_clip = previous_clip;
        entry.part_extruders = previous_extruders;
        return refuse(why);
    };
    switch (static_cast<EntryTransform>(code)) {
        case EntryTransform::x_up:
        case EntryTransform::y_up:
        case EntryTransform::mirror_x:
        case EntryTransform::mirror_y:
        case EntryTransform::mirror_z:
        case EntryTransform::flip_over:
            // The code is passed on unchanged as the soup transform, and the parts keep their
            // current ends.
            soup = entry.display_triangles();
            transform_soup(soup, static_cast<SoupTransform>(code));
            ends = current_part_ends(entry);
            break;
        case EntryTransform::restore_original: {
            soup = entry.original_triangles();
            for (const int32_t end : entry.original_part_ends) ends.push_back(static_cast<uint32_t>(end));
            // A negative part count leaves no extruders; a count of 3 resizes the list to three,
            // keeping existing entries and adding defaults.
            const size_t parts = static_cast<size_t>(std::max(entry.part_count, 0));
            entry.part_extruders.resize(parts, PartExtruder{});
            break;
        }
        case EntryTransform::stack_vertically: {
            // One copy or zero spacing changes nothing and returns a default result without an
            // alert.
            if (n <= 1 || value == 0.0f) return {};
            const std::vector<uint32_t> part_ends = current_part_ends(entry);
            const std::string why = stack_refusal(entry.display_triangles().size(), part_ends.size(), n,
                                                  value, total_physical_ram());
            if (!why.empty()) return refuse_and_restore(why);
            stack_soup(entry.display_triangles(), part_ends, n, value, soup, ends);
            const std::vector<PartExtruder> one = entry.part_extruders;
            entry.part_extruders.clear();
            // The extruder list is repeated once per copy, so two parts stacked three times give
            // six entries.
            for (int32_t i = 0; i < n; ++i)
                entry.part_extruders.insert(entry.part_extruders.end(), one.begin(), one.end());
            break;
        }
        case EntryTransform::lower_into_bed:
            if (!std::isfinite(value)) return refuse("the depth is not a number.");
            // The new clip reaches the request below, while previous_clip is kept for a fallback
            // build.
            entry.z_clip = value;
            soup = entry.display_triangles();
            ends = current_part_ends(entry);
            break;
        case EntryTransform::force_path_angle:
            if (!std::isfinite(value)) return refuse("the path angle is not a number.");
            request.angle_degrees = value;
            // Any nonzero n asks for alternation.
            request.alternate = n != 0 ? 1 : 0;
            soup = entry.display_triangles();
            ends = current_part_ends(entry);
            break;
        default:
            return {};
    }
    if (!soup_is_buildable(soup))
        return refuse_and_restore("the transformed coordinates would not be usable numbers.");
    if (ends.size() > kMaxMeshFiles)
        return refuse_and_restore("the model has more than " + std::to_string(kMaxMeshFiles) + " parts.");
    // Carries the clip set by lower_into_bed; every other case passes the clip unchanged.
    request.z_clip_mm = entry.z_clip;
    MeshEditResult result =
        rebuild(entry, std::move(soup), std::move(ends), request, previous_clip, rebuilding_meshes);
    // rebuild has already shown its alert, so only the entry's fields are put back here.
    if (!result.changed) {
        entry.z_clip = previous_clip;
        entry.part_extruders = previous_extruders;
    }
    return result;
}

MeshEditResult scale_entry_xyz(ModelEntry& entry, float sx, float sy, float sz, bool* rebuilding_meshes) {
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sz))
        return refuse("a scale factor is not a number.");
    // A zero factor is ignored without an alert.
    if (sx == 0.0f || sy == 0.0f || sz == 0.0f) return {};
    std::vector<float> soup = entry.display_triangles();
    scale_soup(soup, sx, sy, sz);
    if (!soup_is_buildable(soup)) return refuse("the scaled coordinates would not be usable numbers.");
    std::vector<uint32_t> ends = current_part_ends(entry);
    if (ends.size() > kMaxMeshFiles)
        return refuse("the model has more than " + std::to_string(kMaxMeshFiles) + " parts.");
    return rebuild(entry, std::move(soup), std::move(ends), RebuildRequest{}, entry.z_clip,
                   rebuilding_meshes);
}
