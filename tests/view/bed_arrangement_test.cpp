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
        add(*entry, entry->display_triangles(), entry->fixed_placement, true);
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
constexpr int kRandomLayouts = 16;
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

// ---- Tables of the arrangement's cases ----

TEST(PillarDial, CodesAreTheFourDiagonalsAndRepeatEveryEightUnits) {
    const struct {
        double value;
        int code;
    } table[] = {{-4.5, -3},  {-2.51, -3}, {-2.5, -1}, {-0.51, -1},  {-0.5, 1},   {1.49, 1},
                 {1.5, 3},    {3.49, 3},   {3.5, -3},  {11.5, -3},   {-12.5, -3}, {-10.6, -3},
                 {-10.5, -1}, {1e9, 1},    {NAN, 1},   {INFINITY, 1}};
    for (const auto& row : table) EXPECT_EQ(pillar_dial_code(row.value), row.code) << row.value;

    BedModel bed;
    EXPECT_EQ(bed.pillar_placement_changed(-3.0), -3);
    EXPECT_EQ(bed.pack_direction, kPackPullPlusX | kPackPullPlusY);
    EXPECT_TRUE(bed.arrange_pending);
    bed.auto_rotate_toggled(false, -1000);
    EXPECT_FALSE(bed.auto_rotate);
    EXPECT_EQ(bed.pack_direction, kPackPullPlusX | kPackPullPlusY) << "a code below -999 keeps the pull";
}

TEST(BedArrangement, QualityChoosesThePackingResolution) {
    const struct {
        int index;
        int raster;
    } table[] = {{0, 150}, {1, 300}, {2, 450}, {-1, 150}, {7, 450}};
    for (const auto& row : table) {
        BedModel bed;
        // 4 copies of 60 x 60 mm: 14400 mm^2, above q^2 / 100 for every quality.
        bed.add_entry(make_entry(box_mesh(60, 60, 5), 4));
        bed.packing_quality_changed(row.index);
        EXPECT_FALSE(bed.arrange_pending);
        EXPECT_EQ(bed.pack_raster_size, row.raster);
        EXPECT_NEAR(bed.pack_cell_mm(), std::sqrt(14400.0) / row.raster, 1e-4);
    }
}

TEST(BedArrangement, OneCopyLandsAtTheCentreWithThePackersTurns) {
    BedModel bed;
    ModelEntry& entry = bed.add_entry(make_entry(box_mesh(30, 20, 10), 1));
    bed.request_arrange(true, 0);
    EXPECT_EQ(entry.placements, (std::vector<int32_t>{0, 0, 0}));
    // Too long for the bed unturned: only the extra run may turn a single copy, and it stays at the centre.
    BedModel narrow;
    narrow.bed_x = 120;
    narrow.bed_y = 270;
    ModelEntry& rod = narrow.add_entry(make_entry(box_mesh(200, 20, 10), 1));
    narrow.request_arrange(true, 0);
    ASSERT_EQ(rod.placements.size(), 3u);
    EXPECT_EQ(rod.placements[0], 0);
    EXPECT_EQ(rod.placements[1], 0);
    EXPECT_EQ(rod.placements[2] % 2, 1);
    EXPECT_TRUE(narrow.layout_fits);
    narrow.auto_rotate_toggled(false, 0);
    narrow.run_pending_arrangement();
    EXPECT_EQ(rod.placements[2] % 2, 0);
    EXPECT_FALSE(narrow.layout_fits);
}

TEST(BedArrangement, EntriesWithoutCopiesAreLeftOutAndTheirPlacementsEmptied) {
    BedModel bed;
    ModelEntry& none = bed.add_entry(make_entry(box_mesh(30, 20, 10), 0));
    none.placements = {5, 5, 1};
    // One listed copy: no turns in the normal attempts, so a copy that fits stays as it is.
    ModelEntry& one = bed.add_entry(make_entry(box_mesh(60, 15, 10), 1));
    bed.add_entry(make_entry(box_mesh(60, 15, 10), 0));
    bed.bed_x = 100;
    bed.bed_y = 100;
    bed.request_arrange(true, 0);
    EXPECT_TRUE(none.placements.empty());
    EXPECT_EQ(one.placements, (std::vector<int32_t>{0, 0, 0}));
}

TEST(BedArrangement, FixedEntriesKeepTheirPlaceAndCountInTheLayout) {
    const std::vector<float> part = box_mesh(20, 20, 10);
    BedModel bed;
    bed.bed_x = 200;
    ModelEntry& fixed = bed.add_entry(make_entry(part, 1));
    fixed.set_fixed_placement(60, 0, 0);
    const std::vector<int32_t> fixed_place = fixed.placements;
    ModelEntry& packed = bed.add_entry(make_entry(part, 1));
    bed.request_arrange(true, 0);
    EXPECT_EQ(fixed.placements, fixed_place);
    // The packed copy is the only footprint: it lands at the centre, over whatever is there.
    EXPECT_EQ(packed.placements, (std::vector<int32_t>{0, 0, 0}));
    // The layout box is symmetric about the bed centre and holds the fixed copy's real box.
    const double right = fixed_place[0] + fixed.geometry.bed_box_max.x;
    EXPECT_NEAR(bed.layout_size_x, 2 * right, 1e-4);
    EXPECT_TRUE(bed.layout_fits);
    // The same copy 95 mm from the centre reaches over the edge of the 200 mm bed: it does not fit.
    fixed.placements[0] = 95;
    bed.request_arrange(true, -1000);
    EXPECT_FALSE(bed.layout_fits);
    EXPECT_GT(bed.layout_size_x, 200);

    // Fixed copies count in the packing area, hence in the cell size, and in N (here two copies: the
    // single packed one may turn).
    BedModel alone, with_fixed;
    for (BedModel* b : {&alone, &with_fixed}) b->add_entry(make_entry(box_mesh(40, 40, 5), 20));
    ModelEntry& extra = with_fixed.add_entry(make_entry(box_mesh(100, 100, 5), 1));
    extra.set_fixed_placement(0, 0, 0);
    alone.request_arrange(true, 0);
    with_fixed.request_arrange(true, 0);
    EXPECT_NEAR(alone.pack_cell_mm(), std::sqrt(20 * 1600.0) / 150, 1e-4);
    EXPECT_NEAR(with_fixed.pack_cell_mm(), std::sqrt(20 * 1600.0 + 10000.0) / 150, 1e-4);
}

TEST(BedArrangement, PillarModesPlaceThePillarOrWidenTheMargin) {
    auto arranged = [](int mode) {
        auto bed = std::make_unique<BedModel>();
        bed->pillar_mode = mode;
        bed->pack_gap = 5;
        bed->add_entry(make_entry(box_mesh(20, 20, 10), 2));
        bed->request_arrange(true, 0);
        return bed;
    };
    const auto plain = arranged(0);
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        const auto bed = arranged(mode);
        const ModelEntry& pillar = bed->pillar_entry();
        if (mode == 1 || mode == 2) {
            EXPECT_EQ(pillar.placements.size(), 3u);
            EXPECT_EQ(pillar.copy_count, 1u);
        } else {
            EXPECT_TRUE(pillar.placements.empty());
        }
        if (mode >= 3) {
            // Ten extrusion widths more margin on each side of the layout, and more space between copies.
            const auto& copies = bed->entries()[0]->placements;
            const auto& plain_copies = plain->entries()[0]->placements;
            const int gap = std::abs(copies[0] - copies[3]) + std::abs(copies[1] - copies[4]);
            const int plain_gap =
                std::abs(plain_copies[0] - plain_copies[3]) + std::abs(plain_copies[1] - plain_copies[4]);
            EXPECT_GE(gap, plain_gap + 8);
        }
    }
    // A fixed pillar position puts the pillar there.
    BedModel bed;
    bed.pillar_mode = 2;
    bed.fixed_pillar_position = Vector3d(-40.7, 25.2, 1);
    bed.add_entry(make_entry(box_mesh(20, 20, 10), 1));
    bed.request_arrange(true, 0);
    EXPECT_EQ(bed.pillar_entry().placements, (std::vector<int32_t>{-40, 25, 0}));
}

TEST(BedArrangement, AChangedPillarSizeInvalidatesThePillarsSlice) {
    BedModel bed;
    bed.pillar_mode = 1;
    ModelEntry& part = bed.add_entry(make_entry(box_mesh(20, 20, 10), 1));
    bed.request_arrange(true, 0);
    ModelEntry& pillar = bed.pillar_entry();
    auto mark_sliced = [&] {
        pillar.slice_current = true;
        pillar.layer_paths[0.2f] = {};
    };
    mark_sliced();
    bed.request_arrange(true, 0);
    EXPECT_TRUE(pillar.slice_current) << "same size, same slice";
    EXPECT_FALSE(pillar.layer_paths.empty());
    const float radius = bed.pillar_radius;
    part.set_height(30);  // the disc grows by 0.05 mm per mm of height
    bed.request_arrange(true, 0);
    EXPECT_NEAR(bed.pillar_radius, radius + 1.0f, 1e-4);
    EXPECT_FALSE(pillar.slice_current);
    EXPECT_TRUE(pillar.layer_paths.empty());
}

TEST(BedArrangement, SequentialPackingGoesDiagonalByHeightOrKeepsTheNozzleClear) {
    BedModel bed;
    bed.sequential_order = true;
    bed.diagonal_pack = true;
    bed.nozzle_clearance = 8;
    bed.pillar_mode = 1;
    const float heights[] = {15, 5, 10};
    for (float h : heights) bed.add_entry(make_entry(box_mesh(20, 20, h), 1));
    bed.request_arrange(true, 0);
    // Shortest first along the diagonal, the pillar before all.
    std::vector<std::pair<float, const ModelEntry*>> by_height;
    for (const auto& entry : bed.entries()) by_height.emplace_back(entry->height, entry.get());
    std::sort(by_height.begin(), by_height.end());
    const ModelEntry* previous = &bed.pillar_entry();
    for (const auto& [height, entry] : by_height) {
        EXPECT_GT(entry->placements[0], previous->placements[0]) << height;
        EXPECT_GT(entry->placements[1], previous->placements[1]) << height;
        previous = entry;
    }

    // Extra space: packed as usual, but with the extruder's radius between copies.
    BedModel spaced;
    spaced.sequential_order = true;
    spaced.nozzle_clearance = 12;
    spaced.add_entry(make_entry(box_mesh(20, 20, 10), 4));
    spaced.request_arrange(true, 0);
    const auto& p = spaced.entries()[0]->placements;
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const int gap =
                std::max(std::abs(p[3 * i] - p[3 * j]), std::abs(p[3 * i + 1] - p[3 * j + 1])) - 20;
            EXPECT_GE(gap, 12) << i << " " << j;
        }
    }
}

class ProfilesFixture : public testing::Test {
  protected:
    void SetUp() override {
        clear_profile_lists();
        printer_profiles.emplace_back();
        style_profiles.emplace_back();
        support_profiles.emplace_back();
    }
    void TearDown() override { clear_profile_lists(); }
};

using BedArrangementWithProfiles = ProfilesFixture;

TEST_F(BedArrangementWithProfiles, APillarRaftAddsAQuarterMillimetreToTheHeightCheck) {
    PrinterProfile& printer = printer_profiles[0];
    printer.bed_offset_z_mm = 0.3f;
    printer.bed_roughness_mm = 0.2f;
    SupportProfile& support = support_profiles[0];
    support.raft_hi_thick_mm = 0.4f;
    support.raft_lo_thick_mm = 0.5f;
    support.raft_interface_layers = 2;
    support.first_Z_gap_mm = 0.1f;
    style_profiles[0].layer_thickness_mm = 0.25f;
    const float extra = 0.3f + 0.2f + 0.4f + 0.5f + 2 * 0.25f + 0.1f;
    for (int raft_mode : {0, 2, 3}) {
        SCOPED_TRACE(raft_mode);
        support.raft_mode = raft_mode;
        BedModel bed;
        bed.add_entry(make_entry(box_mesh(20, 20, 50), 1));
        // Just room for the grid raft: 0.1 mm to spare.
        bed.bed_z = 50 + extra + 0.1f;
        bed.request_arrange(true, 0);
        EXPECT_NEAR(bed.layout_size_z, 50, 1e-4);
        EXPECT_EQ(bed.layout_fits, raft_mode != 3);
    }
}

TEST(BedArrangement, NoCopiesWriteNoPlacementsAndMeasureTwiceTheMargin) {
    BedModel bed;
    bed.brim_extent = 3;
    ModelEntry& entry = bed.add_entry(make_entry(box_mesh(20, 20, 10), 0));
    bed.request_arrange(true, 0);
    EXPECT_TRUE(entry.placements.empty());
    EXPECT_FLOAT_EQ(bed.layout_size_x, 6);
    EXPECT_FLOAT_EQ(bed.layout_size_y, 6);
    EXPECT_FLOAT_EQ(bed.layout_size_z, 0);
    EXPECT_FALSE(bed.arrange_pending);
}

// ---- Mended faults ----

TEST(BedArrangement, RoundBedsKeepEveryCopyGrownByTheMarginInsideTheEllipse) {
    // A fixed 20 mm part in the corner of the bounding square of a 200 mm round bed lies off the bed.
    const struct {
        float x, y, margin;
        bool fits;
    } table[] = {{0, 0, 0, true},   {60, 60, 0, true},  {80, 80, 0, false},
                 {-85, 0, 0, true}, {-85, 0, 6, false}, {0, 92, 0, false}};
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y << " margin " << row.margin);
        BedModel bed;
        bed.round_bed = true;
        bed.bed_x = bed.bed_y = 200;
        bed.brim_extent = row.margin;
        ModelEntry& part = bed.add_entry(make_entry(box_mesh(20, 20, 5), 1));
        part.set_fixed_placement(row.x, row.y, 0);
        // The file's box starts at its origin: move the copy so the box is centred at (x, y).
        part.placements[0] = int32_t(row.x);
        part.placements[1] = int32_t(row.y);
        bed.request_arrange(true, 0);
        EXPECT_EQ(bed.layout_fits, row.fits);
    }
}

TEST(BedArrangement, LargeBedsCoarsenTheCellsUntilTheFieldFits) {
    BedModel bed;
    bed.bed_x = 900;
    bed.bed_y = 700;
    bed.pillar_mode = 1;
    bed.add_entry(make_entry(box_mesh(3, 4, 2), 6));
    bed.add_entry(make_entry(l_mesh(8, 6, 2, 3), 3));
    bed.request_arrange(true, 0);
    EXPECT_GT(bed.pack_cell_mm(), 0.1f);
    EXPECT_LE(double(bed.bed_x / bed.pack_cell_mm()) * (bed.bed_y / bed.pack_cell_mm()),
              double(kMaxPackFieldCells) / 4);
    EXPECT_TRUE(bed.layout_fits);
    const std::vector<PlacedCopy> copies = placed_copies(bed);
    check_layout(bed, copies);
}

TEST(BedArrangement, AbsurdFiguresArrangeWithoutOverflow) {
    const struct {
        const char* what;
        float bed_x, brim, clearance;
    } table[] = {{"huge bed", 1e30f, 0, 0},
                 {"bed not a number", NAN, 0, 0},
                 {"no bed", 0, 0, 0},
                 {"huge brim", 250, 1e30f, 0},
                 {"brim not a number", 250, NAN, 0},
                 {"endless clearance", 250, 0, INFINITY}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        BedModel bed;
        bed.bed_x = row.bed_x;
        bed.brim_extent = row.brim;
        bed.nozzle_clearance = row.clearance;
        bed.pillar_mode = 1;
        ModelEntry& entry = bed.add_entry(make_entry(box_mesh(20, 20, 10), 3));
        bed.request_arrange(true, 0);
        EXPECT_EQ(entry.placements.size(), 9u);
        EXPECT_FALSE(bed.arrange_pending);
    }
}

TEST(BedArrangement, AFixedPlacementPutsTheFilesOriginThere) {
    // A box whose file coordinates start 30 mm and 10 mm from the origin: the mesh builder centres it.
    std::vector<float> file_box = box_mesh(20, 12, 6);
    for (size_t i = 0; i < file_box.size(); i += 3) file_box[i] += 30, file_box[i + 1] += 10;
    TempDir dir;
    const std::string file = dir.file("offset.stl");
    ASSERT_EQ(write_stl_binary(file, file_box), 1);
    for (int angle : {0, 90, 135, 270}) {
        SCOPED_TRACE(angle);
        BedModel bed;
        auto entry = std::make_unique<ModelEntry>("offset");
        ASSERT_GE(entry->setup({file}, 1, 0, {}, false), 1.0f);
        ModelEntry& placed = bed.add_entry(std::move(entry));
        const ControlChanges changes = placed.set_fixed_placement(-20, 15, angle);
        EXPECT_TRUE(placed.fixed_placement);
        EXPECT_TRUE(placed.controls_shown.fixed);
        EXPECT_EQ(placed.copy_count, 1u);
        EXPECT_EQ(placed.angle, angle);
        (void)changes;
        bed.request_arrange(true, 0);
        std::vector<float> soup;
        ASSERT_TRUE(bed.collect_bed_triangles(soup));
        // Every corner of the file, turned about the file's origin and moved to (-20, 15), within the whole
        // millimetre the placement is cut to.
        const double a = angle * M_PI / 180;
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9}, want_lo[2] = {1e9, 1e9}, want_hi[2] = {-1e9, -1e9};
        for (size_t i = 0; i < file_box.size(); i += 3) {
            const double x = std::cos(a) * file_box[i] - std::sin(a) * file_box[i + 1] - 20;
            const double y = std::sin(a) * file_box[i] + std::cos(a) * file_box[i + 1] + 15;
            want_lo[0] = std::min(want_lo[0], x), want_hi[0] = std::max(want_hi[0], x);
            want_lo[1] = std::min(want_lo[1], y), want_hi[1] = std::max(want_hi[1], y);
        }
        for (size_t i = 0; i < soup.size(); i += 3) {
            lo[0] = std::min<double>(lo[0], soup[i]), hi[0] = std::max<double>(hi[0], soup[i]);
            lo[1] = std::min<double>(lo[1], soup[i + 1]), hi[1] = std::max<double>(hi[1], soup[i + 1]);
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(lo[k], want_lo[k], 1.0);
            EXPECT_NEAR(hi[k], want_hi[k], 1.0);
        }
    }
}

}  // namespace
