// The bed arrangement, checked on real meshes: every copy is rasterised again from its own triangles at
// its whole-millimetre place and quarter turns, at 0.1 mm cells, without the packer's rasters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>

#include "bed_test_support.h"
#include "geometry/stl_file.h"
#include "profiles/profile_lists.h"
#include "view/bed_model.h"

namespace {

// One placed copy for the checks.
struct PlacedCopy {
    std::vector<float> triangles;  // on the bed
    bool fixed = false;            // placed from the command line (or a fixed pillar): may be overlapped
    bool model = true;             // a model list entry (not the prime pillar)
};

// The margin (mm) the arrangement keeps around every copy.
float margin_of(const BedModel& bed) {
    float m = std::max(bed.support_inflate, bed.brim_extent);
    if (bed.raft_style > 0) m = std::max(m, bed.raft_margin);
    if (bed.pillar_mode > 2) m += bed.pack_gap;
    return m;
}

// Every copy of every entry, and the pillar's, where the bed put them.
std::vector<PlacedCopy> placed_copies(BedModel& bed) {
    std::vector<PlacedCopy> copies;
    auto add = [&](ModelEntry& entry, const std::vector<float>& triangles, bool fixed, bool model) {
        EXPECT_EQ(entry.placements.size(), 3 * size_t(entry.copy_count)) << entry.label;
        for (size_t c = 0; c + 2 < entry.placements.size(); c += 3) {
            const int32_t turns = entry.placements[c + 2];
            EXPECT_TRUE(turns >= 0 && turns <= 3) << turns;
            copies.push_back(
                {placed_copy(triangles, entry.placements[c], entry.placements[c + 1], turns), fixed, model});
        }
    };
    for (const auto& entry : bed.entries()) {
        if (entry->copy_count == 0) {
            EXPECT_TRUE(entry->placements.empty());
            continue;
        }
        add(*entry, entry->display_triangles, entry->fixed_placement, true);
    }
    ModelEntry& pillar = bed.pillar_entry();
    if (bed.pillar_mode == 1 || bed.pillar_mode == 2) {
        std::vector<float> disc, normals, extra;
        pillar.geometry.build_display_arrays(disc, normals, extra);
        add(pillar, disc, bed.fixed_pillar_position.z > 0, false);
    } else {
        EXPECT_TRUE(pillar.placements.empty()) << "pillar mode " << bed.pillar_mode;
    }
    return copies;
}

// Cells of 0.1 mm over a box, each with the copy that covers it (-1 for none).
struct CellMap {
    long x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<int32_t> owner;

    explicit CellMap(const std::vector<PlacedCopy>& copies) {
        double lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
        for (const PlacedCopy& copy : copies) {
            for (size_t i = 0; i + 2 < copy.triangles.size(); i += 3) {
                lo_x = std::min<double>(lo_x, copy.triangles[i]),
                hi_x = std::max<double>(hi_x, copy.triangles[i]);
                lo_y = std::min<double>(lo_y, copy.triangles[i + 1]);
                hi_y = std::max<double>(hi_y, copy.triangles[i + 1]);
            }
        }
        x0 = long(std::floor(lo_x / kTestCellMm)) - 2, y0 = long(std::floor(lo_y / kTestCellMm)) - 2;
        w = long(std::ceil(hi_x / kTestCellMm)) + 2 - x0, h = long(std::ceil(hi_y / kTestCellMm)) + 2 - y0;
        owner.assign(size_t(w * h), -1);
    }
    int32_t& at(long ix, long iy) { return owner[size_t((iy - y0) * w + (ix - x0))]; }
    double centre_x(long ix) const { return (ix + 0.5) * kTestCellMm; }
    double centre_y(long iy) const { return (iy + 0.5) * kTestCellMm; }
};

// The checks of one layout: no packed copies share a cell (fixed ones may be overlapped), packed copies
// stay at least twice the margin apart less one packing cell, and a layout that fits has every copy, grown
// by the margin, on the bed. Returns the cell map for further checks.
CellMap check_layout(BedModel& bed, const std::vector<PlacedCopy>& copies) {
    CellMap cells(copies);
    int shared = 0;
    // Fixed copies first, so that a packed copy over one still owns its cells.
    for (bool fixed_pass : {true, false}) {
        for (size_t k = 0; k < copies.size(); ++k) {
            if (copies[k].fixed != fixed_pass) continue;
            rasterize_from_above(
                copies[k].triangles.data(), copies[k].triangles.size(), [&](long ix, long iy) {
                    int32_t& cell = cells.at(ix, iy);
                    if (cell >= 0 && cell != int32_t(k) && !copies[size_t(cell)].fixed && !copies[k].fixed)
                        ++shared;
                    cell = int32_t(k);
                });
        }
    }
    EXPECT_EQ(shared, 0) << "packed copies share cells";

    // The outline cells of the packed copies.
    struct Edge {
        long ix, iy;
        int32_t copy;
    };
    std::vector<Edge> edges;
    for (long iy = cells.y0 + 1; iy < cells.y0 + cells.h - 1; ++iy) {
        for (long ix = cells.x0 + 1; ix < cells.x0 + cells.w - 1; ++ix) {
            const int32_t k = cells.at(ix, iy);
            if (k < 0) continue;
            if (cells.at(ix + 1, iy) != k || cells.at(ix - 1, iy) != k || cells.at(ix, iy + 1) != k ||
                cells.at(ix, iy - 1) != k) {
                edges.push_back({ix, iy, k});
            }
        }
    }

    const double margin = margin_of(bed);
    const double least_gap = 2 * margin - bed.pack_cell_mm();
    if (least_gap > 0) {
        // Buckets of the least gap's size: a closer cell of another copy lies in a neighbouring bucket.
        const long bucket = std::max(1L, long(std::ceil(least_gap / kTestCellMm)));
        std::unordered_map<int64_t, std::vector<size_t>> buckets;
        auto key = [](long bx, long by) { return (int64_t(bx) << 32) ^ int64_t(uint32_t(by)); };
        for (size_t i = 0; i < edges.size(); ++i) {
            if (copies[size_t(edges[i].copy)].fixed) continue;
            buckets[key(edges[i].ix / bucket, edges[i].iy / bucket)].push_back(i);
        }
        double closest = 1e300;
        const double limit = least_gap / kTestCellMm;
        for (const Edge& e : edges) {
            if (copies[size_t(e.copy)].fixed) continue;
            for (long by = e.iy / bucket - 1; by <= e.iy / bucket + 1; ++by) {
                for (long bx = e.ix / bucket - 1; bx <= e.ix / bucket + 1; ++bx) {
                    auto found = buckets.find(key(bx, by));
                    if (found == buckets.end()) continue;
                    for (size_t j : found->second) {
                        const Edge& other = edges[j];
                        if (other.copy == e.copy) continue;
                        const double dx = double(other.ix - e.ix), dy = double(other.iy - e.iy);
                        if (dx * dx + dy * dy < limit * limit)
                            closest = std::min(closest, std::hypot(dx, dy) * kTestCellMm);
                    }
                }
            }
        }
        EXPECT_EQ(closest, 1e300) << "packed copies " << closest << " mm apart, margin " << margin << " mm";
    }

    if (bed.layout_fits) {
        // Every copy grown by the margin lies on the bed: inside the rectangle shrunk by the margin, or for a
        // round bed, no outline cell beyond the ellipse's support in any direction less the margin.
        const double a = bed.bed_x / 2, b = bed.bed_y / 2;
        int off_bed = 0;
        if (!bed.round_bed) {
            for (const Edge& e : edges) {
                if (std::fabs(cells.centre_x(e.ix)) > a - margin + 1e-3 ||
                    std::fabs(cells.centre_y(e.iy)) > b - margin + 1e-3) {
                    ++off_bed;
                }
            }
        } else {
            for (int step = 0; step < 720; ++step) {
                const double angle = step * M_PI / 360, nx = std::cos(angle), ny = std::sin(angle);
                const double support = std::sqrt(a * a * nx * nx + b * b * ny * ny);
                for (const Edge& e : edges)
                    if (cells.centre_x(e.ix) * nx + cells.centre_y(e.iy) * ny + margin > support + 1e-3)
                        ++off_bed;
            }
        }
        EXPECT_EQ(off_bed, 0) << "a layout that fits has copies off the bed";
    }
    return cells;
}

// The packed STL of the bed ("Save Packed STL"), written, read back and rasterised, covers exactly the
// cells of the model copies.
void check_packed_stl(BedModel& bed, const std::vector<PlacedCopy>& copies) {
    std::vector<float> soup;
    ASSERT_TRUE(bed.collect_bed_triangles(soup));
    TempDir dir;
    const std::string file = dir.file("packed.stl");
    ASSERT_EQ(write_stl_binary(file, soup), 1);
    std::vector<float> read;
    ASSERT_EQ(size_t(read_stl_binary(file, read, false)), soup.size() / 9);

    std::vector<PlacedCopy> models;
    for (const PlacedCopy& copy : copies)
        if (copy.model) models.push_back(copy);
    CellMap expected(models), from_file(models);
    for (const PlacedCopy& copy : models)
        rasterize_from_above(copy.triangles.data(), copy.triangles.size(),
                             [&](long ix, long iy) { expected.at(ix, iy) = 1; });
    rasterize_from_above(read.data(), read.size(), [&](long ix, long iy) { from_file.at(ix, iy) = 1; });
    EXPECT_TRUE(expected.owner == from_file.owner) << "the packed STL covers other cells than the copies";
}

// A random layout: the test models and outlines, counts, 15-degree turns, the three qualities, margins,
// rectangular and round beds, the six pillar modes, fixed entries and sequential packing.
struct RandomLayout {
    explicit RandomLayout(std::mt19937& rng, int trial) {
        auto uniform = [&](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(rng);
        };
        bed.round_bed = rng() % 3 == 0;
        bed.bed_x = float(120 + rng() % 180);
        bed.bed_y = float(120 + rng() % 180);
        bed.bed_z = 200;
        // Fast keeps it quick; the finer qualities get smaller layouts on rectangular beds.
        const bool fine = trial % 5 == 0;
        bed.packing_quality = fine ? 1 + trial % 2 : 0;
        if (fine) bed.round_bed = false;
        bed.auto_rotate = rng() % 4 != 0;
        bed.extrusion_width = float(0.4 + 0.1 * (rng() % 3));
        bed.pack_gap = 10 * bed.extrusion_width;
        bed.support_inflate = rng() % 3 == 0 ? float(uniform(0, 3)) : 0.0f;
        bed.brim_extent = rng() % 3 == 0 ? float(uniform(0, 6)) : 0.0f;
        bed.raft_style = rng() % 4 == 0 ? 2 : 0;
        bed.raft_margin = float(uniform(1, 4));
        bed.pillar_mode = int(rng() % 6);
        if (rng() % 6 == 0) bed.fixed_pillar_position = Vector3d(uniform(-30, 30), uniform(-30, 30), 1);
        if (rng() % 6 == 0) {
            bed.sequential_order = true;
            bed.diagonal_pack = rng() % 2 == 0;
            bed.nozzle_clearance = float(uniform(2, 12));
        }
        const int entries = fine ? 1 + int(rng() % 2) : 1 + int(rng() % 4);
        for (int e = 0; e < entries; ++e) {
            const int angle = 15 * int(rng() % 24);
            uint32_t copies = 1 + rng() % 5;
            std::vector<float> mesh;
            switch (rng() % 6) {
                case 0:
                    mesh = box_mesh(float(uniform(4, 45)), float(uniform(4, 45)), float(uniform(1, 30)));
                    break;
                case 1:
                    mesh = l_mesh(float(uniform(15, 45)), float(uniform(15, 45)), float(uniform(4, 12)),
                                  float(uniform(1, 20)));
                    break;
                case 2:
                    mesh = test_model("xyzCalibration_cube.stl");
                    break;
                case 3:
                    mesh = test_model("ThinWall.stl");
                    copies = 1 + rng() % 2;
                    break;
                case 4:
                    mesh = test_model("Tolerance_6shells.stl");
                    copies = 1 + rng() % 2;
                    break;
                default:
                    mesh = test_model("teapot_open_edges.stl");
                    copies = 1 + rng() % 3;
                    break;
            }
            ModelEntry& entry = bed.add_entry(make_entry(mesh, copies, angle, "entry " + std::to_string(e)));
            if (rng() % 7 == 0)
                entry.set_fixed_placement(float(uniform(-40, 40)), float(uniform(-40, 40)), angle);
        }
        code = int(rng() % 8) - 4;
    }
    BedModel bed;
    int code = 0;
};

#ifdef NDEBUG
constexpr int kRandomLayouts = 60;
#else
constexpr int kRandomLayouts = 24;
#endif

TEST(BedArrangement, RandomLayoutsKeepCopiesApartAndOnTheBed) {
    std::mt19937 rng(20260612);
    int fitting = 0, round_fitting = 0, with_fixed = 0;
    for (int trial = 0; trial < kRandomLayouts; ++trial) {
        RandomLayout layout(rng, trial);
        BedModel& bed = layout.bed;
        bed.request_arrange(true, layout.code);
        ASSERT_FALSE(bed.arrange_pending);
        SCOPED_TRACE(testing::Message() << "trial " << trial << (bed.round_bed ? " round" : " rectangular")
                                        << " bed " << bed.bed_x << " x " << bed.bed_y << ", pillar mode "
                                        << bed.pillar_mode << (bed.diagonal_pack ? ", diagonal" : ""));
        const std::vector<PlacedCopy> copies = placed_copies(bed);
        check_layout(bed, copies);
        if (trial % 6 == 0) check_packed_stl(bed, copies);
        fitting += bed.layout_fits;
        round_fitting += bed.layout_fits && bed.round_bed;
        for (const auto& entry : bed.entries()) with_fixed += entry->fixed_placement;
    }
    EXPECT_GE(fitting, kRandomLayouts / 2);
    EXPECT_GE(round_fitting, kRandomLayouts / 10);
    EXPECT_GE(with_fixed, 1);
}

}  // namespace
