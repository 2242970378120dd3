// ModelGeometry: everything the program knows about one model's shape. It holds the welded triangle mesh
// (vertices, edges, triangles, shells) with its boxes, area, volume and centre of mass, the model's turn
// on the bed, and the state that slicing keeps per model (copied settings, the layer plan, the grid
// geometry and the per-layer maps of results). One lives in every model list entry; it is never copied.
//
// Frames: a file's mesh is centred, turned about Z by `build_rotation` and stored in that turned frame
// (the stored frame, mm). The user's turn of d whole degrees on the bed sets
// `rotation` = `build_rotation` - d * 0.0174532942; a stored point is shown on the bed turned by
// -`rotation` about Z.
//
// Locking: `model_mutex` guards every model's per-layer maps and the whole-mesh updates `reset` and
// `scale_to_height` against the slicing workers. It is not re-entrant. Building, the repair pass, the
// bed turn, the display arrays and the footprint run on the main thread without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geometry/mesh_hash_tables.h"
#include "geometry/mesh_progress.h"
#include "geometry/mesh_records.h"
#include "geometry/rle_grid.h"
#include "geometry/stl_file.h"
#include "geometry/tiled_grid.h"
#include "geometry/triangle_bands.h"
#include "geometry/triangle_clusters.h"
#include "geometry/triangle_height_index.h"
#include "geometry/vector3d.h"
#include "platform/threads.h"

struct ToolPath;  // slicing/tool_path.h

// The program-wide model lock (non-recursive).
extern Mutex model_mutex;

class ModelGeometry {
  public:
    // Empty model with the defaults of `reset`; both hash tables prepared for 64 entries.
    ModelGeometry();
    ModelGeometry(const ModelGeometry&) = delete;
    ModelGeometry& operator=(const ModelGeometry&) = delete;

    // ---- Mesh store ----

    // Returns the model to having no mesh (takes model_mutex, then clear_layer_maps after releasing it).
    void reset();
    // Sets the bed turn to `degrees` (0..359) without moving vertices and recomputes the bed box.
    void set_angle(int32_t degrees);
    // map[(file_index << 20) + i] = end_triangle for shell i = 0, 1, ... of all shells.
    void fill_shell_map(std::map<uint32_t, uint32_t>& map) const;
    // Under model_mutex empties the per-layer grid maps (layer_key_bytes is kept).
    void clear_layer_maps();
    // The triangle with its box, mm: x and y the corner-wise minimum / maximum of its corners, z its stored
    // range (z_min, z_max).
    BoxedTriangle boxed(const MeshTriangle& triangle) const {
        return BoxedTriangle(triangle, vertices[triangle.v[0]].position, vertices[triangle.v[1]].position,
                             vertices[triangle.v[2]].position);
    }
    // The class of edge e (ordinary while the repair has not classified the edges).
    EdgeType edge_type(size_t e) const;

    // The triangles by their lowest and by their highest z: entries (float z_min or z_max of triangle j,
    // j), ascending, equal heights in index order. Made from the triangles as they are when first read
    // after a change of the mesh (a build, a scale, an added triangle), under a lock of their own.
    const TriangleHeightIndex& triangles_by_min_z() const;
    const TriangleHeightIndex& triangles_by_max_z() const;
    // The height indexes follow the triangles' current z_min, z_max and order from here on: their storage
    // goes back, and they are made anew when next read. Nothing in opening or slicing a model reads them,
    // and sorting a dense mesh's triangles twice takes a tenth of a second. Takes no lock besides the
    // indexes' own.
    void release_height_indexes();

    // ---- Mesh building ----

    // 0 when no stored vertex lies within `tolerance` mm of p, else that vertex's index + 1.
    uint32_t find_vertex(const Vector3d& p, float tolerance) const;
    // The welded vertex within `tolerance` of p, or a new one.
    uint32_t add_vertex(const Vector3d& p, float tolerance);
    // The edge (min(a, b), max(a, b)), created when new; attaches triangle t running a -> b with normal n.
    uint32_t add_edge(uint32_t a, uint32_t b, uint32_t t, const Vector3d& n);
    // Welds and stores a triangle of file `file` (the height indexes follow it); returns its area
    // (mm^2), or 0 when it was rejected: a non-finite corner (nothing is stored), two corners welded
    // together, or twice the area not above tolerance^2 (the welded vertices then stay).
    float add_triangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, float tolerance,
                       uint32_t file);
    // Fills edge_faces (ends and triangles) anew from the triangles, in index order (after
    // release_building_tables).
    void gather_edge_faces();
    // Attaches triangle t, running along edge e from its lower to its higher vertex or the other way, to
    // the edge's building record, or to edge_extra_faces when the record holds two already.
    void attach_edge_face(uint32_t e, uint32_t t, bool runs_lo_to_hi) {
        if (!edge_faces[e].attach(t, runs_lo_to_hi)) edge_extra_faces.push_back({e, t});
    }
    // Fills triangle_builds anew from the triangles' current corners (after release_building_tables).
    void gather_triangle_builds();
    // Empties the weld and edge tables, the edges' triangle lists and the triangles' building records and
    // gives their storage back, leaving the tables prepared for 64 entries as in a new model. Triangles
    // added afterwards weld only among themselves; a later orient_shells or add_triangle gathers the lists
    // and records again.
    void release_building_tables();
    // Builds the mesh from a soup (nine floats per triangle). `ends`: cumulative float counts per file
    // (empty = one file). `angle_degrees` < 0 (or not a number) chooses the turn automatically. The
    // lowest point goes to z = -sink_mm. Triangles with a coordinate that is not finite or beyond 1e15 mm
    // are dropped first. Returns the number of shells; -1 with an empty model when fewer than four
    // triangles remain, or when the soup holds more than kMaxMeshFiles files or more than kMaxShellId
    // shells (both reported with show_alert). The weld and edge tables are released at the end
    // with the edges' triangle lists (release_building_tables): a built mesh is complete, nothing adds to it.
    // While `cancel_flag` is set, the build looks at it every few thousand triangles of each step and
    // stops once it is true: the model is then empty, the result -1 and `build_canceled` true.
    float build_mesh(const std::vector<float>& soup, const std::vector<uint32_t>& ends, bool show_progress,
                     float angle_degrees, uint8_t alternate_solid_fill, float sink_mm);
    // The same for a soup given over to the build, which frees it as soon as the welding has read it.
    float build_mesh(std::vector<float>&& soup, const std::vector<uint32_t>& ends, bool show_progress,
                     float angle_degrees, uint8_t alternate_solid_fill, float sink_mm);

    // ---- Shell orientation repair ----

    // Labels shells (pieces connected through edges; pieces touching only at a vertex are separate shells),
    // makes windings consistent, turns inside-out shells over, sorts triangles by shell and rebuilds
    // shells, normals, edges and edge classes; reshapes slivers. Returns the shell count, or -1 when
    // more than kMaxShellId shells would be needed (windings then partly repaired, no shell labelled;
    // build_mesh empties such a model).
    int32_t orient_shells();

    // ---- STL files (geometry/stl_file.cpp) ----

    // Reads every file (ASCII, else binary) into one model; the result of build_mesh (automatic turn).
    // `dropped_facets`, when given, receives how many facets were left out for their corners (not finite,
    // or beyond kFarthestCornerMm); `file_loads` tells per file what the readers made of it and how many
    // triangles the mesh kept. A binary file's size and count are checked before its facets are read into
    // memory; one that ends before its counted facets is read as far as it goes. Stopped by
    // `cancel_flag` like build_mesh (the files after the stop are not read).
    float load_files(const std::vector<std::string>& names, bool show_progress,
                     int32_t* dropped_facets = nullptr);
    // The same for one file; file_names is left alone.
    float load_file(const std::string& name, bool show_progress, int32_t* dropped_facets = nullptr);

    // ---- Transforms and display arrays (geometry/mesh_transforms.cpp) ----

    // Scales the mesh about the origin so the top becomes `height` mm (under model_mutex); nothing when
    // the current height is not above 0.
    void scale_to_height(float height);
    // Nine floats per triangle of positions and of flat normals in the bed orientation; empties `extra`.
    void build_display_arrays(std::vector<float>& positions, std::vector<float>& normals,
                              std::vector<float>& extra) const;
    // The two halves of build_display_arrays, for a caller that wants the normals later or not at all: the
    // normals are turned by `turned_by` (the rotation the positions were built with; the slicing run turns
    // the model for a moment while it builds prime walls).
    void build_display_positions(std::vector<float>& positions) const;
    void build_display_normals(std::vector<float>& normals, float turned_by) const;
    // The positions as the mesh lies turned by `turned_by` instead of its rotation.
    void build_display_positions(std::vector<float>& positions, float turned_by) const;
    // Hands every vertex that a triangle uses to `visit` (x, y, z), once, in vertex order and in the bed
    // orientation: the same numbers as the display positions' corners, without their repeats.
    void visit_display_corners(const std::function<void(float, float, float)>& visit) const;
    // True when some edge is of a flagged class (open, non-manifold, misoriented, fold or sliver): the
    // edge arrays are then not empty.
    bool has_flagged_edges() const { return !flagged_edges.empty(); }
    // Segments of the edges of classes 1..5, grouped; group_ends holds five cumulative float counts.
    void build_edge_arrays(std::vector<float>& segments, std::vector<uint32_t>& group_ends) const;
    // Marker segments of `length` mm along the normal at slivers and fold edges.
    void build_error_markers(std::vector<float>& segments, float length) const;

    // ---- Footprint (geometry/footprint.cpp) ----

    // One-bit raster of the bed footprint at `cell_size` mm (<= 0 counts as 1); cached per model. Both
    // variants share the triangles among up to `threads` threads (the same bits for any count).
    void footprint_bitmap(float cell_size, int32_t& width, int32_t& height, std::vector<uint8_t>& bits,
                          bool outline, int threads = 1);

    // ---- Data ----

    Vector3d bed_box_min, bed_box_max;  // mm, bed orientation: x, y about the centre, z from 0 to the top
    Vector3d bounds_min, bounds_max;    // mm, box of the stored mesh; bounds_max.z is the height
    Vector3d load_offset;               // mm subtracted from the file's coordinates when built
    float surface_area = 0.0f;          // mm^2
    float volume = 0.0f;                // mm^3, sum of the absolute shell volumes
    Vector3d centre_of_mass;            // mm, stored frame
    std::set<float> layer_centres;      // mm, layer plan
    std::set<float> layer_boundaries;   // mm

    // Slicing block: settings copied for slicing by slice preparation.
    float crowning_threshold_mm = 1.0f;
    int32_t loops_insideout = 0;
    int32_t join_perimeter_loop = 0;
    int32_t raft_style = 0;
    float sheathe_z_max_mm = 0.0f;
    int32_t support_sheathe_off_main_both_int = 0;
    float solid_loop_overlap_fraction = 0.0f;
    float inflate_raft_mm = 0.0f;
    float inflate_support_mm = 0.0f;
    float model_support_gap_mm = 0.0f;
    float model_interface_gap_mm = 0.0f;
    float overhang_normal_z = 0.0f;
    float distance_band = 0.0f;
    float surface_inset_mm = 0.0f;
    int32_t infill_st_oct_rnd = 1;
    float seam_jitter_degrees = 0.0f;
    float seam_angle_degrees = 0.0f;
    float seam_depth_scaler = 0.0f;
    float seam_gap_scaler = 0.0f;
    uint8_t seam_use_corners = 0;
    int32_t stacked_infill_layers = 0;
    float extrusion_width = 0.0f;  // mm
    float wall_thickness = 0.0f;   // mm
    float brim_gap_mm = 0.0f;
    uint8_t model_and_int_share_ext = 0;
    float z_tolerance = 0.001f;  // mm

    float rotation = 0.0f;        // radians, see Frames
    float build_rotation = 0.0f;  // radians, turn applied to the file's mesh when built
    uint8_t alternate_solid_fill = 1;
    TriangleBands triangle_bands;        // triangles by height band, built by slice preparation
    TriangleClusters triangle_clusters;  // groups of near triangles, built with the bands
    float seam_corner_x = 0.0f;          // (-1, -1) turned by build_rotation
    float seam_corner_y = 0.0f;
    std::vector<int32_t> brim_loops_by_layer;
    float weld_scale = 1.0f;  // weld cells per mm
    // Weld cell -> vertex indices, for triangles added one by one (add_triangle); build_mesh welds through
    // tables of its own and leaves this one empty.
    PointHashTable vertex_table;
    std::vector<MeshVertex> vertices;
    // Per edge; while a soup is welded (before the repair) it stays empty and the edges are counted by
    // `edge_faces`.
    std::vector<MeshEdge> edges;
    // The edges of the flagged classes, by ascending edge index (set by the repair; see edge_type).
    std::vector<FlaggedEdge> flagged_edges;
    // Per edge, its ends and triangles, while the mesh is built (empty afterwards).
    std::vector<MeshEdgeFaces> edge_faces;
    // The third and later triangles of the edges that have more than two, while the mesh is built: in the
    // order they were attached, and after the repair's rebuild of the edges by edge, each edge's in that
    // order (see attach_edge_face and extra_faces_of).
    std::vector<EdgeExtraFace> edge_extra_faces;
    std::vector<MeshTriangle> triangles;
    std::vector<MeshTriangleBuild>
        triangle_builds;  // per triangle, while the mesh is built (empty afterwards)
    // The triangles with a corner angle at most kSliverAngleRad, ascending, while the mesh is built: the
    // repair reshapes them and empties the list, so a built mesh has none.
    std::vector<uint32_t> sliver_triangles;
    // (lo, hi) vertex indices -> edge index, for triangles added one by one (add_triangle); build_mesh
    // finds its edges otherwise and leaves this one empty.
    PairHashTable edge_table;
    std::vector<MeshShell> shells;
    std::vector<uint32_t> file_ends;  // per loaded file: input triangles up to and including that file
    // Per file of the last build: the triangles it stored with an area, every corner angle above the
    // sliver angle (the repair reshapes the others, which makes them no less empty).
    std::vector<uint32_t> file_area_triangles;
    std::vector<std::string> file_names;
    // Per file of the last `load_files`, in `file_names` order: what the readers made of it (`read.facets`
    // 0: no mesh in the file) and how many of its triangles the built mesh holds with an area of their own
    // (as `file_area_triangles` counts them: a file of facets without area, or of needles, gives none).
    struct FileLoad {
        StlReadReport read;
        int32_t kept_triangles = 0;
    };
    std::vector<FileLoad> file_loads;
    // The Stop request that loading and building look at, or null (they run to their end). The caller
    // points it at its request for the time of a load it lets the user cancel.
    const std::atomic<bool>* cancel_flag = nullptr;
    // Told how far loading and building have come while they run (geometry/mesh_progress.h), or empty.
    OpenProgress load_progress;
    // Threads that loading and building may share their work among (below 1 counts as 1). The mesh is the
    // same for any count.
    int build_threads = 1;
    bool build_canceled = false;  // the last load or build stopped on that request (the model is empty)
    int32_t grid_width = 0, grid_height = 0, oversampling = 4;  // slicing grid, coarse cells
    // Prime walls (mm), filled by the prime-wall stage of slicing; null until then. Held through a
    // pointer because the path record belongs to slicing, which builds on this library.
    std::shared_ptr<std::vector<ToolPath>> prime_walls;
    float far_distance = 0.0f, near_distance = 0.0f;
    int32_t grid_origin_x = 0, grid_origin_y = 0;  // coarse cells

    // Per-layer maps keyed by the layer's centre z (mm); guarded by model_mutex.
    std::map<float, RLE_grid<half, float>> coarse_distance_layers;  // companion: layer z
    std::map<float, RLE_grid<half, CoarseGrid>> distance_layers;    // fine field with its tile mask
    std::map<float, RLE_grid<int16_t, float>> support_layers;       // companion: layer key
    TiledGrid3D<Vector3d> shrink_displacement{Vector3d(), 5};
    std::map<float, RLE_grid<int32_t, int32_t>> region_layers;  // companion: number of regions
    std::map<float, RLE_grid<uint8_t, int32_t>> owner_layers;   // companion: key mask
    std::map<float, uint8_t> layer_key_bytes;
    std::map<int32_t, RLE_grid<int8_t, int32_t>> support_share_layers;  // companion: 0

    // Footprint cache of the last computation (reset invalidates it).
    float footprint_cell_scale = 0.0f;  // 1 / cell size, cells per mm
    float footprint_rotation = 0.0f;
    int32_t footprint_width = -1;
    int32_t footprint_height = -1;

  private:
    // The height indexes as last made, and whether they follow the triangles (see triangles_by_min_z).
    struct HeightIndexes {
        Mutex mutex;
        bool current = true;           // (a model without triangles has empty indexes)
        TriangleHeightIndex by_min_z;  // lowest z of each triangle -> triangle index
        TriangleHeightIndex by_max_z;  // highest z of each triangle -> triangle index
    };
    // The height indexes, made now when they do not follow the triangles; under their lock.
    const HeightIndexes& current_height_indexes() const;
    mutable HeightIndexes height_indexes_;

    // build_mesh; `release_soup`, when given, is the soup itself, freed once it has been welded.
    float build_mesh_from(const std::vector<float>& soup, std::vector<float>* release_soup,
                          const std::vector<uint32_t>& ends, bool show_progress, float angle_degrees,
                          uint8_t alternate_solid_fill, float sink_mm);
    // add_triangle for corners already welded to vertices i0, i1, i2, leaving the height indexes as they
    // are.
    float store_welded_triangle(uint32_t i0, uint32_t i1, uint32_t i2, float tolerance, uint32_t file);
};
