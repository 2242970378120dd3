#include "printjob/left_out_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The slot of a void part (empty space): it prints nothing by choice.
constexpr uint8_t kVoidSlot = 4;

// Whether a path prints the model itself: not its support, raft or travel, nor a brim loop (a loop with a
// negative sort key), which runs around the model rather than over it.
bool prints_model(const ToolPath& path) {
    if (path.points.size() < 2) return false;
    switch (path.type) {
        case PathType::Perimeter:
        case PathType::Solid:
        case PathType::SparseInfill:
        case PathType::StackedSparseInfill:
        case PathType::Crown:
            return true;
        case PathType::Loop:
            return !(path.sort_key < 0.0f);
        default:
            return false;
    }
}

// A file's part of the mesh: its height, and its box in the frame of the sliced paths (the file's own,
// centred: the stored mesh turned back by its build turn), in millimetres.
struct PartBox {
    double z_min = std::numeric_limits<double>::max(), z_max = std::numeric_limits<double>::lowest();
    double x_min = std::numeric_limits<double>::max(), x_max = std::numeric_limits<double>::lowest();
    double y_min = x_min, y_max = x_max;
    bool empty() const { return !(z_min <= z_max); }  // no part, or all of them below the bed
};

// The box of the file `file`'s parts (-1: of every file's) above the bed, void parts left out.
PartBox part_box(const ModelGeometry& g, int32_t file) {
    PartBox box;
    const double c = std::cos(-static_cast<double>(g.build_rotation));
    const double s = std::sin(-static_cast<double>(g.build_rotation));
    for (const MeshShell& shell : g.shells) {
        if ((file >= 0 && shell.file_index != file) || shell.extruder_slot == kVoidSlot) continue;
        // (What a model lowered into the bed has below it is left out by choice.)
        box.z_min = std::min(box.z_min, std::max(shell.z_min, 0.0));
        box.z_max = std::max(box.z_max, shell.z_max);
        const int32_t end = std::min<int32_t>(shell.end_triangle, static_cast<int32_t>(g.triangles.size()));
        for (int32_t t = std::max(shell.first_triangle, 0); t < end; ++t) {
            for (const uint32_t v : g.triangles[static_cast<size_t>(t)].v) {
                if (v >= g.vertices.size()) continue;
                const Vector3d& p = g.vertices[v].position;
                const double x = c * p.x - s * p.y, y = c * p.y + s * p.x;
                box.x_min = std::min(box.x_min, x);
                box.x_max = std::max(box.x_max, x);
                box.y_min = std::min(box.y_min, y);
                box.y_max = std::max(box.y_max, y);
            }
        }
    }
    return box;
}

// The centre of a layer of sliced paths stored under its top `key`.
double layer_centre(float key, const PathList& paths) {
    return static_cast<double>(key) - static_cast<double>(paths.front().thickness) / 2.0;
}

// Whether a printed path of a layer whose centre the part's height holds runs within `reach_mm` of the
// part's box.
bool covered(const ModelEntry& entry, const PartBox& box, double reach_mm) {
    for (const auto& [key, paths] : entry.layer_paths) {
        if (paths.empty()) continue;
        const double centre = layer_centre(key, paths);
        if (centre < box.z_min || centre > box.z_max) continue;
        for (const ToolPath& path : paths) {
            if (!prints_model(path)) continue;
            for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
                const double x = path.points[i], y = path.points[i + 1];
                if (x >= box.x_min - reach_mm && x <= box.x_max + reach_mm && y >= box.y_min - reach_mm &&
                    y <= box.y_max + reach_mm)
                    return true;
            }
        }
    }
    return false;
}

// Why no path covers a part: its height holds no centre of the model's layer plan, it is narrower than an
// extrusion width, or neither (its walls are thinner, most likely).
LeftOutPart uncovered_part(const ModelEntry& entry, const PartBox& box, std::string name) {
    LeftOutPart part;
    part.name = std::move(name);
    part.height_mm = static_cast<float>(box.z_max - box.z_min);
    part.across_mm = static_cast<float>(std::max(box.x_max - box.x_min, box.y_max - box.y_min));
    const auto& centres = entry.geometry.layer_centres;
    const auto centre = centres.lower_bound(static_cast<float>(box.z_min));
    const bool holds_layer = centre != centres.end() && static_cast<double>(*centre) <= box.z_max;
    if (!holds_layer) {
        part.reason = LeftOutReason::no_layer;
    } else if (part.across_mm < entry.settings_used.extrusion_width) {
        part.reason = LeftOutReason::too_small;
    } else {
        part.reason = LeftOutReason::no_path;
    }
    return part;
}

std::string number_text(double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 4);
    return std::string(buffer, result.ptr);
}

std::string reason_text(const LeftOutPart& part, float layer_thickness_mm, float extrusion_width_mm) {
    switch (part.reason) {
        case LeftOutReason::not_sliced:
            return part.refusal.empty() ? "the slicing made nothing of it" : part.refusal;
        case LeftOutReason::no_layer:
            return "its height of " + number_text(part.height_mm) + " mm holds no layer (layers of " +
                   number_text(layer_thickness_mm) + " mm)";
        case LeftOutReason::too_small:
            return "it is " + number_text(part.across_mm) +
                   " mm across, narrower than the extrusion width of " + number_text(extrusion_width_mm) +
                   " mm";
        case LeftOutReason::no_path:
            return "no path came of it (its walls are thinner than the extrusion width of " +
                   number_text(extrusion_width_mm) + " mm, most likely)";
    }
    return {};
}

}  // namespace

bool prints_anything(const ModelEntry& entry) {
    for (const auto& [key, paths] : entry.layer_paths)
        if (std::any_of(paths.begin(), paths.end(), prints_model)) return true;
    return false;
}

std::vector<LeftOutPart> parts_left_out(const ModelEntry& entry, const std::string& refusal) {
    std::vector<LeftOutPart> parts;
    const ModelGeometry& g = entry.geometry;
    if (!entry.slice_current || !prints_anything(entry)) {
        // The whole model, named by its files ('a.stl', 'b.stl' as the opener names them).
        std::string name = entry.label;
        if (!entry.file_names.empty()) {
            name.clear();
            for (const std::string& file : entry.file_names) name += (name.empty() ? "" : "', '") + file;
        }
        LeftOutPart part = uncovered_part(entry, part_box(g, -1), name);
        if (!entry.slice_current) {
            part.reason = LeftOutReason::not_sliced;
            part.refusal = refusal;
        }
        parts.push_back(part);
        return parts;
    }
    if (entry.file_names.size() < 2) return parts;
    // A mesh rebuilt by a transform keeps each part apart as a file of its own: its file indices are then
    // those of its parts.
    const bool indices_are_files = g.file_ends.size() == entry.file_names.size();
    const double reach_mm = std::max(0.0f, entry.settings_used.extrusion_width);
    for (size_t file = 0; file < g.file_ends.size(); ++file) {
        const PartBox box = part_box(g, static_cast<int32_t>(file));
        if (box.empty() || covered(entry, box, reach_mm)) continue;
        const std::string name = indices_are_files ? entry.file_names[file]
                                                   : entry.label + " (part " + std::to_string(file + 1) + ")";
        parts.push_back(uncovered_part(entry, box, name));
    }
    return parts;
}

std::string left_out_message(const std::vector<LeftOutPart>& parts, float layer_thickness_mm,
                             float extrusion_width_mm) {
    std::string text = "Left out of the print, as nothing of it was sliced:";
    for (const LeftOutPart& part : parts)
        text += "\n'" + part.name + "': " + reason_text(part, layer_thickness_mm, extrusion_width_mm);
    return text;
}
