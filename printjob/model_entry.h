// A model list entry without its window: one loaded model and everything the program keeps about it.
//
// `ModelEntry` owns the model's mesh (`geometry`), how many copies go on the bed and where, the settings it
// was last sliced with, its sliced paths by layer (`layer_paths`), its own merged layer stack and extruder
// order, the mesh's display arrays and the cached footprint for packing. Model-file opening makes one entry
// per loaded model; the 3D view makes one more, the generated prime-pillar entry, whose label is
// `kGeneratedPathsLabel`. The window's model list tile mirrors one entry: its Count, Height, angle and lock
// controls are read into an `EntryControls` record and handed to `apply_controls`, which writes the values
// it settled on back into the record for the tile to show.
//
// Main thread only. Worker threads reach an entry only through its geometry's per-layer maps, under the
// model lock. An entry is never copied (it embeds its mesh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/model_geometry.h"
#include "printjob/layer_stack.h"
#include "profiles/slice_settings.h"

// Label of the generated prime-pillar entry (recognised by its label alone).
inline constexpr const char* kGeneratedPathsLabel = "/Auto/Gen/Paths/";

// Most copies one entry may put on the bed; a larger Count is cut down to it with a message.
inline constexpr uint32_t kMostCopiesPerEntry = 10000;

// The question asked when some parts of a mesh are inside out and others are not.
inline constexpr const char* kInsideOutQuestion =
    "Some sub-meshes were inside out. This can happen\nwhen there is a hollow space ('void') inside "
    "the\npart, "
    "or it can be a mistake.  Should Plyvander:";

// Extruder choice of one part (connected piece) of the mesh.
struct PartExtruder {
    int32_t choice = -1;                     // -1 the model's default extruder, 0 void (empty space), 1..4
    int32_t reserved[4] = {-1, -1, -1, -1};  // further per-part values, unused so far
};

// The values of an entry's controls, as the window shows them.
struct EntryControls {
    double count = 0.0;          // Count
    float height_mm = 0.0f;      // Height
    double angle_degrees = 0.0;  // the angle spinner
    bool lock = false;           // "Lock\nPaths"
    bool fixed = false;          // placed from the command line: Count, Height and angle inactive
    // Label of the Height control, written by apply_controls in English ("Height", "Height 50%"); the
    // window shows the word in its language.
    std::string height_label = "Height";
};

// What `apply_controls` changed; the caller refreshes the settings snapshot and arranges the bed when
// anything did.
struct ControlChanges {
    bool count = false;   // the copy count
    bool angle = false;   // the turn on the bed (footprint cache emptied, display arrays rebuilt)
    bool lock = false;    // the paths lock
    bool height = false;  // the height (mesh scaled, paths and layers emptied, no longer current)
    bool any() const { return count || angle || lock || height; }
};

// Extruder tables from an extruder order text: the digits 1 to 4 of the text, in order, name the
// extruders that take the slots 3, 2, 1, 0; other characters and repeated digits are skipped, and the
// extruders the text does not name follow in their own order. `extruder_slot[e]` is the slot of extruder
// e + 1 and `slot_extruder` its inverse, so both are always permutations of 0..3. "1234" (and "") give
// 3, 2, 1, 0; "31" gives extruder 3 slot 3, extruder 1 slot 2, extruder 2 slot 1, extruder 4 slot 0.
void extruder_tables_from_text(const std::string& text, int8_t extruder_slot[4], int8_t slot_extruder[4]);

class ModelEntry {
  public:
    explicit ModelEntry(std::string label = {});
    ModelEntry(const ModelEntry&) = delete;
    ModelEntry& operator=(const ModelEntry&) = delete;

    // Loads the mesh: from `triangles` (nine floats each, one part) when given and `files` is empty, else
    // from the STL files. Builds the part records, asks through the user interface whether inside-out
    // parts are hollow spaces (only when some parts are inside out and some are not; the default answer
    // fixes them), then takes angle and height from the mesh. Whatever the entry was sliced into before
    // is forgotten (`clear_slice`), so that a model loaded again is sliced again. Returns the mesh
    // builder's result (the number of parts); when it is below 1 the entry keeps no part records and
    // takes nothing from the mesh.
    float setup(const std::vector<std::string>& files, uint32_t copies, float height_mm,
                const std::vector<float>& triangles, bool show_progress);

    // Applies the controls (see the header comment): copy count (at most kMostCopiesPerEntry), turn
    // (brought into [0, 360)), paths lock and height (0 or less restores the mesh's own height). Writes
    // the settled values and the Height label back into `controls` and keeps a copy in `controls_shown`.
    // Non-finite values leave the count at 0, the turn unchanged and the height at the mesh's own.
    ControlChanges apply_controls(EntryControls& controls);

    // Takes the angle control and the heights from a freshly built mesh, rebuilds the display arrays and
    // applies the controls. Returns the height.
    float reset_from_mesh();

    // With h > 0, sets the Height control to h and applies the controls; otherwise nothing.
    ControlChanges set_height(float h);

    // Marks the entry for reloading (or deletion, with its Count set to 0 so that its copies vanish at
    // once) by the next arrangement, deselects it and applies the controls.
    ControlChanges request_reload();
    ControlChanges request_delete();

    // Fixes the entry on the bed from the command line (-xyr): one copy whose file origin lies at (x_mm,
    // y_mm) from the bed centre, turned by `angle_degrees`; never packed. The Count, Height and angle
    // controls become inactive and the controls are applied (which turns the mesh).
    ControlChanges set_fixed_placement(float x_mm, float y_mm, int angle_degrees);

    // Forgets what the entry was sliced into: no paths, no merged layers, no longer current, and the
    // settings of the last slice back to the defaults. Its mesh changed, or was read again.
    void clear_slice();

    // True for the generated prime-pillar entry: the label is exactly kGeneratedPathsLabel.
    bool is_generated_paths() const { return label == kGeneratedPathsLabel; }

    // The entry's tooltip: size, area and volume of the mesh (through the translation lookup).
    std::string tooltip_text() const;

    // True when the mesh has triangles to slice.
    bool has_mesh() const { return !geometry.triangles.empty(); }

    // ---- Placement on the bed ----
    uint32_t copy_count = 0;
    std::vector<int32_t> placements;  // three per copy: x mm, y mm, quarter turns
    bool fixed_placement = false;     // placed from the command line, never packed
    bool selected = false;

    // ---- Slicing state ----
    bool slice_current = false;  // the paths were made with the current settings
    bool paths_locked = false;   // the lock control: the slicing driver keeps the paths
    std::vector<std::string> file_names;
    std::vector<PartExtruder> part_extruders;  // one per part of the mesh, in shell order
    std::string extruder_order_text = "1234";
    int8_t extruder_slot[4] = {3, 2, 1, 0};  // extruder number - 1 -> physical slot
    int8_t slot_extruder[4] = {3, 2, 1, 0};  // physical slot -> extruder number - 1
    SliceSettings settings_used;             // the snapshot the paths were made with
    float height = 0.0f;                     // mm, mirrored by the Height control
    int32_t angle = -1000;                   // degrees applied last; -1000 none yet
    float original_height = 0.0f;            // mm, when the mesh was built
    float z_clip = 0.0f;                     // mm the mesh is lowered into the bed
    ModelGeometry geometry;
    SlicedLayers layer_paths;  // filled by the slicing driver
    LayerStack layers;         // the entry's own merged layers
    ExtruderOrderMap layer_extruder_order;
    // Slicing progress for the view's boxes: 0 idle, minus the height reached while cutting, the height
    // reached while planning paths. Written by the slicing driver on the main thread.
    float progress_z = 0.0f;

    // ---- Display and packing ----
    // The arrays the 3D view draws the mesh from, in its current turn: the triangles (nine floats each;
    // also the source of the transforms), their flat normals, the flagged edges grouped by class (five
    // cumulative float counts in the group ends) and the error markers. Each is built when first asked for
    // after the mesh or its turn changed, so a run without a window never builds nor holds them. Call on
    // the thread that changes the mesh (the main thread).
    const std::vector<float>& display_triangles();
    const std::vector<float>& display_normals();
    const std::vector<float>& edge_segments();
    const std::vector<uint32_t>& edge_group_ends();
    const std::vector<float>& error_markers();
    // True while any of the display arrays is held.
    bool display_arrays_held() const { return triangles_current_ || normals_current_ || edges_current_; }
    int32_t footprint_width = 0, footprint_height = 0;
    std::vector<uint8_t> footprint_bits;  // emptied whenever the turn or the size changes
    bool delete_requested = false;
    bool reload_requested = false;
    bool has_mesh_errors = false;  // the mesh has flagged edges

    // ---- Names and originals ----
    std::string label;                        // the tile's label
    std::string name;                         // a copy of the label taken by setup
    std::vector<int32_t> original_part_ends;  // triangle ends of the parts times 9, taken by setup
    int32_t part_count = 0;
    // The display triangles taken by setup. Until the mesh is scaled or the originals are asked for in
    // another turn they are not kept apart: they are the mesh in the turn it was set up with, and in that
    // turn the display triangles themselves, so a model that is only sliced keeps no copy of them.
    const std::vector<float>& original_triangles();
    // Keeps the originals apart from the mesh; call before the mesh is built anew other than by `setup`
    // (a transform), as scaling does itself.
    void keep_originals_apart();

    // The control values shown last (the tile reads them after every change).
    EntryControls controls_shown;

  private:
    std::vector<float> original_triangles_;  // see original_triangles(), when kept apart
    bool originals_from_mesh_ = false;       // the originals are the mesh turned by originals_turn_
    float originals_turn_ = 0.0f;
    std::vector<float> display_triangles_;
    std::vector<float> display_normals_;
    std::vector<float> edge_segments_;
    std::vector<uint32_t> edge_group_ends_;
    std::vector<float> error_markers_;
    bool triangles_current_ = false;  // each array matches the mesh and its turn
    bool normals_current_ = false;
    bool edges_current_ = false;
    float normals_turn_ = 0.0f;  // the rotation the display triangles were built with
    // Forgets the display arrays (the mesh or its turn changed); they are built again when asked for.
    void forget_display_arrays();
    void empty_footprint_cache();
    // Shows the height and count on the controls (the tooltip text is computed on demand).
    void update_controls(EntryControls& controls) const;
};
