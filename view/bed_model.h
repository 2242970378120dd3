// The bed model: everything the 3D view knows about the build bed, without a window. It owns the model
// list entries (in list order) and the generated prime-pillar entry, places every copy of every entry on
// the bed (the arrangement), keeps the bed's merged layers in step with the sliced models (the rebuild),
// tells which entries were sliced with the current settings, and holds the view's display state. The
// window (View II) draws it and sets the values of its own widgets into its fields; the unattended command
// line uses it as it is, with no display.
//
// Arrangements and rebuilds never run while a slice or a G-code export runs (`hooks.busy`): they are
// remembered and run once it has ended, at the next draw or `run_pending_arrangement`. A request made while
// one of them runs (a reload's message box lets the toolkit draw) is remembered the same way.
//
// Main thread only. Lock order: the toolkit lock, then `view_mutex` (see view/view_mutex.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geometry/vector3d.h"
#include "printjob/bed_reach.h"
#include "printjob/gcode_export_view.h"
#include "printjob/layer_stack.h"
#include "printjob/model_entry.h"
#include "view/bed_packer.h"
#include "view/view_mutex.h"

struct SliceSettings;

// What the bed asks of the window and the application. Every hook may be left empty.
struct BedModelHooks {
    // Reloads `entry` in place from `files` (a reload request). Empty: the entry is set up again from its
    // files here, keeping its copy count.
    std::function<void(const std::vector<std::string>& files, ModelEntry& entry)> reload_entry;
    // Called just before an entry leaves the list and is destroyed (the window drops its tile and picture).
    std::function<void(ModelEntry& entry)> entry_removed;
    // Whether the "Extruder Mapping" window shows, and showing (true) or hiding it.
    std::function<bool()> extruder_map_visible;
    std::function<void(bool show)> show_extruder_map;
    // Recomputes the print estimates; they take `view_mutex` themselves.
    std::function<void()> update_print_estimates;
    // The view should draw again; `invalidate` also drops its cached picture.
    std::function<void(bool invalidate)> redraw;
    // True while a slice or a G-code export runs.
    std::function<bool()> busy;
};

// The items of the "Multiple Object\nPrint Order" choice that the bed reads.
inline constexpr int kPrintOrderSorted = 0;
inline constexpr int kPrintOrderSequential = 1;

// The prime-pillar dial's code for dial value v: ((trunc(v + 20.5) mod 8) with its lowest bit set) - 4,
// always -3, -1, 1 or 3 (a value that is not finite counts as 0).
int pillar_dial_code(double dial_value);

class BedModel : public GcodeExportView {
  public:
    BedModel();
    ~BedModel() override;
    BedModel(const BedModel&) = delete;
    BedModel& operator=(const BedModel&) = delete;

    // ---- The model list ----

    // Appends an entry at the end of the list and returns it.
    ModelEntry& add_entry(std::unique_ptr<ModelEntry> entry);
    // The entries in list order (the generated prime-pillar entry is not among them).
    const std::vector<std::unique_ptr<ModelEntry>>& entries() const { return entries_; }
    // The generated prime-pillar entry ("/Auto/Gen/Paths/"), owned by the bed.
    ModelEntry& pillar_entry() { return *pillar_entry_; }
    // Appends every entry in list order to `out` and returns their count.
    int collect_models(std::vector<ModelEntry*>& out) const;
    // Selects `entry` (null: none) and deselects every other; shows the "Extruder Mapping" window when
    // `show_map_on_select` is set and it is hidden; clears the level preview and redraws.
    void select_model(ModelEntry* entry);

    // ---- Arrangement ----

    // Marks the layout as pending; a code of -999 or more sets the pack direction (pack_direction_bits);
    // with `now` arranges at once (unless busy); then redraws.
    void request_arrange(bool now, int code);
    // Places every copy of every entry on the bed, then rebuilds the bed's layers. While busy, or when
    // called from inside an arrangement or rebuild, it only leaves the arrangement pending.
    void arrange_models();
    // Runs a pending arrangement and a pending rebuild unless busy (the draw's first step, and callers
    // without a window). Returns true when anything ran.
    bool run_pending_arrangement();
    // The prime-pillar dial changed to `dial_value`: requests an arrangement toward its diagonal code and
    // returns that code (the dial shows it).
    int pillar_placement_changed(double dial_value);
    // The "Object Packing\nQuality" choice changed to item `index`: arranges at once.
    void packing_quality_changed(int index);
    // The "Auto-Rotate For Packing" toggle changed: requests an arrangement toward `pillar_placement`.
    void auto_rotate_toggled(bool on, int pillar_placement);
    // Rebuilds the mesh of the generated prime-pillar entry when its size changes (height, margin and
    // extrusion width in mm; `bands` extruders prime on it).
    void build_pillar_disc(float height, float margin, float width, int bands = 1);
    // The extruders that print with the entries and the current roles: bit i set for extruder i + 1 (no
    // bit while no entry is on the bed and neither support nor a raft is on).
    unsigned printing_extruders() const;
    // The number of extruders the entries and the current roles use, 1 to 4: the pillar's ring bands.
    int extruders_in_use() const;
    // The packing cell size (mm) of the last arrangement: the footprints were rasterised at it.
    float pack_cell_mm() const { return pack_cell_mm_; }

    // ---- Bed layers and preview state ----

    // The height previews: a plane at `z_mm` (negative: none), or one every `n` layers (below 0.5: none).
    void set_level_preview(float z_mm) { level_preview = z_mm < 0.0f ? -0.1f : z_mm; }
    void set_every_n_layers_preview(float n) { level_preview = n < 0.5f ? -0.1f : -n; }

    // Merges the sliced entries into `bed_layers` (under the toolkit lock and `view_mutex`), sets the
    // pause layers, then recomputes the print estimates. Left pending while busy or inside an arrangement.
    void rebuild_bed_paths();
    // Copies the packing and raft figures of `settings` into the bed and marks which entries were sliced
    // with exactly these settings; true when at least one entry has copies and all such entries are current.
    bool check_preview_current(const SliceSettings& settings);
    // The answer of the last `check_preview_current` as the entries' marks say it now (a slice, a mesh
    // change or a reload changes them in between); no settings are read and nothing is redrawn.
    bool slice_marked_current() const;
    // Every placed copy's triangles (nine floats each) for "Save Packed STL"; true when more than 35 floats.
    bool collect_bed_triangles(std::vector<float>& out) const;
    // One text for each model whose placed copies reach beyond the bed (`bed_x` x `bed_y` around the bed
    // centre; on a round bed the ellipse of those axes that the arrangement packs into) or are taller than
    // `bed_z`, naming the model, its extent and the bed's; empty when every model fits. The generated
    // pillar entry is not a model.
    std::vector<std::string> models_off_the_bed() const;
    // What the check before slicing holds against the bed (printjob/bed_reach.h): the outline of every
    // placed copy of a model (the convex outline of its corners, moved by the centring shift as the writer
    // moves it) with how far its skirt certainly reaches with `settings`, and the prime pillar's centre
    // when the pillar is on the bed. Models the skirt is not certain for are left out, and so are copies
    // whose box, grown by the skirt's reach, lies on the bed as `frame` writes it: their skirt stays on
    // the bed, known without a pass over every corner of the mesh.
    std::vector<ReachedOutline> printed_outlines(const SliceSettings& settings,
                                                 const WrittenFrame& frame) const;
    // True when the point (mm from the bed centre) lies more than `tolerance_mm` outside the round bed's
    // ellipse.
    bool outside_round_bed(float x_mm, float y_mm, float tolerance_mm) const;
    // Loads the printer's bed model when `name` differs from `bed_mesh_file` or `force` is set; a file
    // neither STL reader accepts leaves the bed model empty.
    void load_bed_mesh(const std::string& name, bool force);
    // The overlay's memory line for `memory_mb` ("\n  %1.1f MB  ").
    std::string memory_text() const;
    // True when the bed model can be drawn: at least one triangle, with one normal per vertex.
    bool bed_mesh_ready() const {
        return bed_vertices.size() >= 9 && bed_vertices.size() == bed_normals.size();
    }

    // ---- The G-code writer's view ----

    // The shift (mm) that moves the packed layout within the spare bed space: max(0, bed - layout) x
    // place / 2 on each axis, from Place X / Place Y.
    CentringShift centring_shift() const override;
    // Chooses the shown layer from a 1-based index (0: all; negative: also shows the export marker at
    // (x, y) with radius r) and returns its key (1e10 for all, 0 with an empty bed).
    float set_shown_layer(float index, float x, float y, float r) override;

    // ---- Fields (the window reads and sets them) ----

    // Merged layers of every sliced model, their extruder order, and the keys after which the print pauses.
    // `layers_generation` counts the changes of the merged layers' content (every rebuild, and the print
    // estimates when they set path widths): the 3D view rebuilds its drawing arrays when it moves on.
    LayerStack bed_layers;
    uint64_t layers_generation = 0;
    ExtruderOrderMap bed_extruder_order;
    std::set<float> pause_layer_z;
    std::array<float, 4> extruder_last_z{0, 0, 0, 0};  // written by the layer merge
    Vector3d pillar_position;        // written by the layer merge: x, y and 1 when a pillar exists
    Vector3d fixed_pillar_position;  // from -primexy: x, y and z > 0 when fixed

    // Arrangement: its input and what it wrote.
    int pack_raster_size = 200;  // packing resolution of the last arrangement
    float layout_size_x = 0, layout_size_y = 0, layout_size_z = 0;  // mm
    bool layout_fits = true;
    bool arrange_pending = true;
    int pack_direction = 0;        // pack direction bits (kPackPull*)
    int pillar_mode = 0;           // the support profile's prime_pillar_mode, 0..5
    float pillar_radius = 15.25f;  // the pillar size D of the disc last built
    float pillar_disc_radius = 0;  // the radius of that disc's mesh
    bool auto_rotate = true;
    // Threads that rasterise the entries' footprints for packing (the user's slicing thread count); the
    // footprints are the same for any count.
    int footprint_threads = 1;

    // Printer (kept current by the settings refresh).
    float bed_x = 270, bed_y = 205, bed_z = 195;  // mm
    float bed_offset_x = 0, bed_offset_y = 0;     // mm
    bool round_bed = false;
    float nozzle_clearance = 0;  // mm: the printer's ext_radius in sequential order, else 0
    bool diagonal_pack = false;  // sequential order with the diagonal pack style
    bool sequential_order = false;
    std::array<int, 4> role_extruder{0, 0, 0, 0};  // extruder (0..3) of models, support, interface, raft

    // Figures of the settings snapshot (check_preview_current copies them).
    float extrusion_width = 0.5f;
    int raft_style = 0;
    float raft_margin = 0, support_inflate = 0, brim_extent = 0, pack_gap = 0;  // mm
    float layer_thickness = 0;
    int raft_interface_layers = 0;
    float raft_base_layer = 0;
    int support_style = 0;  // support density of the snapshot: support uses its roles' extruders when > 0

    // Widget values the window sets.
    int packing_quality = 0;              // "Object Packing\nQuality": 0 Fast, 1 Balanced, 2 Precise
    int print_order = kPrintOrderSorted;  // "Multiple Object\nPrint Order" item, -1 none
    bool show_map_on_select = false;      // "Show this extruder map when a\nmodel tile is selected."

    // Display state drawn by the window.
    float place_x = 0, place_y = 0;  // -1..1; place_y holds the negated slider value
    float shown_layer_z = 0;         // key of the highest layer shown; 1e10 all
    float marker_x = 0, marker_y = 0, marker_radius = 0;
    bool marker_shown = false;
    float path_fraction = 1.0f;
    int view_mode = 0;  // 0 Models, 1 Models+Paths, 2 Paths
    bool paths_in_3D = false, draw_lower_layers = true, show_previous_layer = false, show_summary = true;
    bool perspective = true;
    bool rebuilding_meshes = false;
    bool scene_paused = false;  // only the background is drawn ("Disable 3D View on Slice" while slicing)
    int interacting = 0;
    float level_preview = -0.1f;
    float memory_mb = 0;  // the process's memory as the overlay prints it, MiB (`memory_text`)
    float seam_preview_angle = 0, seam_preview_jitter = 0;
    int seam_preview_ticks = 0;
    std::string summary_text, printer_id_text, time_map_text;
    uint32_t background_3d = 0x0f0f0f00, foreground = 0xf28d3400, bed_side_color = 0xcccccc00;
    std::array<uint32_t, 4> extruder_color{255, 255, 255, 255};
    float cam_yaw = 3.4557493f, cam_pitch = 0.5f, cam_distance = 237.5f;
    std::array<float, 3> cam_target{0, 0, 0};

    // The printer's bed model: nine floats a triangle and the face normal at each corner.
    std::vector<float> bed_vertices, bed_normals;
    std::string bed_mesh_file;

    BedModelHooks hooks;
    ViewMutex view_mutex;

  private:
    // Counts an arrangement or rebuild under way while it lives.
    class Running {
      public:
        explicit Running(int& count) : count_(count) { ++count_; }
        ~Running() { --count_; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        int& count_;
    };

    bool busy() const { return hooks.busy && hooks.busy(); }
    void redraw(bool invalidate) const {
        if (hooks.redraw) hooks.redraw(invalidate);
    }
    // Carries out the entries' reload and delete requests.
    void carry_out_requests();
    // The arrangement proper, between the checks of arrange_models and the rebuild.
    void place_copies();
    // The rebuild proper, then the print estimates.
    void rebuild_now();
    // The layer merge of the collected entries into `bed_layers` (the caller holds the view lock).
    void merge_layers(const std::vector<ModelEntry*>& collected);

    std::vector<std::unique_ptr<ModelEntry>> entries_;
    std::unique_ptr<ModelEntry> pillar_entry_;
    BedPacker packer_;
    float pack_cell_mm_ = 0;
    bool rebuild_pending_ = false;
    int running_ = 0;                // arrangements and rebuilds under way (a draw may come in between)
    uint64_t arrange_requests_ = 0;  // requests so far: one made during an arrangement keeps it pending
};
