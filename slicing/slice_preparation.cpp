#include "slicing/slice_preparation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "geometry/model_geometry.h"
#include "geometry/triangle_distance.h"
#include "platform/process_probes.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "platform/workspace_memory.h"
#include "profiles/saturating_numbers.h"
#include "slicing/grid_numerics.h"
#include "slicing/layer_heights.h"
#include "slicing/prime_walls.h"

namespace {

// A side of the slicing grid in coarse cells beyond which no grid can be held (and the integer cell
// coordinates of the grid would no longer be exact).
constexpr double kMostGridSide = 1e6;
// Working memory of one layer: bytes per fine cell (the cut's sampling, seed and distance grids, the
// planner's copies) and per coarse cell (region, support and distance grids), for one worker.
constexpr double kBytesPerFineCell = 64.0;
constexpr double kBytesPerCoarseCell = 64.0;
// The overhang height grid is shared out among threads in bands of at least this many rows.
constexpr int32_t kLeastOverhangRows = 8;
// The triangles are sorted into their height bands by threads in runs of at least this many triangles.
constexpr size_t kLeastBandTriangles = 4096;

// The greatest integer strictly below v - 0.1 and the smallest strictly above v + 0.1.
int32_t below_with_tolerance(float v) {
    return static_cast<int32_t>(std::ceil(v - 0.1f)) - 1;
}
int32_t above_with_tolerance(float v) {
    return static_cast<int32_t>(std::floor(v + 0.1f)) + 1;
}

// "%f" of v, whatever the program's locale.
std::string fixed6(double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

void copy_settings(ModelGeometry& model, const SliceSettings& s) {
    model.crowning_threshold_mm = s.crowning_threshold_mm;
    model.loops_insideout = s.loops_insideout;
    model.join_perimeter_loop = s.join_perimeter_loop;
    model.raft_style = s.raft_style;
    model.sheathe_z_max_mm = s.sheathe_z_max_mm;
    model.support_sheathe_off_main_both_int = s.support_sheathe_off_main_both_int;
    model.solid_loop_overlap_fraction = s.solid_loop_overlap_fraction;
    model.inflate_raft_mm = s.inflate_raft_mm;
    model.inflate_support_mm = s.inflate_support_mm;
    model.model_support_gap_mm = s.model_support_gap_mm;
    model.model_interface_gap_mm = s.model_interface_gap_mm;
    const float angle = s.support_angle * 0.017453294f;
    model.overhang_normal_z = angle >= 1.5707964f ? -1.0f : (angle > 0.0f ? -std::sin(angle) : 0.0f);
    model.infill_st_oct_rnd = s.infill_st_oct_rnd;
    model.seam_jitter_degrees = s.seam_jitter_degrees;
    model.seam_angle_degrees = s.seam_angle_degrees;
    model.seam_depth_scaler = s.seam_depth_scaler;
    model.seam_gap_scaler = s.seam_gap_scaler;
    model.seam_use_corners = s.seam_use_corners ? 1 : 0;
    model.stacked_infill_layers = std::max(1, s.stacked_infill_layers);
    model.extrusion_width = s.extrusion_width;
    model.wall_thickness = std::max(0.0f, s.wall_thickness);
    model.brim_gap_mm = s.brim_gap_mm;
    model.model_and_int_share_ext = s.model_and_int_share_ext ? 1 : 0;
}

// Layer boundaries: the joint plan as far as it reaches this model, else the model's own plan; centres
// from neighbouring boundaries; an even plan when that leaves nothing.
void plan_layers(ModelGeometry& model, const SliceSettings& s, const std::set<float>& joint_plan) {
    const float t = s.layer_thickness_mm;
    const double top = model.bounds_max.z;
    model.layer_centres.clear();
    model.layer_boundaries.clear();
    if (!joint_plan.empty() &&
        static_cast<double>(*joint_plan.rbegin()) >= top - static_cast<double>(t) / 2.0) {
        const float end = static_cast<float>(top + static_cast<double>(t) / 2.0);
        model.layer_boundaries.insert(joint_plan.begin(), joint_plan.lower_bound(end));
    } else {
        plan_model_layer_heights(model, t, s.max_layer_thickness_mm, s.unsupported_stepover_mm,
                                 s.supported_stepover_mm, model.layer_boundaries, s.printer_z_step_mm,
                                 s.first_layer_thickness_mm);
    }
    if (model.layer_boundaries.size() < 2) {
        model.layer_boundaries.clear();
    } else {
        for (auto it = model.layer_boundaries.begin(); std::next(it) != model.layer_boundaries.end(); ++it) {
            const float b0 = *it;
            const float b1 = *std::next(it);
            if (b0 < 0.0f) continue;
            model.layer_centres.insert((b0 + b1) * 0.5f);
        }
    }
    if (model.layer_boundaries.size() >= 2 && !model.layer_centres.empty()) return;
    model.layer_centres.clear();
    model.layer_boundaries.clear();
    // An even plan of layers t thick; a thickness that would give more than ten million layers (or none
    // that advances) gives no layers at all instead of an endless walk.
    if (!(t > 0.0f) || top / static_cast<double>(t) > 1e7) return;
    for (float z = t / 2.0f; static_cast<double>(z) <= top; z += t) {
        model.layer_centres.insert(z);
        model.layer_boundaries.insert(z + t / 2.0f);
    }
}

void count_brim_loops(ModelGeometry& model, const SliceSettings& s) {
    model.brim_loops_by_layer.clear();
    if (!(s.brim_mm > 0.0f)) return;
    const float w = model.extrusion_width;
    const float h = s.brim_ht_mm;
    const int32_t full = bottom_brim_loops(s);
    model.brim_loops_by_layer.push_back(full);
    if (model.layer_centres.empty() || *model.layer_centres.begin() > std::fabs(h)) return;
    for (auto it = std::next(model.layer_centres.begin()); it != model.layer_centres.end(); ++it) {
        const float z = *it;
        if (z > std::fabs(h)) break;
        int32_t n = full;
        if (h > 0.0f) {
            const float taper = 1.0f - std::sqrt(std::max(0.0f, (2.0f * h - z) * z)) * (1.0f / h);
            n = saturating_int32(std::max(0.0f, taper * ((1.0f / w) * s.brim_mm)) + 0.5f);
        }
        if (n < 1) break;
        model.brim_loops_by_layer.push_back(n);
    }
}

// A triangle's heights as the bands compare them, and the bands [first, end) that hold it.
struct TriangleReach {
    float low = 0.0f, high = 0.0f;
    uint32_t first = 0, end = 0;
};

// The first band k < bands for which before(z, k) is false (`bands` when there is none). before(z, k)
// holds for the bands up to some k and not after, so the search walks from `guess` (a band at or near
// the answer) down while the band below fails too, then up while the band holds.
template <class Before>
uint32_t first_failing(float z, size_t bands, double guess, const Before& before) {
    size_t k = guess > 0.0 ? static_cast<size_t>(std::min(guess, static_cast<double>(bands))) : 0;
    while (k > 0 && !before(z, k - 1)) --k;
    while (k < bands && before(z, k)) ++k;
    return static_cast<uint32_t>(k);
}

namespace {

// The triangles of a model shared out in runs of consecutive indices, one task each.
struct TriangleRuns {
    const ModelGeometry& model;
    size_t count;  // triangles
    int runs;
    size_t begin(int run) const { return count * static_cast<size_t>(run) / runs; }
    // A triangle's heights as single floats, as the bands compare them.
    float low_of(size_t i) const { return static_cast<float>(model.triangles[i].z_min); }
    float high_of(size_t i) const { return static_cast<float>(model.triangles[i].z_max); }
};

// The lowest and highest height of the triangles: from the first triangle's heights on, run by run, the
// extremes of a walk triangle by triangle (a NaN height is never taken after the first, and of equal
// extremes the first found stays).
void triangle_heights(const TriangleRuns& runs, int threads, float& z_lo, float& z_hi) {
    std::vector<float> run_lows(static_cast<size_t>(runs.runs)), run_highs(static_cast<size_t>(runs.runs));
    run_tasks(threads, runs.runs, [&](int run) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (size_t i = runs.begin(run); i < runs.begin(run + 1); ++i) {
            lo = std::min(lo, runs.low_of(i));
            hi = std::max(hi, runs.high_of(i));
        }
        run_lows[static_cast<size_t>(run)] = lo;
        run_highs[static_cast<size_t>(run)] = hi;
    });
    z_lo = runs.low_of(0);
    z_hi = runs.high_of(0);
    for (size_t run = 0; run < static_cast<size_t>(runs.runs); ++run) {
        z_lo = std::min(z_lo, run_lows[run]);
        z_hi = std::max(z_hi, run_highs[run]);
    }
}

// The bands' tops N and bottoms R (each band starts where the one below it ends), `band` high, up to the
// first top at or above z_hi. A triangle joins the working set once its lowest Z is within the far
// distance above a band's top, and leaves it once its highest Z lies more than the far distance below a
// band's bottom: band k holds the triangles that have joined by band k and not left by band k.
struct BandEdges {
    std::vector<float> tops, bottoms;
    float far;              // the far distance, mm
    double per_band = 1.0;  // 1 / band height (band k spans about k to k + 1 band heights)

    BandEdges(float band, float z_hi, float far_mm) : far(far_mm), per_band(1.0 / static_cast<double>(band)) {
        for (float r = 0.0f;;) {
            const float n = r + band;
            if (tops.empty() || n > tops.back()) {
                tops.push_back(n);
                bottoms.push_back(r);
            }
            if (!(z_hi > n) || n == r) break;  // n == r: the band no longer advances the float height
            r = n;
        }
    }

    // A triangle's first and end band. They are found twice, for the counts and for the fill: finding them
    // again costs less than a per-triangle array of them, whose pages would be fresh.
    TriangleReach reach_of(const TriangleRuns& runs, size_t i) const {
        const size_t band_count = tops.size();
        // A triangle's first band: the first whose top lies no more than the far distance below its
        // lowest Z (band k's top lies more than the far distance below z).
        const auto below_reach = [this](float z, size_t k) { return !(z <= far + tops[k]); };
        // Its end: the first band whose bottom lies more than the far distance above its highest Z.
        const auto still_held = [this](float z, size_t k) { return !(z < bottoms[k] - far); };
        TriangleReach r;
        r.low = runs.low_of(i);
        r.high = runs.high_of(i);
        r.first = first_failing(r.low, band_count, (static_cast<double>(r.low) - far) * per_band - 1.0,
                                below_reach);
        r.end = first_failing(r.high, band_count, (static_cast<double>(r.high) + far) * per_band, still_held);
        return r;
    }
};

// Each run finds its triangles' bands and counts them per band; a run's triangles then go into each band
// after those of the runs before it, so every band lists its triangles in ascending order whatever the
// thread count. Returns the bands' starts (one more than the bands, the last the number of entries);
// `counts` (run by run, band by band) becomes where each run's triangles start in each band.
std::vector<size_t> band_starts(const TriangleRuns& runs, const BandEdges& edges, int threads,
                                std::vector<size_t>& counts) {
    const size_t band_count = edges.tops.size();
    counts.assign(static_cast<size_t>(runs.runs) * band_count, 0);
    run_tasks(threads, runs.runs, [&](int run) {
        size_t* run_counts = counts.data() + static_cast<size_t>(run) * band_count;
        for (size_t i = runs.begin(run); i < runs.begin(run + 1); ++i) {
            const TriangleReach r = edges.reach_of(runs, i);
            for (uint32_t k = r.first; k < r.end; ++k) ++run_counts[k];
        }
    });
    std::vector<size_t> starts(band_count + 1, 0);
    for (size_t k = 0; k < band_count; ++k) {
        size_t at = starts[k];
        for (int run = 0; run < runs.runs; ++run) {
            size_t& n = counts[static_cast<size_t>(run) * band_count + k];
            const size_t run_count = n;
            n = at;
            at += run_count;
        }
        starts[k + 1] = at;
    }
    return starts;
}

}  // namespace

void build_triangle_bands(ModelGeometry& model, float t, int threads) {
    model.triangle_bands.clear();
    const size_t count = model.triangles.size();
    if (count == 0) return;
    const TriangleRuns runs{model, count,
                            static_cast<int>(std::min<size_t>(4 * static_cast<size_t>(std::max(threads, 1)),
                                                              count / kLeastBandTriangles + 1))};
    float z_lo = 0.0f, z_hi = 0.0f;
    triangle_heights(runs, threads, z_lo, z_hi);
    const float band = std::max((z_hi - z_lo) * 0.004f, 0.5f * model.far_distance + t);
    if (!(z_hi > 0.0f) || !(band > 0.0f)) return;
    BandEdges edges(band, z_hi, model.far_distance);
    const size_t band_count = edges.tops.size();
    std::vector<size_t> counts;
    std::vector<size_t> starts = band_starts(runs, edges, threads, counts);
    // Every entry is written by the runs below: the entries are not cleared first, so that the pages of
    // the list (several bytes per entry, a large list on a dense mesh) are first touched by the runs side
    // by side instead of by one thread clearing them all before.
    std::vector<uint32_t, UnwrittenAllocator<uint32_t>> indices(starts.back());
    run_tasks(threads, runs.runs, [&](int run) {
        size_t* fill = counts.data() + static_cast<size_t>(run) * band_count;
        for (size_t i = runs.begin(run); i < runs.begin(run + 1); ++i) {
            const TriangleReach r = edges.reach_of(runs, i);
            for (uint32_t k = r.first; k < r.end; ++k) indices[fill[k]++] = static_cast<uint32_t>(i);
        }
    });
    model.triangle_bands.assign(std::move(edges.tops), starts, std::move(indices));
}

// A triangle whose surface can give an overhang height, with the grid rows its box covers (absolute).
struct OverhangTriangle {
    uint32_t index = 0;
    int32_t y_lo = 0, y_hi = 0;
};

// The triangles that face down more steeply than the overhang angle (or reach no higher than the first
// layer), in mesh order, with the rows of the grid their boxes reach.
std::vector<OverhangTriangle> overhang_triangles(const ModelGeometry& model, float t, int threads) {
    const uint32_t count = static_cast<uint32_t>(model.triangles.size());
    const int runs = static_cast<int>(std::min<uint32_t>(4 * std::max(threads, 1), count / 4096 + 1));
    std::vector<std::vector<OverhangTriangle>> found(static_cast<size_t>(runs));
    const double w = model.extrusion_width;
    run_tasks(threads, runs, [&](int run) {
        const uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(count) * run / runs);
        const uint32_t last = static_cast<uint32_t>(static_cast<uint64_t>(count) * (run + 1) / runs);
        for (uint32_t i = first; i < last; ++i) {
            const MeshTriangle& triangle = model.triangles[i];
            if (!(triangle.normal.z < static_cast<double>(model.overhang_normal_z)) && triangle.z_max > t)
                continue;
            // A vertical (or degenerate) triangle has no plane height over a grid point.
            if (std::fabs(triangle.normal.z) < 1e-9) continue;
            const BoxedTriangle box = model.boxed(triangle);
            const int32_t y_lo =
                std::max(below_with_tolerance(static_cast<float>(box.min.y / w)), model.grid_origin_y);
            const int32_t y_hi = std::min(above_with_tolerance(static_cast<float>(box.max.y / w)),
                                          model.grid_origin_y + model.grid_height - 1);
            if (y_lo <= y_hi) found[static_cast<size_t>(run)].push_back(OverhangTriangle{i, y_lo, y_hi});
        }
    });
    std::vector<OverhangTriangle> all;
    for (const auto& part : found) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The overhang heights of `triangles` over the grid rows [row_begin, row_end] (absolute).
void overhang_rows(const ModelGeometry& model, const std::vector<OverhangTriangle>& triangles,
                   std::vector<float>& grid, int32_t row_begin, int32_t row_end) {
    const int32_t gw = model.grid_width;
    const double w = model.extrusion_width;
    for (const OverhangTriangle& candidate : triangles) {
        const int32_t y_lo = std::max(candidate.y_lo, row_begin);
        const int32_t y_hi = std::min(candidate.y_hi, row_end);
        if (y_lo > y_hi) continue;
        const BoxedTriangle triangle = model.boxed(model.triangles[candidate.index]);
        const int32_t x_lo =
            std::max(below_with_tolerance(static_cast<float>(triangle.min.x / w)), model.grid_origin_x);
        const int32_t x_hi = std::min(above_with_tolerance(static_cast<float>(triangle.max.x / w)),
                                      model.grid_origin_x + gw - 1);
        const TriangleFrame frame = triangle_frame(model, candidate.index);
        // A grid point's height lies on the triangle's plane, where its distance to the triangle is at
        // least how far it lies beyond any edge line (edge_out over the edge's length). That bound rules
        // out most points of the triangle's box before the exact distance; it holds for a unit normal
        // square to the edges with the corners counter-clockwise about it, as the mesh builds them.
        const Vector3d& n = frame.normal;
        bool bounded = std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0) <= 1e-9 &&
                       frame.edge_out[0].x * frame.edge[1].x + frame.edge_out[0].y * frame.edge[1].y +
                               frame.edge_out[0].z * frame.edge[1].z <
                           0.0;
        double inverse_length[3];
        for (int k = 0; k < 3; ++k) {
            const Vector3d& e = frame.edge[k];
            const double length = std::sqrt(frame.edge_length_squared[k]);
            if (!(length > 0.0) || std::fabs(e.x * n.x + e.y * n.y + e.z * n.z) > 1e-9 * length)
                bounded = false;
            inverse_length[k] = length > 0.0 ? 1.0 / length : 0.0;
        }
        for (int32_t y = y_lo; y <= y_hi; ++y) {
            for (int32_t x = x_lo; x <= x_hi; ++x) {
                const Vector3d ground(x * w, y * w, 0.0);
                const double z = frame.normal.dot(frame.corner[0] - ground) / frame.normal.z;
                if (bounded) {
                    double beyond = 0.0;
                    for (int k = 0; k < 3; ++k) {
                        const Vector3d& a = frame.corner[k];
                        const Vector3d& o = frame.edge_out[k];
                        beyond = std::max(
                            beyond, ((ground.x - a.x) * o.x + (ground.y - a.y) * o.y + (z - a.z) * o.z) *
                                        inverse_length[k]);
                    }
                    if (beyond > 0.01 + 1e-6) continue;
                }
                if (!(std::fabs(signed_distance_to_triangle(frame, Vector3d(ground.x, ground.y, z))) < 0.01))
                    continue;
                float& cell = grid[static_cast<size_t>(x - model.grid_origin_x) +
                                   static_cast<size_t>(y - model.grid_origin_y) * static_cast<size_t>(gw)];
                cell = std::max(cell, static_cast<float>(z));
            }
        }
    }
}

// The highest overhanging (or first-layer) surface over every grid point. The rows are shared out in
// bands: each band's cells see the triangles in mesh order whatever thread fills it, so the heights (and
// which of two equal heights, 0 or -0, is kept) do not depend on the thread count.
void build_overhang_grid(const ModelGeometry& model, std::vector<float>& grid, float t, int threads) {
    const int32_t gw = model.grid_width;
    const int32_t gh = model.grid_height;
    grid.assign(static_cast<size_t>(gw) * static_cast<size_t>(gh), -1e10f);
    const std::vector<OverhangTriangle> triangles = overhang_triangles(model, t, threads);
    const int32_t bands = std::clamp(gh / kLeastOverhangRows, 1, 2 * std::max(threads, 1));
    run_tasks(threads, bands, [&](int band) {
        const int32_t begin = static_cast<int32_t>(static_cast<int64_t>(gh) * band / bands);
        const int32_t end = static_cast<int32_t>(static_cast<int64_t>(gh) * (band + 1) / bands);
        overhang_rows(model, triangles, grid, model.grid_origin_y + begin, model.grid_origin_y + end - 1);
    });
}

}  // namespace

void build_prepared_surfaces(ModelGeometry& model, const PreparedSurfaces& surfaces,
                             std::vector<float>& overhang_height_grid, int threads) {
    if (!surfaces.pending) return;
    if (surfaces.overhang_heights)
        build_overhang_grid(model, overhang_height_grid, surfaces.layer_thickness_mm, threads);
    else
        overhang_height_grid.clear();
    build_prime_walls(model, surfaces.prime_wall_distance_mm, surfaces.prime_wall_spacing_mm, threads);
}

int32_t bottom_brim_loops(const SliceSettings& settings) {
    if (!(settings.brim_mm > 0.0f)) return 0;
    // A brim too wide for any grid saturates here; the grid check refuses it afterwards.
    return saturating_int32(std::max(settings.brim_mm / settings.extrusion_width, 1.0f) + 0.5f);
}

int32_t brim_reach_widths(const SliceSettings& settings) {
    if (!(settings.brim_mm > 0.0f)) return 0;
    return saturating_int32(static_cast<float>(bottom_brim_loops(settings)) +
                            settings.brim_gap_mm / settings.extrusion_width);
}

int32_t prime_wall_distance_widths(int32_t brim_reach, float inflate_raft_mm, float inflate_support_mm,
                                   float width_mm) {
    return brim_reach + saturating_int32((inflate_raft_mm + inflate_support_mm) * (1.0f / width_mm) + 1.0f);
}

int32_t oversampling_for(float width_mm, float resolution_mm) {
    if (!(width_mm < 50.0f * resolution_mm)) return 50;
    return std::max(1, saturating_int32(width_mm / resolution_mm + 0.5f));
}

std::string layer_thickness_alert(const std::set<float>& boundaries, float t, float t_max) {
    double count = 0.0;
    float sum = 0.0f, lowest = 1e20f, highest = -1e20f, squares = 0.0f;
    for (auto it = boundaries.begin(); it != boundaries.end() && std::next(it) != boundaries.end(); ++it) {
        const float b0 = *it;
        if (!(b0 > 1e-5f)) continue;
        const float thickness = *std::next(it) - b0;
        count += 1.0;
        sum += thickness;
        lowest = std::min(lowest, thickness);
        highest = std::max(highest, thickness);
        squares += thickness * thickness;
    }
    if (!(0.75f * t > lowest || highest > 1.25f * std::max(t, t_max))) return {};
    const float n = static_cast<float>(count);
    const float spread = std::sqrt(std::max(0.0f, n * squares - sum * sum)) / n;
    return "Possible layer thickness problem:\nmin: " + fixed6(lowest) + "\navg: " + fixed6(sum / n) +
           "\nmax: " + fixed6(highest) + "\nstd: " + fixed6(spread);
}

namespace {

// A length the model cannot tell apart from any larger one: NaN counts as 0, the magnitude at most `most`.
float within_reach(float v, double most) {
    if (v != v) return 0.0f;
    const float limit = static_cast<float>(std::min(most, 1e30));
    return std::clamp(v, -limit, limit);
}

std::string number_text(double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string grid_refusal(double fine_cells, double coarse_cells, bool memory) {
    std::string text = "Cannot slice with these settings: the slicing grid of one layer would need " +
                       number_text(fine_cells) + " fine cells (" + number_text(coarse_cells) +
                       " cells one extrusion width wide), ";
    text += memory ? "more than this machine's memory holds."
                   : "more than slicing can hold (" + number_text(kMostFineCellsPerLayer) + " fine, " +
                         number_text(kMostCoarseCellsPerLayer) + ").";
    text +=
        "\nUse a wider extrusion width, a coarser oversample resolution, or a smaller brim, support or "
        "raft inflation.";
    return text;
}

// Why nothing of the model can be cut with cell size w and layer thickness t (before any layer is planned);
// empty when it can.
std::string refusal_before_plan(const ModelGeometry& model, float t, float w, double diagonal_mm) {
    if (model.triangles.empty()) return "Cannot slice: the model has no triangles.";
    if (!(t > 0.0f) || !std::isfinite(t))
        return "Cannot slice with a layer thickness of " + number_text(t) +
               " mm: the layer thickness must be above 0.";
    if (!(w > 0.0f) || !std::isfinite(w))
        return "Cannot slice with an extrusion width of " + number_text(w) +
               " mm: the extrusion width must be above 0.";
    // The whole model would lie within one cell; nothing of it could be traced.
    if (static_cast<double>(w) > diagonal_mm)
        return "Cannot slice with an extrusion width of " + number_text(w) +
               " mm: it is wider than the whole model (" + number_text(diagonal_mm) + " mm across).";
    const double span_cells =
        std::max(model.bounds_max.x - model.bounds_min.x, model.bounds_max.y - model.bounds_min.y) / w;
    if (!(span_cells < kMostGridSide)) {
        const double os2 = static_cast<double>(model.oversampling) * model.oversampling;
        return grid_refusal(span_cells * span_cells * os2, span_cells * span_cells, false);
    }
    return {};
}

// Chooses the grid (origin, size, margin of `margin` cells) after checking, in double precision and before
// anything is allocated, that it fits; the refusal when it does not, else empty.
std::string choose_grid(ModelGeometry& model, double margin) {
    const double w = model.extrusion_width;
    const double far = model.far_distance;
    const double side_x = (model.bounds_max.x - model.bounds_min.x + 2.0 * far) / w + 2.0 * margin + 3.0;
    const double side_y = (model.bounds_max.y - model.bounds_min.y + 2.0 * far) / w + 2.0 * margin + 3.0;
    const double os2 = static_cast<double>(model.oversampling) * model.oversampling;
    if (!(side_x < kMostGridSide && side_y < kMostGridSide) ||
        !(side_x * side_y * os2 <= static_cast<double>(kMostFineCellsPerLayer)) ||
        !(side_x * side_y <= static_cast<double>(kMostCoarseCellsPerLayer)))
        return grid_refusal(side_x * side_y * os2, side_x * side_y, false);

    const int32_t m = static_cast<int32_t>(margin);
    model.grid_origin_x = below_with_tolerance(static_cast<float>((model.bounds_min.x - far) / w)) - m;
    model.grid_origin_y = below_with_tolerance(static_cast<float>((model.bounds_min.y - far) / w)) - m;
    model.grid_width = above_with_tolerance(static_cast<float>((model.bounds_max.x + far) / w)) + m -
                       model.grid_origin_x + 1;
    model.grid_height = above_with_tolerance(static_cast<float>((model.bounds_max.y + far) / w)) + m -
                        model.grid_origin_y + 1;
    const int64_t coarse_cells = int64_t{model.grid_width} * model.grid_height;
    const int64_t fine_cells = coarse_cells * model.oversampling * model.oversampling;
    if (fine_cells > kMostFineCellsPerLayer || coarse_cells > kMostCoarseCellsPerLayer)
        return grid_refusal(static_cast<double>(fine_cells), static_cast<double>(coarse_cells), false);
    const double memory = static_cast<double>(total_physical_ram());
    if (memory > 0.0 && static_cast<double>(fine_cells) * kBytesPerFineCell +
                                static_cast<double>(coarse_cells) * kBytesPerCoarseCell >
                            memory)
        return grid_refusal(static_cast<double>(fine_cells), static_cast<double>(coarse_cells), true);
    return {};
}

// The gaps, inflations and inset brought within the grid (lengths beyond it cannot be told apart from
// longer ones), and the distance band and near distance of the cut that follow from them.
void fit_lengths_to_grid(ModelGeometry& model, const SliceSettings& settings) {
    const float t = settings.layer_thickness_mm;
    const float w = model.extrusion_width;
    const double grid_mm = static_cast<double>(model.grid_width + model.grid_height) * static_cast<double>(w);
    model.model_support_gap_mm = within_reach(model.model_support_gap_mm, grid_mm);
    model.model_interface_gap_mm = within_reach(model.model_interface_gap_mm, grid_mm);
    model.brim_gap_mm = within_reach(model.brim_gap_mm, grid_mm);
    // Inflation is at least 0 (the snapshot makes it so for every profile).
    model.inflate_raft_mm = std::max(0.0f, within_reach(model.inflate_raft_mm, grid_mm));
    model.inflate_support_mm = std::max(0.0f, within_reach(model.inflate_support_mm, grid_mm));
    model.surface_inset_mm = within_reach(std::min(t, w) * 0.1f + settings.inset_surface_xy_mm, grid_mm);
    const float loops =
        within_reach(settings.num_ISOs, static_cast<double>(model.grid_width + model.grid_height));
    model.distance_band = (2.0f + loops +
                           (std::fabs(model.surface_inset_mm) +
                            std::max(model.model_interface_gap_mm, model.model_support_gap_mm)) *
                               (1.0f / w)) *
                          static_cast<float>(model.oversampling);
    model.near_distance = 1.6f * w / static_cast<float>(model.oversampling);
}

// Everything preparation does under the model lock; the refusal, or empty when the model is prepared.
std::string prepare_locked(ModelGeometry& model, int32_t& grid_width, const SliceSettings& settings,
                           const std::set<float>& joint_plan, SliceScope scope, int threads,
                           PreparedSurfaces& surfaces, std::string& alert) {
    const float t = settings.layer_thickness_mm;
    copy_settings(model, settings);
    const float w = model.extrusion_width;
    // The farthest apart two points of the model lie: a wall (skin) thicker than this puts every cell of
    // the model in the solid band, as an endless one would.
    const double diagonal_mm = (model.bounds_max - model.bounds_min).length();
    model.wall_thickness = within_reach(model.wall_thickness, diagonal_mm);
    model.far_distance = (1.415f * w + std::max(0.0f, model.wall_thickness) + t) * 1.05f;
    release_container(model.coarse_distance_layers);
    release_container(model.distance_layers);
    release_container(model.support_layers);
    release_container(model.region_layers);
    release_container(model.owner_layers);
    release_container(model.layer_key_bytes);
    release_container(model.support_share_layers);
    model.z_tolerance = 0.01f * t;
    model.oversampling = oversampling_for(w, settings.oversample_res_mm);

    std::string refusal = refusal_before_plan(model, t, w, diagonal_mm);
    if (!refusal.empty()) return refusal;
    if (scope == SliceScope::raft_only) {
        model.layer_centres.clear();
        model.layer_boundaries.clear();
    } else {
        plan_layers(model, settings, joint_plan);
    }
    if (model.layer_centres.empty() && scope == SliceScope::model_layers) {
        const double height_mm = model.bounds_max.z;
        if (height_mm / static_cast<double>(t) > 1e7)
            return "Cannot slice with a layer thickness of " + number_text(t) +
                   " mm: the model would need more than ten million layers.";
        return "Cannot slice with a layer thickness of " + number_text(t) + " mm: the model (" +
               number_text(height_mm) + " mm high) holds no layer of that thickness.";
    }
    alert = layer_thickness_alert(model.layer_boundaries, t, settings.max_layer_thickness_mm);
    count_brim_loops(model, settings);
    // The counts saturate and the margin is summed in double, so that a huge brim or inflation is refused
    // by the size check rather than overflowing.
    const int32_t brim_reach = brim_reach_widths(settings);
    const double margin =
        static_cast<double>(brim_reach) + model.oversampling + 2 +
        static_cast<double>(saturating_int32(
            std::max(model.inflate_support_mm, model.inflate_raft_mm) * (1.0f / w) + 0.99f)) +
        (settings.raft_sees_prime_paths ? 7 : 0);
    refusal = choose_grid(model, margin);
    if (!refusal.empty()) return refusal;

    fit_lengths_to_grid(model, settings);

    build_triangle_bands(model, t, threads);
    // (The cut passes over whole groups of near triangles far from the layer.)
    build_triangle_clusters(model, model.triangle_clusters, threads);
    grid_width = model.grid_width;
    const int32_t d =
        prime_wall_distance_widths(brim_reach, model.inflate_raft_mm, model.inflate_support_mm, w);
    surfaces.pending = true;
    surfaces.layer_thickness_mm = t;
    surfaces.prime_wall_distance_mm = static_cast<float>(d) * w;
    surfaces.prime_wall_spacing_mm = 1.5f * w;
    return {};
}

}  // namespace

SlicePreparation prepare_slicing(ModelGeometry& model, std::vector<float>& overhang_height_grid,
                                 int32_t& grid_width, const SliceSettings& settings,
                                 const std::set<float>& joint_plan, SliceScope scope, int threads,
                                 PreparedSurfaces* surfaces_left) {
    SlicePreparation result;
    std::string alert;
    {
        MutexLock lock(model_mutex);
        PreparedSurfaces surfaces;
        result.refusal =
            prepare_locked(model, grid_width, settings, joint_plan, scope, threads, surfaces, alert);
        if (surfaces_left)
            *surfaces_left = surfaces;
        else
            build_prepared_surfaces(model, surfaces, overhang_height_grid, threads);
        result.oversampling = model.oversampling;
        result.refused = !result.refusal.empty();
        if (result.refused) {
            // Nothing can be cut: no layers, no bands, no grid.
            model.layer_centres.clear();
            model.layer_boundaries.clear();
            model.brim_loops_by_layer.clear();
            model.triangle_bands.clear();
            model.triangle_clusters.clear();
            model.grid_width = model.grid_height = 0;
            overhang_height_grid.clear();
            grid_width = 0;
            alert.clear();
        }
    }
    // A modal message runs the event loop, which may reach code that takes the model lock.
    if (result.refused) show_alert(result.refusal);
    if (!alert.empty()) show_alert(alert);
    return result;
}
