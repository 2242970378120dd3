/*
 * Implements the bed model's work on its entry list, its arrangement gates and its checks of
 * models against the bed. Arrangement requests mark the layout pending and count themselves, and
 * arrange at once only when asked. run_pending_arrangement later runs a pending arrangement and a
 * pending rebuild once nothing is busy or under way. check_preview_current copies the packing and
 * raft figures from a settings snapshot and refreshes each entry's slice_current mark, which
 * slice_marked_current then reads. Each copy's position comes from its placements triple (x, y,
 * quarter turns) through place_corner, which the triangle export, the off-bed report and the
 * printed outlines all use.
 */
#include "view/bed_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "geometry/stl_file.h"
#include "printjob/gcode_format.h"
#include "printjob/prime_pillar.h"
#include "profiles/slice_settings.h"
#include "slicing/tool_path.h"
#include "view/internal/current_profiles.h"
#include "view/internal/ellipse_distance.h"

namespace {

// Shown layer key meaning "every layer".
constexpr float kAllLayers = 1e10f;

}  // namespace

// Worked values: 0 gives trunc(20.5) = 20, 20 mod 8 = 4, 4|1 = 5, so 1. A value of 3 gives 23 mod
// 8 = 7, so 3. A value of -25 gives trunc(-4.5) = -4, which is shifted to 4, so 1.
int pillar_dial_code(double dial_value) {
    if (!std::isfinite(dial_value)) dial_value = 0;
    double turn = std::fmod(std::trunc(dial_value + 20.5), 8.0);
    // std::fmod keeps the sign of the dividend, so a negative remainder is moved into 0..7 before
    // the bit is set.
    if (turn < 0) turn += 8;
    return (int(turn) | 1) - 4;
}

// Zero height and margin with width 0.5 give r = 4 + 22.5 × 0.5 = 15.25, the default
// pillar_radius. Whether the first call builds a mesh therefore depends only on how far the disc
// radius is from its initial 0.
BedModel::BedModel() : pillar_entry_(std::make_unique<ModelEntry>(kGeneratedPathsLabel)) {
    build_pillar_disc(0.0f, 0.0f, 0.5f);
}

BedModel::~BedModel() = default;

// The entry is owned through a unique_ptr, so the returned reference stays valid when the vector
// grows, for as long as the entry stays in the list.
ModelEntry& BedModel::add_entry(std::unique_ptr<ModelEntry> entry) {
    entries_.push_back(std::move(entry));
    return *entries_.back();
}

// Appends without clearing `out`; the count returned is the size of the list, not the size of
// `out`.
int BedModel::collect_models(std::vector<ModelEntry*>& out) const {
    for (const auto& entry : entries_) out.push_back(entry.get());
    return int(entries_.size());
}

void BedModel::select_model(ModelEntry* entry) {
    for (const auto& e : entries_) e->selected = false;
    if (entry) {
        entry->selected = true;
        if (show_map_on_select && hooks.extruder_map_visible && hooks.show_extruder_map &&
            !hooks.extruder_map_visible()) {
            hooks.show_extruder_map(true);
        }
    }
    // -0.1 is the "no height preview" value that set_level_preview also uses. redraw(false) keeps
    // the cached picture.
    level_preview = -0.1f;
    redraw(false);
}

void BedModel::request_arrange(bool now, int code) {
    arrange_pending = true;
    // The counter lets an arrangement already under way see that a newer request came in and keep
    // the layout pending.
    ++arrange_requests_;
    pack_direction = pack_direction_bits(code, pack_direction);
    if (now) arrange_models();
    redraw(true);
}

// Returns false at once while busy or while an arrangement or rebuild is under way; a later call
// runs the pending work.
bool BedModel::run_pending_arrangement() {
    if (busy() || running_ > 0) return false;
    bool ran = false;
    if (arrange_pending) {
        arrange_models();
        ran = true;
    }
    // The state is checked again after the arrangement because the arrangement itself may leave a
    // rebuild pending or let busy work start.
    if (rebuild_pending_ && !busy() && running_ == 0) {
        rebuild_bed_paths();
        ran = true;
    }
    return ran;
}

int BedModel::pillar_placement_changed(double dial_value) {
    const int code = pillar_dial_code(dial_value);
    request_arrange(false, code);
    return code;
}

void BedModel::packing_quality_changed(int index) {
    packing_quality = index;
    // -1000 lies below the -999 threshold, so the pack direction stays as it was and only the
    // layout is redone, at once.
    request_arrange(true, -1000);
}

void BedModel::auto_rotate_toggled(bool on, int pillar_placement) {
    auto_rotate = on;
    request_arrange(false, pillar_placement);
}

// Builds a bitmask with one bit per extruder. A part choice from 1 to the printer's extruder count
// selects extruder choice - 1; any other nonzero choice falls back to the model extruder. For
// example, choice 3 on a two-extruder printer sets the model extruder's bit. Entries with no
// copies add nothing.
unsigned BedModel::printing_extruders() const {
    const int extruders = std::clamp(current_printer_profile().num_extruders, 1, 4);
    const int model_extruder = std::clamp(role_extruder[0], 0, 3);
    unsigned used = 0;
    // Clamping here keeps out-of-range role extruders inside bits 0..3.
    const auto use = [&used](int extruder) { used |= 1u << std::clamp(extruder, 0, 3); };
    for (const auto& entry : entries_) {
        if (entry->copy_count == 0) continue;
        if (entry->part_extruders.empty()) use(model_extruder);
        for (const PartExtruder& part : entry->part_extruders) {
            if (part.choice == 0) continue;  // a hollow space prints nothing
            use(part.choice >= 1 && part.choice <= extruders ? part.choice - 1 : model_extruder);
        }
    }
    if (support_style > 0) {
        use(role_extruder[1]);
        use(role_extruder[2]);
    }
    if (raft_style > 0) use(role_extruder[3]);
    return used;
}

int BedModel::extruders_in_use() const {
    // An empty mask still counts as one extruder, because the pillar needs at least one ring band.
    return std::max(1, std::popcount(printing_extruders()));
}

void BedModel::build_pillar_disc(float height, float margin, float width, int bands) {
    // The pillar size D, and the disc that holds every ring of the pillar built from it for `bands`
    // extruders (the disc the packing reserves and the pillar's raft covers).
    const float r = margin + 4.0f + (45.0f * width + 0.1f * height) * 0.5f;
    const float disc = prime_pillar_size(r, width, std::clamp(bands, 1, 4)).disc_radius_mm;
    // Changes of 0.1 mm or less in both radii keep the existing mesh, so the disc is not rebuilt
    // for small changes.
    if (std::fabs(r - pillar_radius) <= 0.1f && std::fabs(disc - pillar_disc_radius) <= 0.1f) return;
    pillar_radius = r;
    pillar_disc_radius = disc;
    const std::vector<float> triangles = prime_pillar_disc_triangles(disc);
    ToolkitLock toolkit;
    pillar_entry_->geometry.build_mesh(triangles, {}, false, -1.0f, 1, 0.0f);
    // A new mesh leaves the pillar's earlier paths stale, so the pillar is marked for slicing
    // again and its paths are dropped.
    pillar_entry_->slice_current = false;
    pillar_entry_->layer_paths.clear();
}

CentringShift BedModel::centring_shift() const {
    CentringShift shift;
    // Example: bed_x 270, layout 200, place_x 1 gives 35 mm, and place_x -1 gives -35. A layout
    // wider than the bed gives 0.
    shift.x_mm = std::max(0.0f, bed_x - layout_size_x) * place_x / 2;
    shift.y_mm = std::max(0.0f, bed_y - layout_size_y) * place_y / 2;
    return shift;
}

float BedModel::set_shown_layer(float index, float x, float y, float r) {
    marker_x = x;
    marker_y = y;
    marker_radius = r;
    marker_shown = index < 0;
    shown_layer_z = 0;
    {
        ToolkitLock toolkit;
        if (!bed_layers.empty()) {
            if (index == 0) {
                shown_layer_z = kAllLayers;
            } else {
                // The index is rounded to the nearest whole number of layers (2.6 walks 3 layers,
                // -1 walks 1), and the key of the last layer walked is kept. An index past the
                // last layer stops on the last key. The cap keeps a huge magnitude from
                // overflowing size_t.
                const double magnitude = std::fabs(double(index)) + 0.5;
                const size_t steps = magnitude < 1e18 ? size_t(magnitude) : size_t(-1);
                size_t walked = 0;
                for (auto it = bed_layers.begin(); it != bed_layers.end() && walked < steps; ++it, ++walked)
                    shown_layer_z = it->first;
            }
        }
    }
    redraw(true);
    return shown_layer_z;
}

std::string BedModel::memory_text() const {
    char text[64];
    // The 64-byte buffer bounds the text, and snprintf truncates anything longer.
    std::snprintf(text, sizeof text, "\n  %1.1f MB  ", double(memory_mb));
    return text;
}

bool BedModel::check_preview_current(const SliceSettings& s) {
    // The view draws again only when what it shows changed: the snapshot's figures or a model's state.
    bool shown_changed = false;
    {
        ToolkitLock toolkit;
        // Records whether any figure or mark changed, then stores the new value. Changes to
        // entries' slice_current marks count as well, so a change of mark also redraws.
        const auto take = [&shown_changed](auto& field, auto value) {
            if (field != value) shown_changed = true;
            field = value;
        };
        take(extrusion_width, s.extrusion_width);
        take(raft_style, s.raft_style);
        // Example: strides 2 and 3 mm with a 1 mm raft inflation give 4 mm.
        take(raft_margin, std::max(s.raft_lo_stride_mm, s.raft_hi_stride_mm) + s.inflate_raft_mm);
        take(support_inflate, s.inflate_support_mm);
        // The brim gap counts only when a brim is set: brim 5 with gap 0.5 gives 5.5, and brim 0
        // gives 0 whatever the gap.
        take(brim_extent, s.brim_mm + (s.brim_mm != 0 ? s.brim_gap_mm : 0.0f));
        take(pack_gap, 10 * s.extrusion_width);
        take(layer_thickness, s.layer_thickness_mm);
        take(raft_interface_layers, s.raft_extra_interface_layers);
        take(raft_base_layer, std::max(s.layer_thickness_mm, s.first_layer_thickness_mm));
        take(support_style, s.support_style);

        std::vector<ModelEntry*> listed;
        collect_models(listed);
        // The pillar entry is checked only when models are listed and the pillar mode is 1 or 2,
        // the same modes that slice_marked_current and printed_outlines treat as the pillar being
        // on the bed.
        if (!listed.empty() && (pillar_mode == 1 || pillar_mode == 2)) listed.push_back(pillar_entry_.get());
        for (ModelEntry* entry : listed) {
            bool current = false;
            if (entry->is_generated_paths()) {
                current = raft_style == 0 || entry->settings_used.settings_equal(s);
            } else if (entry->paths_locked) {
                // Locked paths stay current for as long as they exist, whatever the settings.
                current = !entry->layer_paths.empty();
            } else {
                current = !entry->layer_paths.empty() && entry->settings_used.settings_equal(s);
            }
            take(entry->slice_current, current);
        }
    }
    if (shown_changed) redraw(true);
    return slice_marked_current();
}

bool BedModel::slice_marked_current() const {
    bool any = false;
    for (const auto& entry : entries_) {
        if (entry->copy_count == 0) continue;
        // Any copied entry that is not current makes the answer false; entries with no copies are
        // ignored, and a bed with none of them gives false.
        if (!entry->slice_current) return false;
        any = true;
    }
    const bool pillar_on_bed = pillar_mode == 1 || pillar_mode == 2;
    if (any && pillar_on_bed && pillar_entry_->copy_count != 0 && !pillar_entry_->slice_current) return false;
    return any;
}

namespace {

// A corner of a model's display triangles on the bed: turned by a copy's quarter turns, then moved to its
// place (mm).
void place_corner(float cx, float cy, float x, float y, int32_t turns, float& out_x, float& out_y) {
    // Bit 0 turns the point a quarter turn: (cx, cy) becomes (-cy, cx). Bit 1 turns it half a
    // turn. Example: turns 3 takes (1, 0) to (0, 1) and then to (0, -1). Higher bits are ignored,
    // so 4 acts as 0.
    if (turns & 1) {
        const float turned = cx;
        cx = -cy;
        cy = turned;
    }
    if (turns & 2) {
        cx = -cx;
        cy = -cy;
    }
    out_x = cx + x;
    out_y = cy + y;
}

}  // namespace

bool BedModel::collect_bed_triangles(std::vector<float>& out) const {
    out.clear();
    ToolkitLock toolkit;
    for (const auto& entry : entries_) {
        const std::vector<float>& t = entry->display_triangles();
        // Each vertex is three floats, so 36 floats are four triangles; smaller meshes and entries
        // without one full placement triple are skipped. Every complete triple in placements is
        // used, regardless of copy_count.
        if (t.size() < 36 || entry->placements.size() < 3) continue;
        for (size_t p = 0; p + 2 < entry->placements.size(); p += 3) {
            const float x = float(entry->placements[p]), y = float(entry->placements[p + 1]);
            const int32_t turns = entry->placements[p + 2];
            for (size_t v = 0; v + 2 < t.size(); v += 3) {
                float vx = 0, vy = 0;
                place_corner(t[v], t[v + 1], x, y, turns, vx, vy);
                out.push_back(vx);
                out.push_back(vy);
                out.push_back(t[v + 2]);
            }
        }
    }
    // Any contributing entry adds at least 36 floats, so this is true exactly when something was
    // placed.
    return out.size() > 35;
}

bool BedModel::outside_round_bed(float x_mm, float y_mm, float tolerance_mm) const {
    // The round bed is the ellipse the arrangement packs into: `bed_x` across X and `bed_y` across Y. Most
    // points are plainly inside; only those near or past the edge are measured.
    const double a = bed_x / 2.0, b = bed_y / 2.0;
    const double u = x_mm / a, v = y_mm / b;
    // Points inside the normalised ellipse equation skip the distance computation. A point outside
    // it counts only when its distance is below -tolerance, so points just past the edge still
    // fit.
    if (u * u + v * v <= 1.0) return false;
    return ellipse_inside_distance(x_mm, y_mm, a, b) < -double(tolerance_mm);
}

std::vector<std::string> BedModel::models_off_the_bed() const {
    std::vector<std::string> off;
    const float half_x = bed_x / 2, half_y = bed_y / 2;
    const auto mm = [](float value) { return format_trimmed_number(value, 1); };
    for (const auto& entry : entries_) {
        if (entry->is_generated_paths() || entry->copy_count == 0) continue;
        // Copies beyond the placement triples present are not measured.
        const size_t copies = std::min<size_t>(entry->copy_count, entry->placements.size() / 3);
        if (entry->geometry.triangles.empty() || copies == 0) continue;
        // The corners of the display triangles, each once, placed as every copy lies.
        constexpr float kTolerance_mm = 0.001f;
        float min_x = 1e30f, max_x = -1e30f, min_y = 1e30f, max_y = -1e30f, top = 0;
        bool beyond_round_bed = false;
        entry->geometry.visit_display_corners([&](float cx, float cy, float cz) {
            for (size_t c = 0; c < copies; ++c) {
                const float x = float(entry->placements[3 * c]), y = float(entry->placements[3 * c + 1]);
                const int32_t turns = entry->placements[3 * c + 2];
                float vx = 0, vy = 0;
                place_corner(cx, cy, x, y, turns, vx, vy);
                min_x = std::min(min_x, vx), max_x = std::max(max_x, vx);
                min_y = std::min(min_y, vy), max_y = std::max(max_y, vy);
                // Once one corner is beyond the round bed, later corners skip the ellipse test.
                if (round_bed && !beyond_round_bed)
                    beyond_round_bed = outside_round_bed(vx, vy, kTolerance_mm);
            }
            top = std::max(top, cz);
        });
        const bool outside = round_bed
                                 ? beyond_round_bed
                                 : min_x < -half_x - kTolerance_mm || max_x > half_x + kTolerance_mm ||
                                       min_y < -half_y - kTolerance_mm || max_y > half_y + kTolerance_mm;
        // Z is measured from the mesh's own heights, which placing does not change. Example: a 270
        // mm bed spans ±135, and a corner at 135.0005 still fits within the 0.001 mm tolerance.
        if (!outside && top <= bed_z + kTolerance_mm) continue;
        std::string text = "The model '" + entry->label + "' spans X " + mm(min_x) + " to " + mm(max_x) +
                           ", Y " + mm(min_y) + " to " + mm(max_y) + " and Z 0 to " + mm(top) +
                           " mm; the bed ";
        if (!round_bed) {
            text += "spans X " + mm(-half_x) + " to " + mm(half_x) + ", Y " + mm(-half_y) + " to " +
                    mm(half_y) + " mm";
        } else if (bed_x == bed_y) {
            text += "is a circle of diameter " + mm(bed_x) + " mm";
        } else {
            text += "is an ellipse " + mm(bed_x) + " mm across X and " + mm(bed_y) + " mm across Y";
        }
        off.push_back(text + " and Z 0 to " + mm(bed_z) + " mm.");
    }
    return off;
}

std::vector<ReachedOutline> BedModel::printed_outlines(const SliceSettings& settings,
                                                       const WrittenFrame& frame) const {
    std::vector<ReachedOutline> outlines;
    const CentringShift shift = centring_shift();
    const float skirt_mm = certain_skirt_reach_mm(settings, pillar_mode);
    for (const auto& entry : entries_) {
        // A negative reach means the skirt is not certain, and no model outlines are made; the
        // pillar's centre can still be added below.
        if (skirt_mm < 0.0f) break;
        if (entry->is_generated_paths() || entry->copy_count == 0) continue;
        const size_t copies = std::min<size_t>(entry->copy_count, entry->placements.size() / 3);
        if (entry->geometry.triangles.empty() || copies == 0) continue;
        const Vector3d& low = entry->geometry.bed_box_min;
        const Vector3d& high = entry->geometry.bed_box_max;
        std::vector<float> outline;  // convex, made once for every copy that needs it
        for (size_t c = 0; c < copies; ++c) {
            // The centring shift is added to the copy's position, so the outline lies where the
            // writer places it.
            const float x = float(entry->placements[3 * c]) + shift.x_mm;
            const float y = float(entry->placements[3 * c + 1]) + shift.y_mm;
            const int32_t turns = entry->placements[3 * c + 2];
            // A quarter-turned box is a box: opposite corners placed give its extent.
            float ax = 0, ay = 0, bx = 0, by = 0;
            place_corner(float(low.x), float(low.y), x, y, turns, ax, ay);
            place_corner(float(high.x), float(high.y), x, y, turns, bx, by);
            if (grown_box_on_bed(frame, std::min(ax, bx), std::min(ay, by), std::max(ax, bx),
                                 std::max(ay, by), skirt_mm))
                continue;
            // The convex outline is built from the mesh only for the first copy that needs it,
            // then reused for the entry's other copies.
            if (outline.empty()) {
                std::vector<float> corners;
                entry->geometry.visit_display_corners([&](float cx, float cy, float) {
                    corners.push_back(cx);
                    corners.push_back(cy);
                });
                // Turning and moving a copy keeps its convex outline convex.
                outline = convex_outline(corners);
            }
            ReachedOutline placed;
            placed.reach_mm = skirt_mm;
            placed.path_type = PathType::PrimePillar;
            placed.xy.resize(outline.size());
            for (size_t i = 0; i + 1 < outline.size(); i += 2)
                place_corner(outline[i], outline[i + 1], x, y, turns, placed.xy[i], placed.xy[i + 1]);
            outlines.push_back(std::move(placed));
        }
    }
    // The pillar's rings go round its centre on the lowest layer.
    if ((pillar_mode == 1 || pillar_mode == 2) && pillar_entry_->placements.size() >= 2) {
        // This outline is a single point, the pillar centre moved by the same shift, with the
        // default reach.
        ReachedOutline centre;
        centre.path_type = PathType::PrimePillar;
        centre.xy = {float(pillar_entry_->placements[0]) + shift.x_mm,
                     float(pillar_entry_->placements[1]) + shift.y_mm};
        outlines.push_back(std::move(centre));
    }
    return outlines;
}

void BedModel::load_bed_mesh(const std::string& name, bool force) {
    // bed_mesh_file is stored before reading, so a file that fails to load is not read again under
    // the same name unless `force` is set.
    if (!force && name == bed_mesh_file) return;
    bed_mesh_file = name;
    // Read into locals: the readers' progress windows let the toolkit draw, which must never see a bed
    // model whose triangles and normals disagree.
    std::vector<float> vertices, normals;
    if (!name.empty()) {
        // If the ASCII reader returns less than 4, its partial output is dropped and the binary
        // reader tries the file.
        if (read_stl_ascii(name, vertices, true) < 4) {
            vertices.clear();
            read_stl_binary(name, vertices, true);
        }
    }
    // A trailing partial triangle is dropped, so every triangle below has nine floats.
    vertices.resize(vertices.size() / 9 * 9);
    normals.reserve(vertices.size());
    for (size_t i = 0; i < vertices.size(); i += 9) {
        const Vector3d p(vertices[i], vertices[i + 1], vertices[i + 2]);
        const Vector3d q(vertices[i + 3], vertices[i + 4], vertices[i + 5]);
        const Vector3d r(vertices[i + 6], vertices[i + 7], vertices[i + 8]);
        // The face normal comes from the cross product of two edges. It is written once for each
        // of the three corners, so bed_normals ends up the same size as bed_vertices, which
        // bed_mesh_ready requires.
        Vector3d n = (q - p).cross(r - p);
        n.normalize();
        for (int k = 0; k < 3; ++k) {
            normals.push_back(float(n.x));
            normals.push_back(float(n.y));
            normals.push_back(float(n.z));
        }
    }
    {
        ToolkitLock toolkit;
        // Swapping both arrays under the lock lets the draw see the old mesh or the new one, never
        // a mix. The old arrays are freed with the locals afterwards.
        bed_vertices.swap(vertices);
        bed_normals.swap(normals);
    }
    redraw(true);
}
