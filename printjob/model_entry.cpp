/*
 * Holds one loaded model's state and keeps it consistent as its controls change. setup loads the
 * mesh from STL files or a bare triangle list, builds one extruder record per part and asks about
 * inside-out parts. reset_from_mesh then derives the turn and height from the mesh and passes them
 * through apply_controls, where count, turn, lock and height are settled. set_height,
 * request_reload, request_delete and set_fixed_placement each copy controls_shown, edit the copy
 * and hand it to apply_controls. The display arrays are built on demand behind their current
 * flags, and the originals share the display triangles until keep_originals_apart copies them.
 */
#include "printjob/model_entry.h"

#include <cmath>
#include <cstdio>

#include "platform/user_interface.h"
#include "platform/workspace_memory.h"
#include "profiles/saturating_numbers.h"
#include "translation/format_texts.h"

namespace {

// Degrees per radian as the angle control reads the model's turn.
constexpr double kDegreesPerRadian = 57.295776;

}  // namespace

// Rebuilds both tables from scratch. `named` stops a digit from being taken twice, and the first
// loop stops at four names, so `order` receives exactly four distinct extruder indices. With "2"
// the order is 1, 0, 2, 3: extruder 2 takes slot 3, extruder 1 slot 2, extruder 3 slot 1 and
// extruder 4 slot 0.
void extruder_tables_from_text(const std::string& text, int8_t extruder_slot[4], int8_t slot_extruder[4]) {
    bool named[4] = {false, false, false, false};
    int order[4];
    int count = 0;
    for (const char c : text) {
        // The range check comes first, so `c - '1'` only indexes `named` with 0..3.
        if (c < '1' || c > '4' || named[c - '1']) continue;
        named[c - '1'] = true;
        order[count++] = c - '1';
        if (count == 4) break;
    }
    // Unnamed extruders fill the remaining places in ascending order, which completes the
    // permutation.
    for (int e = 0; e < 4; ++e)
        if (!named[e]) order[count++] = e;
    for (int k = 0; k < 4; ++k) {
        extruder_slot[order[k]] = static_cast<int8_t>(3 - k);
        slot_extruder[3 - k] = static_cast<int8_t>(order[k]);
    }
}

ModelEntry::ModelEntry(std::string entry_label) : label(std::move(entry_label)) {}

// Before building, the lock, the slice and the footprint are cleared; after building, the extruder
// order and the part records are reset.
float ModelEntry::setup(const std::vector<std::string>& files, uint32_t copies, float height_mm,
                        const std::vector<float>& triangles, bool show_progress) {
    // A placement fixed from the command line keeps its turn when the entry is loaded again.
    const int32_t fixed_angle = fixed_placement ? angle : -1000;
    file_names = files;
    name = label;
    copy_count = copies;
    height = height_mm;
    paths_locked = false;
    controls_shown.lock = false;
    clear_slice();
    empty_footprint_cache();

    float result = 0.0f;
    // Triangles are used only when no file is named. Such a mesh is one part, and its build result
    // is returned as is.
    if (!triangles.empty() && files.empty()) {
        part_count = 1;
        result = geometry.build_mesh(triangles, {}, false, -1.0f, 1, 0.0f);
    } else {
        // The heap of the opening (see GrowingHeap).
        const GrowingHeap heap(geometry.build_threads, HeapUse::opening);
        // The heap object lives only until the end of this block. The loader's float result is the
        // part count, rounded here, so 2.4 gives 2.
        result = geometry.load_files(files, show_progress);
        part_count = static_cast<int32_t>(std::lround(result));
    }
    // Each load restores the default order "1234", which gives slots 3, 2, 1, 0.
    extruder_order_text = "1234";
    extruder_tables_from_text(extruder_order_text, extruder_slot, slot_extruder);
    part_extruders.clear();
    // A mesh that could not be built has no parts: no records, nothing taken from it.
    if (!(result >= 1.0f)) {
        part_count = 0;
        return result;
    }
    part_extruders.assign(static_cast<size_t>(part_count), PartExtruder{});

    const auto& shells = geometry.shells;
    bool some_inside_out = false, some_outward = false;
    // Only indices present in both the part records and the shells are read, so a shell count that
    // differs from part_count overruns neither.
    for (size_t k = 0; k < part_extruders.size() && k < shells.size(); ++k)
        (shells[k].inside_out ? some_inside_out : some_outward) = true;
    // The question is asked only when inside-out and outward shells are mixed.
    if (some_inside_out && some_outward) {
        const int answer = user_interface().ask_choice(
            tr(kInsideOutQuestion), {tr("Fix the mistakes"), tr("Map the hollow spaces as 'Void'")}, 0);
        // Answer 1 is the second option, and its inside-out parts get choice 0 (void). Answer 0,
        // the default, leaves them at -1.
        if (answer == 1)
            for (size_t k = 0; k < part_extruders.size() && k < shells.size(); ++k)
                if (shells[k].inside_out) part_extruders[k].choice = 0;
    }

    // While the controls are first applied the originals are not yet taken.
    originals_from_mesh_ = false;
    // With originals_from_mesh_ false, a height change inside apply_controls does not copy
    // originals that have not been taken yet.
    reset_from_mesh();
    // -1000 means no fixed turn. A fixed turn is applied after reset_from_mesh has put the mesh's
    // own turn on the controls.
    if (fixed_angle != -1000) {
        EntryControls controls = controls_shown;
        controls.angle_degrees = fixed_angle;
        apply_controls(controls);
    }
    // Swapping with an empty vector frees the storage; from here on the originals are read from
    // the mesh.
    std::vector<float>().swap(original_triangles_);
    originals_from_mesh_ = true;
    originals_turn_ = geometry.rotation;
    original_part_ends.clear();
    // Multiplying shell ends by nine turns triangle counts into float offsets in the
    // nine-floats-per-triangle arrays.
    for (const MeshShell& shell : shells) original_part_ends.push_back(shell.end_triangle * 9);
    has_mesh_errors = geometry.has_flagged_edges();
    return result;
}

// Swapping with empty vectors releases the memory as well as the contents. The cleared flags make
// each getter rebuild on its next call.
void ModelEntry::forget_display_arrays() {
    std::vector<float>().swap(display_triangles_);
    std::vector<float>().swap(display_normals_);
    std::vector<float>().swap(edge_segments_);
    std::vector<uint32_t>().swap(edge_group_ends_);
    std::vector<float>().swap(error_markers_);
    triangles_current_ = normals_current_ = edges_current_ = false;
}

void ModelEntry::keep_originals_apart() {
    if (!originals_from_mesh_) return;
    // The current display triangles are copied only when they were built in the originals' turn.
    // Otherwise the originals are rebuilt from the mesh in that turn.
    if (triangles_current_ && normals_turn_ == originals_turn_)
        original_triangles_ = display_triangles_;
    else
        geometry.build_display_positions(original_triangles_, originals_turn_);
    originals_from_mesh_ = false;
}

const std::vector<float>& ModelEntry::original_triangles() {
    if (!originals_from_mesh_) return original_triangles_;
    // In the setup turn the originals are the display triangles themselves, so no copy is made.
    if (geometry.rotation == originals_turn_) return display_triangles();
    // Asked for in another turn: kept apart from now on.
    keep_originals_apart();
    return original_triangles_;
}

const std::vector<float>& ModelEntry::display_triangles() {
    if (!triangles_current_) {
        // The rotation is recorded so that the normals and the originals can tell which turn these
        // triangles were built in.
        normals_turn_ = geometry.rotation;
        geometry.build_display_positions(display_triangles_, normals_turn_);
        triangles_current_ = true;
    }
    return display_triangles_;
}

const std::vector<float>& ModelEntry::display_normals() {
    if (!normals_current_) {
        // The normals follow the turn the triangles were built with.
        display_triangles();
        geometry.build_display_normals(display_normals_, normals_turn_);
        normals_current_ = true;
    }
    return display_normals_;
}

const std::vector<float>& ModelEntry::edge_segments() {
    if (!edges_current_) {
        geometry.build_edge_arrays(edge_segments_, edge_group_ends_);
        // Edges and error markers share one flag, so they are rebuilt together, and the two
        // getters below go through edge_segments.
        geometry.build_error_markers(error_markers_, 1.0f);
        edges_current_ = true;
    }
    return edge_segments_;
}

const std::vector<uint32_t>& ModelEntry::edge_group_ends() {
    edge_segments();
    return edge_group_ends_;
}

const std::vector<float>& ModelEntry::error_markers() {
    edge_segments();
    return error_markers_;
}

void ModelEntry::clear_slice() {
    slice_current = false;
    settings_used = SliceSettings{};
    layer_paths.clear();
    layers.clear();
    layer_extruder_order.clear();
    progress_z = 0.0f;
}

void ModelEntry::empty_footprint_cache() {
    footprint_width = footprint_height = 0;
    footprint_bits.clear();
}

ControlChanges ModelEntry::apply_controls(EntryControls& controls) {
    ControlChanges changes;

    const uint32_t old_count = copy_count;
    const double v = controls.count;
    // NaN, infinite, zero and negative counts all give 0 copies.
    if (std::isfinite(v) && v > 0.0) {
        // The comparison is made before rounding, so the integer cast cannot overflow. With a
        // limit of 10000, 10000.4 rounds to 10000 and passes, while 10000.5 would round to 10001
        // and is cut down with a message.
        if (v + 0.5 >= static_cast<double>(kMostCopiesPerEntry) + 1.0) {
            copy_count = kMostCopiesPerEntry;
            show_message(format_translated("Count is limited to %u copies of one model.",
                                           static_cast<unsigned>(kMostCopiesPerEntry)));
        } else {
            // Rounds half up: 2.5 gives 3, and 0.3 gives 0.
            copy_count = static_cast<uint32_t>(std::trunc(v + 0.5));
        }
    } else {
        copy_count = 0;
    }
    changes.count = copy_count != old_count;

    // The magnitude bound keeps the int32 cast in range. A turn is applied only when its rounded
    // value differs from the current angle.
    if (std::isfinite(controls.angle_degrees) && std::fabs(controls.angle_degrees) < 1e9 &&
        static_cast<int32_t>(std::trunc(controls.angle_degrees + 0.5)) != angle) {
        // Brought into [0, 360) by whole turns: -90 becomes 270, and 725 becomes 5.
        double value = controls.angle_degrees;
        while (value >= 360.0) value -= 360.0;
        while (value < 0.0) value += 360.0;
        controls.angle_degrees = value;
        // A value just below 360 rounds to a whole turn, which is 0.
        angle = static_cast<int32_t>(std::trunc(value + 0.5)) % 360;
        // A new turn invalidates the packing footprint and the display arrays, which were made in
        // the old turn.
        geometry.set_angle(angle);
        empty_footprint_cache();
        forget_display_arrays();
        changes.angle = true;
    }

    // Reported as a change only when the lock flips.
    changes.lock = paths_locked != controls.lock;
    paths_locked = controls.lock;

    // Height is touched only when the control differs; an equal value leaves the mesh and the
    // slice alone.
    if (controls.height_mm != height) {
        if (std::isfinite(controls.height_mm) && controls.height_mm > 0.0f) {
            height = controls.height_mm;
            if (height == original_height) {
                controls.height_label = "Height";
            } else {
                char text[64];
                // The label shows the rounded percentage of the original height: 50 mm of 100 mm
                // gives 50.5, truncated to " 50%".
                std::snprintf(text, sizeof text, " %i%%",
                              saturating_int32(std::trunc(height * 100.0 / original_height + 0.5)));
                controls.height_label = std::string("Height") + text;
            }
            // Taken before scaling, so the originals keep the unscaled mesh.
            keep_originals_apart();
            geometry.scale_to_height(height);
            forget_display_arrays();
            // Scaling changes every layer, so the slice and the footprint are dropped.
            clear_slice();
            empty_footprint_cache();
            changes.height = true;
        } else {
            // An unusable height leaves the mesh unscaled and reports its current top instead.
            height = static_cast<float>(geometry.bounds_max.z);
        }
    }

    // The settled height and count are written back before the record is stored as controls_shown.
    update_controls(controls);
    controls_shown = controls;
    return changes;
}

void ModelEntry::update_controls(EntryControls& controls) const {
    controls.height_mm = height;
    controls.count = copy_count;
}

float ModelEntry::reset_from_mesh() {
    // Converts radians to whole degrees, rounded half up. The sign is flipped, so a rotation below
    // build_rotation gives a positive turn.
    const double turn = std::trunc((geometry.rotation - geometry.build_rotation) * -kDegreesPerRadian + 0.5);
    EntryControls controls = controls_shown;
    // The double fmod folds negatives into [0, 360): -90 stays -90 after the first fmod, becomes
    // 270 after adding 360, and stays 270 after the second fmod.
    controls.angle_degrees = std::fmod(std::fmod(turn, 360.0) + 360.0, 360.0);
    // -1000 differs from any rounded turn in [0, 360], so apply_controls always applies the angle
    // here.
    angle = -1000;
    original_height = height = static_cast<float>(geometry.bounds_max.z);
    // The new mesh's height is its original one: the Height label loses any percentage it showed.
    controls.height_label = "Height";
    forget_display_arrays();
    // update_controls puts the new height on the controls, so apply_controls finds no height
    // change and does not scale.
    update_controls(controls);
    apply_controls(controls);
    return height;
}

ControlChanges ModelEntry::set_height(float h) {
    // The negated test also rejects NaN.
    if (!(h > 0.0f)) return {};
    EntryControls controls = controls_shown;
    controls.height_mm = h;
    return apply_controls(controls);
}

ControlChanges ModelEntry::request_reload() {
    reload_requested = true;
    selected = false;
    EntryControls controls = controls_shown;
    return apply_controls(controls);
}

ControlChanges ModelEntry::request_delete() {
    delete_requested = true;
    selected = false;
    EntryControls controls = controls_shown;
    // A count of 0 makes apply_controls set copy_count to 0.
    controls.count = 0.0;
    return apply_controls(controls);
}

ControlChanges ModelEntry::set_fixed_placement(float x_mm, float y_mm, int angle_degrees) {
    fixed_placement = true;
    EntryControls controls = controls_shown;
    controls.count = 1.0;
    controls.fixed = true;
    // The mesh builder moved the file's mesh by `load_offset` to centre it; the copy's origin goes where
    // the file's own origin, turned with the mesh, lands on (x, y). Single precision, as the file numbers.
    const float a = static_cast<float>(angle_degrees) * 0.017453292f;
    const float dx = static_cast<float>(geometry.load_offset.x),
                dy = static_cast<float>(geometry.load_offset.y);
    // Rotates the load offset by the turn and adds the requested position. With a 90-degree turn,
    // an offset of (10, 0) lands at (x_mm, y_mm + 10).
    const float x = std::cos(a) * dx - std::sin(a) * dy + x_mm;
    const float y = std::sin(a) * dx + std::cos(a) * dy + y_mm;
    // Truncates towards zero to whole mm. Magnitudes of 1e9 or more become 0, so the cast stays in
    // range.
    auto whole = [](float v) { return std::fabs(v) < 1e9f ? static_cast<int32_t>(std::trunc(v)) : 0; };
    // One copy with zero quarter turns; the turn itself goes to the angle control.
    placements = {whole(x), whole(y), 0};
    controls.angle_degrees = angle_degrees;
    return apply_controls(controls);
}

std::string ModelEntry::tooltip_text() const {
    const Vector3d extent = geometry.bed_box_max - geometry.bed_box_min;
    // The factors 0.01 and 0.001 turn the mesh's mm^2 and mm^3 into cm^2 and cm^3.
    return format_translated(
        "Size: %1.1f x %1.1f x %1.1f [mm]\nArea: %1.1f [cm^2]\nVolume %1.1f [cm^3]\n\nRight-click for more "
        "functions",
        extent.x, extent.y, extent.z, 0.01 * geometry.surface_area, 0.001 * geometry.volume);
}
