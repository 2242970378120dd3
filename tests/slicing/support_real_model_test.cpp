// Support on a real part: the bridge test piece (ten decks, each a 1 mm slab whose flat underside spans
// air, rising in a spiral from 1 mm to 19 mm) is sliced with support on through the slicing pipeline
// (its grids kept): every layer cut, the support map and the raft built, every layer planned. The
// results are checked against the mesh itself: a vertical ray from each coarse lattice point finds the
// surface right above every layer, which says whether that layer needs support there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "printjob/model_entry.h"
#include "slicing/layer_planner.h"
#include "slicing/raft_layers.h"
#include "slicing/slicing_test_models.h"
#include "slicing/support_map.h"
#include "support/slice_fixture.h"

namespace {

constexpr float kSupportAngleDeg = 50.0f;
constexpr int kSureRadiusCells = 1;  // a lattice point is judged only when its neighbours agree this far out

// Coarse enough that every layer of the part is cut and planned quickly in the sanitizer build: 0.5 mm
// layers (the decks' faces lie at whole millimetres, a quarter layer from every layer centre), 0.8 mm
// cells, two fine cells per cell. The part stands on a three-layer raft with pillars and two interface
// layers; support gaps differ so that each pass is held to its own.
SliceSettings support_settings() {
    SliceSettings s = quick_slice_settings();
    s.layer_thickness_mm = 0.5f;
    s.extrusion_width = 0.8f;
    s.oversample_res_mm = 0.4f;
    s.num_ISOs = 1.0f;
    s.wall_thickness = 0.8f;
    s.infill_style = 0;
    s.support_style = SupportLevel::Fine;
    s.support_angle = kSupportAngleDeg;
    s.inflate_support_mm = 0.0f;
    s.model_support_gap_mm = 1.0f;
    s.model_interface_gap_mm = 0.5f;
    s.support_sheathe_off_main_both_int = 2;  // sheaths round the body and the interface
    s.stacked_infill_layers = 1;
    s.use_lower_interface = false;
    s.interface_band_mm = 1.0f;
    s.interface_angle_deg = 30.0f;
    s.interface_stride_mm = 1.0f;
    s.skip_N_support_layers = 0;
    s.raft_style = 3;
    s.raft_extra_interface_layers = 2;
    s.raft_extra_interface_bond = 0;
    s.inflate_raft_mm = 2.0f;
    s.raft_lo_stride_mm = 2.4f;
    s.raft_hi_stride_mm = 1.6f;
    return s;
}

SupportMapSettings map_settings(const SliceSettings& s, uint8_t skip_layers) {
    SupportMapSettings m;
    m.skip_n_support_layers = skip_layers;
    m.interface_period =
        support_interface_period(s.interface_band_mm, s.layer_thickness_mm, s.stacked_infill_layers);
    m.infill_style = s.infill_style;
    m.support_style = s.support_style;
    m.support_z_max_mm = s.support_Z_max_mm;
    m.use_lower_interface = s.use_lower_interface;
    return m;
}

double distance_to_segment(const SectionSegment& s, double x, double y) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double length2 = dx * dx + dy * dy;
    const double t =
        length2 > 0.0 ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

// One place where the vertical line through a lattice point passes the mesh surface.
struct Crossing {
    double z_mm;
    bool steep_underside;  // a face turned down more than the support angle from vertical
};

// What the mesh puts right above a layer at one lattice point: the height of the steep underside that
// the point looks up to through air, or kNoSupport (inside the part, under open sky, or under a face that
// needs no support).
constexpr double kNoSupport = -1.0;

struct SurfaceColumns {
    int width = 0, height = 0;
    std::vector<std::vector<Crossing>> cells;

    explicit SurfaceColumns(const ModelGeometry& model) : width(model.grid_width), height(model.grid_height) {
        cells.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        const double w = model.extrusion_width;
        const double steep = -std::sin(kSupportAngleDeg * M_PI / 180.0);
        for (const MeshTriangle& record : model.triangles) {
            const BoxedTriangle triangle = model.boxed(record);
            const Vector3d& a = model.vertices[triangle.v[0]].position;
            const Vector3d& b = model.vertices[triangle.v[1]].position;
            const Vector3d& c = model.vertices[triangle.v[2]].position;
            const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
            if (std::fabs(det) < 1e-12) continue;  // vertical faces are never crossed by a vertical line
            const int x0 =
                std::max(0, static_cast<int>(std::floor(triangle.min.x / w)) - model.grid_origin_x);
            const int x1 =
                std::min(width - 1, static_cast<int>(std::ceil(triangle.max.x / w)) - model.grid_origin_x);
            const int y0 =
                std::max(0, static_cast<int>(std::floor(triangle.min.y / w)) - model.grid_origin_y);
            const int y1 =
                std::min(height - 1, static_cast<int>(std::ceil(triangle.max.y / w)) - model.grid_origin_y);
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const double px = (x + model.grid_origin_x) * w, py = (y + model.grid_origin_y) * w;
                    const double u = ((px - a.x) * (c.y - a.y) - (c.x - a.x) * (py - a.y)) / det;
                    const double v = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / det;
                    if (u < 0.0 || v < 0.0 || u + v > 1.0) continue;
                    const double z = a.z + u * (b.z - a.z) + v * (c.z - a.z);
                    cell(x, y).push_back({z, triangle.normal.z < steep});
                }
            }
        }
        for (auto& crossings : cells)
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& p, const Crossing& q) { return p.z_mm < q.z_mm; });
    }

    std::vector<Crossing>& cell(int x, int y) { return cells[static_cast<size_t>(x + y * width)]; }

    // The height of the steep underside right above (x, y, z), or kNoSupport.
    double overhang_above(int x, int y, double z_mm) const {
        for (const Crossing& crossing : cells[static_cast<size_t>(x + y * width)]) {
            if (crossing.z_mm <= z_mm) continue;
            return crossing.steep_underside ? crossing.z_mm : kNoSupport;
        }
        return kNoSupport;
    }

    // overhang_above when every lattice point within `radius` cells agrees on it (the point lies clear
    // of every edge), else NaN.
    double sure_overhang_above(int x, int y, double z_mm, int radius) const {
        const double here = overhang_above(x, y, z_mm);
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) return NAN;
                if (std::fabs(overhang_above(nx, ny, z_mm) - here) > 1e-6) return NAN;
            }
        }
        return here;
    }
};

// True when a cell within `radius` cells of (x, y) holds support (a positive state).
bool support_within(const std::vector<int16_t>& states, int width, int height, int x, int y, int radius) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            if (states[static_cast<size_t>(nx + ny * width)] > 0) return true;
        }
    }
    return false;
}

// Point in the mesh's stored frame of lattice point (x, y).
void lattice_point(const ModelGeometry& model, int x, int y, double& px, double& py) {
    px = (x + model.grid_origin_x) * static_cast<double>(model.extrusion_width);
    py = (y + model.grid_origin_y) * static_cast<double>(model.extrusion_width);
}

// Segments bucketed by 1 mm bands of y, for quick nearness and inside tests against one outline.
class SegmentBands {
  public:
    explicit SegmentBands(std::vector<SectionSegment> segments) : segments_(std::move(segments)) {
        for (size_t i = 0; i < segments_.size(); ++i) {
            const SectionSegment& s = segments_[i];
            for (int band = band_of(std::min(s.y0, s.y1)); band <= band_of(std::max(s.y0, s.y1)); ++band)
                bands_[band].push_back(i);
        }
    }

    // Distance from (x, y) to the nearest segment, or `limit` when none is nearer.
    double distance(double x, double y, double limit) const {
        double best = limit;
        for (int band = band_of(y - limit); band <= band_of(y + limit); ++band) {
            const auto found = bands_.find(band);
            if (found == bands_.end()) continue;
            for (size_t i : found->second) best = std::min(best, distance_to_segment(segments_[i], x, y));
        }
        return best;
    }

    // Even-odd test of (x, y) against the segments taken as a closed outline.
    bool inside(double x, double y) const {
        const auto found = bands_.find(band_of(y));
        if (found == bands_.end()) return false;
        bool in = false;
        for (size_t i : found->second) {
            const SectionSegment& s = segments_[i];
            if ((s.y0 > y) == (s.y1 > y)) continue;
            if (s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0) > x) in = !in;
        }
        return in;
    }

  private:
    static int band_of(double y) { return static_cast<int>(std::floor(y)); }
    std::vector<SectionSegment> segments_;
    std::map<int, std::vector<size_t>> bands_;
};

// Every segment of the paths of `type` (one-point paths as a zero-length segment).
std::vector<SectionSegment> path_segments(const PathList& paths, int32_t type) {
    std::vector<SectionSegment> segments;
    for (const ToolPath& path : paths) {
        if (path.type != type) continue;
        if (path.point_count() == 1)
            segments.push_back({path.points[0], path.points[1], path.points[0], path.points[1]});
        for (size_t k = 0; k + 1 < path.point_count(); ++k)
            segments.push_back(
                {path.points[2 * k], path.points[2 * k + 1], path.points[2 * k + 2], path.points[2 * k + 3]});
    }
    return segments;
}

bool is_support(const ToolPath& path) {
    return path.owner_key == -1 &&
           (path.type == PathType::Support || path.type == PathType::SupportInterface);
}

// Calls visit(x, y) at every point of the path's segments, no more than `step` apart.
template <typename Visit>
void walk_path(const ToolPath& path, double step, Visit visit) {
    for (size_t k = 0; k < path.point_count(); ++k) {
        const double x = path.points[2 * k], y = path.points[2 * k + 1];
        visit(x, y);
        if (k + 1 == path.point_count()) break;
        const double dx = path.points[2 * k + 2] - x, dy = path.points[2 * k + 3] - y;
        const int pieces = static_cast<int>(std::ceil(std::hypot(dx, dy) / step));
        for (int i = 1; i < pieces; ++i) visit(x + dx * i / pieces, y + dy * i / pieces);
    }
}

// Share of the length of the paths' segments that runs within 5 degrees of `angle_deg` (either way).
double share_along(const PathList& paths, double angle_deg) {
    double along = 0.0, total = 0.0;
    for (const ToolPath& path : paths) {
        for (size_t k = 0; k + 1 < path.point_count(); ++k) {
            const double dx = path.points[2 * k + 2] - path.points[2 * k],
                         dy = path.points[2 * k + 3] - path.points[2 * k + 1];
            const double length = std::hypot(dx, dy);
            double off = std::fmod(std::fabs(std::atan2(dy, dx) * 180.0 / M_PI - angle_deg), 180.0);
            off = std::min(off, 180.0 - off);
            total += length;
            if (off <= 5.0) along += length;
        }
    }
    return total > 0.0 ? along / total : 0.0;
}

// The part sliced once for the whole suite through the slicing pipeline, its grids kept.
struct SlicedBridge {
    SliceSettings settings = support_settings();
    SlicedModel sliced;
    ModelGeometry& model = sliced.model();
    std::vector<float> centres;
    const std::vector<float>& footprint = sliced.report.raft_footprint;
    std::vector<PathList> layers;    // planned paths per layer, in the mesh's stored frame
    std::map<float, PathList> raft;  // raft layers by key, in the stored frame
    bool ok = false;

    LayerPlanArguments arguments(size_t index) const {
        LayerPlanArguments a;
        a.z_mm = centres[index];
        a.thickness_mm = settings.layer_thickness_mm;
        a.loops = static_cast<int>(settings.num_ISOs);
        a.infill = settings.infill_style;
        a.parity = index % 2 == 1;
        a.support_style = settings.support_style;
        a.interface_angle_deg = settings.interface_angle_deg;
        a.interface_stride_mm = settings.interface_stride_mm;
        a.index = static_cast<int>(index);
        a.solid_interface = settings.solid_interface;
        return a;
    }

    SlicedBridge() {
        if (!sliced.slice("BridgeTest.stl", settings, fixture_job_options(true))) return;
        centres.assign(model.layer_centres.begin(), model.layer_centres.end());
        for (const float centre : centres) {
            const auto top = model.layer_boundaries.upper_bound(centre);
            const auto layer = sliced.layers().find(centre + (*top - centre));  // the layer's top
            layers.push_back(layer == sliced.layers().end() ? PathList{} : layer->second);
            to_stored_frame(model, layers.back());
        }
        for (const auto& [key, paths] : sliced.layers()) {
            if (!is_raft_key(key)) continue;
            raft[key] = paths;
            to_stored_frame(model, raft[key]);
        }
        ok = model.support_layers.size() == centres.size();
    }

    std::vector<int16_t> states(size_t layer) const {
        std::vector<int16_t> cells;
        model.support_layers.at(centres[layer]).unpack_grid(cells);
        return cells;
    }

    // Index of the highest layer whose centre lies below z_mm (the first layer under a surface at z_mm).
    int layer_under(double z_mm) const {
        int index = -1;
        for (size_t i = 0; i < centres.size() && centres[i] < z_mm; ++i) index = static_cast<int>(i);
        return index;
    }
};

class SupportOnBridges : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bridge = new SlicedBridge;
        if (bridge->ok) columns = new SurfaceColumns(bridge->model);
    }
    static void TearDownTestSuite() {
        delete columns;
        delete bridge;
        columns = nullptr;
        bridge = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(bridge->ok); }

    // Calls check(layer, x, y, surface_z_mm) for every lattice point of every layer whose verdict is sure;
    // surface_z_mm is kNoSupport where the layer needs no support.
    template <typename Check>
    static void for_sure_points(Check check) {
        const ModelGeometry& model = bridge->model;
        for (size_t layer = 0; layer < bridge->centres.size(); ++layer) {
            for (int y = 0; y < model.grid_height; ++y) {
                for (int x = 0; x < model.grid_width; ++x) {
                    const double surface =
                        columns->sure_overhang_above(x, y, bridge->centres[layer], kSureRadiusCells);
                    if (!std::isnan(surface)) check(layer, x, y, surface);
                }
            }
        }
    }

    static SlicedBridge* bridge;
    static SurfaceColumns* columns;
};
SlicedBridge* SupportOnBridges::bridge = nullptr;
SurfaceColumns* SupportOnBridges::columns = nullptr;

TEST_F(SupportOnBridges, SupportStandsUnderEveryOverhangAndNowhereElse) {
    std::vector<std::vector<int16_t>> states(bridge->centres.size());
    for (size_t i = 0; i < states.size(); ++i) states[i] = bridge->states(i);
    std::map<long, int> supported_under;  // deck underside (0.001 mm) -> sure points supported right below
    int needless = 0, judged_air = 0;
    for_sure_points([&](size_t layer, int x, int y, double surface) {
        const int16_t state = states[layer][static_cast<size_t>(x + y * bridge->model.grid_width)];
        if (surface == kNoSupport) {
            ++judged_air;
            EXPECT_LE(state, 0) << "support without overhang, layer " << layer << " cell " << x << ", " << y;
            needless += state > 0;
            return;
        }
        EXPECT_GT(state, 0) << "no support under the overhang at " << surface << " mm, layer " << layer
                            << " cell " << x << ", " << y;
        if (state > 0 && static_cast<int>(layer) == bridge->layer_under(surface))
            ++supported_under[std::lround(surface * 1000.0)];
    });
    EXPECT_EQ(needless, 0);
    EXPECT_GT(judged_air, 0);
    // Each of the ten decks is supported from the layer right below it.
    for (int deck_mm = 1; deck_mm <= 19; deck_mm += 2)
        EXPECT_GE(supported_under[deck_mm * 1000L], 5) << "deck at " << deck_mm << " mm";
}

}  // namespace

namespace {

// The support window of the planner keeps every support line's centre (g + w/2) from the part in the
// field it grows from (level -0.5 cells of max(g - distance, ...)), with its sheath on that level and its
// fill half a cell inside. The field is the layer's distance sampled once per cell and interpolated
// between cells along a line, which can misjudge a distance by up to half a cell; so each point of a
// support path lies at least the pass's gap from the layer's section, and never inside it.
TEST_F(SupportOnBridges, SupportPathsKeepTheirGapFromThePart) {
    const ModelGeometry& model = bridge->model;
    const double w = model.extrusion_width;
    const double slack = 0.5 * w;
    int points[2] = {0, 0};
    for (size_t layer = 0; layer < bridge->layers.size(); ++layer) {
        const SegmentBands section(plane_section(model, bridge->centres[layer]));
        for (const ToolPath& path : bridge->layers[layer]) {
            if (!is_support(path)) continue;
            const bool body = path.type == PathType::Support;
            const double gap = body ? model.model_support_gap_mm : model.model_interface_gap_mm;
            const double wanted = gap + 0.5 * w - slack;
            walk_path(path, 0.5 * w, [&](double x, double y) {
                ++points[body];
                EXPECT_FALSE(section.inside(x, y)) << "layer " << layer << " at " << x << ", " << y;
                EXPECT_GE(section.distance(x, y, wanted + 1.0), wanted)
                    << "layer " << layer << (body ? " body" : " interface") << " at " << x << ", " << y;
            });
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(points[0], 100);
    EXPECT_GT(points[1], 100);
}

// Right under each overhang the layer is interface hatch; below the interface band the support body.
TEST_F(SupportOnBridges, InterfaceLiesRightUnderTheSurfacesAndTheBodyBelow) {
    const ModelGeometry& model = bridge->model;
    const double w = model.extrusion_width;
    const int period = map_settings(bridge->settings, 0).interface_period;
    std::vector<SegmentBands> interface, body;
    for (const PathList& paths : bridge->layers) {
        interface.emplace_back(path_segments(paths, PathType::SupportInterface));
        body.emplace_back(path_segments(paths, PathType::Support));
    }
    // Hatch lines of the interface lie a stride apart, the body's wave lines (2b - 2) cells apart.
    const double interface_reach = 0.5 * bridge->settings.interface_stride_mm + w;
    int spacing = 0;
    support_level_name(bridge->settings.support_style, nullptr, &spacing);
    const double body_reach = (spacing - 1) * w + w;
    int top_points = 0, body_points = 0;
    for_sure_points([&](size_t layer, int x, int y, double surface) {
        if (surface == kNoSupport) return;
        const int depth = bridge->layer_under(surface) - static_cast<int>(layer);
        double px = 0.0, py = 0.0;
        lattice_point(model, x, y, px, py);
        if (depth == 0) {
            ++top_points;
            EXPECT_LE(interface[layer].distance(px, py, interface_reach + 1.0), interface_reach)
                << "layer " << layer << " cell " << x << ", " << y;
            EXPECT_GE(body[layer].distance(px, py, w), 0.5 * w)
                << "layer " << layer << " cell " << x << ", " << y;
        } else if (depth > period) {
            ++body_points;
            EXPECT_LE(body[layer].distance(px, py, body_reach + 1.0), body_reach)
                << "layer " << layer << " cell " << x << ", " << y;
        }
    });
    EXPECT_GT(top_points, 100);
    EXPECT_GT(body_points, 100);
}

// With skip_N_support_layers = N the support under an overhang starts N layers lower, and directly as
// interface band: N layers of air stay between the surface and the top support layer.
TEST_F(SupportOnBridges, SkippedLayersLeaveAGapUnderTheSurfaces) {
    constexpr int kSkip = 2;
    ModelGeometry& model = bridge->model;
    const auto rebuild = [&](uint8_t skip_layers) {
        model.support_share_layers.clear();
        build_support_map(model, map_settings(bridge->settings, skip_layers));
    };
    rebuild(kSkip);
    std::vector<std::vector<int16_t>> states(bridge->centres.size());
    for (size_t i = 0; i < states.size(); ++i) states[i] = bridge->states(i);
    // The layers right under the deck at 15 mm and the first one with support, planned on the new map.
    const int under = bridge->layer_under(15.0);
    PathList gap_layer, first_support;
    plan_layer_paths(model, bridge->arguments(static_cast<size_t>(under)), gap_layer);
    plan_layer_paths(model, bridge->arguments(static_cast<size_t>(under - kSkip)), first_support);
    to_stored_frame(model, gap_layer);
    to_stored_frame(model, first_support);
    rebuild(0);

    const SegmentBands gap_paths(path_segments(gap_layer, PathType::SupportInterface));
    const SegmentBands first_paths(path_segments(first_support, PathType::SupportInterface));
    const double w = model.extrusion_width;
    int by_depth[kSkip + 2] = {};
    for_sure_points([&](size_t layer, int x, int y, double surface) {
        if (surface == kNoSupport) return;
        const int depth = bridge->layer_under(surface) - static_cast<int>(layer);
        const int16_t state = states[layer][static_cast<size_t>(x + y * model.grid_width)];
        ++by_depth[std::min(depth, kSkip + 1)];
        if (depth < kSkip)
            EXPECT_EQ(state, 0) << "depth " << depth << " layer " << layer << " cell " << x << ", " << y;
        else if (depth == kSkip)
            EXPECT_EQ(state, support_interface) << "layer " << layer << " cell " << x << ", " << y;
        else
            EXPECT_GT(state, 0) << "depth " << depth << " layer " << layer << " cell " << x << ", " << y;
        if (std::lround(surface) != 15) return;
        double px = 0.0, py = 0.0;
        lattice_point(model, x, y, px, py);
        if (static_cast<int>(layer) == under) {
            // A support cell within two cells (at a deck edge, whose own column is not sure) hatches its
            // interface across its region, which can pass over the point; only points clear of any support
            // in the gap layer are held to the gap here.
            if (!support_within(states[layer], model.grid_width, model.grid_height, x, y, 2)) {
                EXPECT_GE(gap_paths.distance(px, py, w), w)
                    << "cell " << x << ", " << y << " at " << px << ", " << py;
            }
        } else if (static_cast<int>(layer) == under - kSkip) {
            EXPECT_LE(first_paths.distance(px, py, 2.0 * w), 0.5 * bridge->settings.interface_stride_mm + w);
        }
    });
    for (int depth = 0; depth <= kSkip + 1; ++depth) EXPECT_GT(by_depth[depth], 50) << "depth " << depth;
}

// The raft under the part, planned by the pipeline after the support map: pillars (-3), two base layers
// of crossing lines (-2, -1) and two interface layers (-0.80, -0.81) over the footprint of the part's
// bottom layer and the support standing on the bed.
TEST_F(SupportOnBridges, RaftLayersCarryTheirTypesAndSortKeys) {
    const ModelGeometry& model = bridge->model;
    const SliceSettings& s = bridge->settings;
    const double w = model.extrusion_width;
    const std::vector<float>& footprint = bridge->footprint;
    ASSERT_EQ(footprint.size(),
              static_cast<size_t>(model.grid_width) * static_cast<size_t>(model.grid_height));

    // The footprint holds the bottom layer's part and the support standing on the bed.
    const std::vector<int16_t> bottom_states = bridge->states(0);
    std::vector<int32_t> bottom_regions;
    model.region_layers.begin()->second.unpack_grid(bottom_regions);
    int support_on_bed = 0;
    for (size_t i = 0; i < footprint.size(); ++i) {
        const bool covered = bottom_regions[i] != 0 || bottom_states[i] != 0;
        EXPECT_EQ(footprint[i] > 0.0f, covered) << "cell " << i;
        support_on_bed += bottom_regions[i] == 0 && bottom_states[i] > 0;
    }
    EXPECT_GT(support_on_bed, 100);

    std::map<float, PathList>& raft = bridge->raft;
    ASSERT_EQ(raft.size(), 3u + static_cast<size_t>(s.raft_extra_interface_layers));
    for (const auto& [key, paths] : raft) ASSERT_FALSE(paths.empty()) << "raft layer " << key;

    // Base lines and pillars carry the raft's sort key; the interface hatch keeps its own (0), so that
    // the top interface layer prints at the interface width.
    const auto expect_layer = [&](float key, int32_t type) {
        const float sort_key = key > -0.9f ? 0.0f : kRaftSortKey;
        for (const ToolPath& path : raft[key]) {
            EXPECT_EQ(path.type, type) << "raft layer " << key;
            EXPECT_EQ(path.owner_key, -1) << "raft layer " << key;
            EXPECT_EQ(path.sort_key, sort_key) << "raft layer " << key;
            if (type == PathType::Pillar)
                EXPECT_EQ(path.point_count(), 1u);
            else
                EXPECT_GE(path.point_count(), 2u) << "raft layer " << key;
        }
    };
    expect_layer(-3.0f, PathType::Pillar);
    expect_layer(-2.0f, PathType::Raft);
    expect_layer(-1.0f, PathType::Raft);
    expect_layer(-0.80f, PathType::SupportInterface);
    expect_layer(-0.81f, PathType::Raft);

    // The base layers cross: lines along the rows, then along the columns; the interface layers are
    // hatched at the interface angle and at right angles to it.
    EXPECT_GT(share_along(raft[-2.0f], 0.0), 0.6);
    EXPECT_GT(share_along(raft[-1.0f], 90.0), 0.6);
    EXPECT_GT(share_along(raft[-0.80f], s.interface_angle_deg), 0.6);
    EXPECT_GT(share_along(raft[-0.81f], s.interface_angle_deg + 90.0), 0.6);

    // Every layer of the raft covers the footprint: each footprint point lies within half a line spacing
    // (and a width) of the layer's paths, and no raft path strays beyond the footprint grown by the raft's
    // margin (the inflation plus a stride, and a cell of rounding either way).
    const int W = model.grid_width, H = model.grid_height;
    const int reach_cells =
        static_cast<int>(
            std::ceil((s.inflate_raft_mm + std::max(s.raft_lo_stride_mm, s.raft_hi_stride_mm)) / w)) +
        2;
    std::vector<uint8_t> grown(footprint.size(), 0);
    std::vector<std::pair<double, double>> footprint_points;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (!(footprint[static_cast<size_t>(x + y * W)] > 0.0f)) continue;
            double px = 0.0, py = 0.0;
            lattice_point(model, x, y, px, py);
            footprint_points.emplace_back(px, py);
            for (int dy = -reach_cells; dy <= reach_cells; ++dy)
                for (int dx = -reach_cells; dx <= reach_cells; ++dx)
                    if (dx * dx + dy * dy <= reach_cells * reach_cells && x + dx >= 0 && x + dx < W &&
                        y + dy >= 0 && y + dy < H)
                        grown[static_cast<size_t>(x + dx + (y + dy) * W)] = 1;
        }
    }
    const std::pair<float, double> spacing_mm[] = {
        {-2.0f, (2 * raft_line_spacing(s.raft_lo_stride_mm, s.extrusion_width) - 2) * w},
        {-1.0f, (2 * raft_line_spacing(s.raft_hi_stride_mm, s.extrusion_width) - 2) * w},
        {-0.80f, s.interface_stride_mm},
        {-0.81f, s.interface_stride_mm}};
    for (const auto& [key, spacing] : spacing_mm) {
        const SegmentBands lines(
            path_segments(raft[key], key == -0.80f ? PathType::SupportInterface : PathType::Raft));
        const double reach = 0.5 * spacing + w;
        for (auto [px, py] : footprint_points)
            ASSERT_LE(lines.distance(px, py, reach + 1.0), reach)
                << "raft layer " << key << " at " << px << ", " << py;
    }
    for (const auto& [key, paths] : raft)
        for (const ToolPath& path : paths)
            walk_path(path, w, [&](double x, double y) {
                const int cx = static_cast<int>(std::lround(x / w)) - model.grid_origin_x;
                const int cy = static_cast<int>(std::lround(y / w)) - model.grid_origin_y;
                ASSERT_TRUE(cx >= 0 && cy >= 0 && cx < W && cy < H && grown[static_cast<size_t>(cx + cy * W)])
                    << "raft layer " << key << " at " << x << ", " << y;
            });
}

}  // namespace
