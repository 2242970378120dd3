// The bed model's state around the arrangement: deferral while busy, requests made while it runs, the
// entries' reload and delete requests, the preview state, the shown layer, selection and the bed model.
#include "view/bed_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <thread>

#include "bed_test_support.h"
#include "geometry/stl_file.h"
#include "printjob/prime_pillar.h"
#include "profiles/slice_settings.h"
#include "slicing/tool_path.h"

namespace {

// A bed with two box entries of two copies each.
struct TwoEntries {
    TwoEntries() {
        first = &bed.add_entry(make_entry(box_mesh(20, 20, 10), 2, 0, "first"));
        second = &bed.add_entry(make_entry(box_mesh(30, 10, 5), 2, 0, "second"));
        bed.hooks.update_print_estimates = [this] { ++estimates; };
        bed.hooks.redraw = [this](bool) { ++redraws; };
    }
    BedModel bed;
    ModelEntry* first;
    ModelEntry* second;
    int estimates = 0;
    int redraws = 0;
};

TEST(BedModel, ArrangementsAndRebuildsWaitWhileASliceOrExportRuns) {
    TwoEntries t;
    bool busy = false;
    t.bed.hooks.busy = [&] { return busy; };
    t.bed.request_arrange(true, 0);
    ASSERT_EQ(t.estimates, 1) << "every arrangement ends with a rebuild";
    const std::vector<int32_t> before = t.first->placements;

    busy = true;
    t.first->set_height(40);
    t.bed.request_arrange(true, 2);
    t.bed.rebuild_bed_paths();
    EXPECT_TRUE(t.bed.arrange_pending);
    EXPECT_EQ(t.first->placements, before) << "copies never move under a running slice or export";
    EXPECT_EQ(t.estimates, 1);
    EXPECT_FALSE(t.bed.run_pending_arrangement()) << "the draw leaves it pending too";
    EXPECT_EQ(t.bed.pack_direction, kPackPullMinusX) << "the request's pull is kept for later";

    busy = false;
    EXPECT_TRUE(t.bed.run_pending_arrangement());
    EXPECT_FALSE(t.bed.arrange_pending);
    EXPECT_EQ(t.estimates, 2);
    EXPECT_NE(t.first->placements, before);
    EXPECT_FALSE(t.bed.run_pending_arrangement()) << "nothing left to do";

    // A rebuild alone that waited runs by itself.
    busy = true;
    t.bed.rebuild_bed_paths();
    busy = false;
    EXPECT_TRUE(t.bed.run_pending_arrangement());
    EXPECT_EQ(t.estimates, 3);
}

TEST(BedModel, RequestsMadeWhileArrangingStayPending) {
    TwoEntries t;
    int nested_draws = 0;
    // A reload whose progress window lets the toolkit draw, and a new request from it.
    t.bed.hooks.reload_entry = [&](const std::vector<std::string>&, ModelEntry& entry) {
        EXPECT_EQ(&entry, t.first);
        t.bed.request_arrange(true, -1000);
        nested_draws += t.bed.run_pending_arrangement();
    };
    t.first->request_reload();
    t.bed.request_arrange(true, 0);
    EXPECT_EQ(nested_draws, 0);
    EXPECT_FALSE(t.first->reload_requested);
    // The request came before the copies were placed: this arrangement took care of it.
    EXPECT_FALSE(t.bed.arrange_pending);

    // A request from the print estimates (after the copies were placed) is still pending afterwards, and
    // the next draw carries it out.
    int requests = 0;
    t.bed.hooks.update_print_estimates = [&] {
        if (requests++ == 0) t.bed.request_arrange(true, 0);
    };
    t.bed.request_arrange(true, 0);
    EXPECT_TRUE(t.bed.arrange_pending);
    EXPECT_TRUE(t.bed.run_pending_arrangement());
    EXPECT_FALSE(t.bed.arrange_pending);
}

TEST(BedModel, DeleteAndReloadRequestsAreCarriedOutByTheArrangement) {
    TwoEntries t;
    std::vector<std::string> removed;
    bool map_shown = true;
    t.bed.show_map_on_select = true;
    t.bed.hooks.entry_removed = [&](ModelEntry& entry) { removed.push_back(entry.label); };
    t.bed.hooks.extruder_map_visible = [&] { return map_shown; };
    t.bed.hooks.show_extruder_map = [&](bool show) { map_shown = show; };
    t.bed.select_model(t.first);
    t.first->request_delete();
    EXPECT_EQ(t.first->copy_count, 0u) << "its copies vanish at once";
    EXPECT_FALSE(t.first->selected);
    t.bed.request_arrange(true, 0);
    EXPECT_EQ(removed, std::vector<std::string>{"first"});
    ASSERT_EQ(t.bed.entries().size(), 1u);
    EXPECT_EQ(t.bed.entries()[0].get(), t.second);
    EXPECT_FALSE(map_shown) << "the extruder map of a removed entry is hidden";

    // Without a reload hook the entry is read again from its files, keeping its copies.
    TempDir dir;
    const std::string file = dir.file("part.stl");
    ASSERT_EQ(write_stl_binary(file, box_mesh(12, 12, 12)), 1);
    auto from_file = std::make_unique<ModelEntry>("file");
    ASSERT_GE(from_file->setup({file}, 3, 0, {}, false), 1.0f);
    ModelEntry& reloaded = t.bed.add_entry(std::move(from_file));
    reloaded.layer_paths[0.2f] = {};
    ASSERT_EQ(write_stl_binary(file, box_mesh(12, 12, 30)), 1);
    reloaded.request_reload();
    t.bed.request_arrange(true, 0);
    EXPECT_FLOAT_EQ(reloaded.height, 30);
    EXPECT_EQ(reloaded.copy_count, 3u);
    EXPECT_EQ(reloaded.placements.size(), 9u);
    EXPECT_TRUE(reloaded.layer_paths.empty());

    // Deleting every entry empties the list; the next arrangement has nothing to do.
    for (const auto& entry : t.bed.entries()) entry->request_delete();
    t.bed.request_arrange(true, 0);
    EXPECT_TRUE(t.bed.entries().empty());
    EXPECT_FALSE(t.bed.arrange_pending);
}

TEST(BedModel, SelectionShowsTheExtruderMapWhenAsked) {
    TwoEntries t;
    int shown = 0;
    t.bed.hooks.extruder_map_visible = [] { return false; };
    t.bed.hooks.show_extruder_map = [&](bool show) { shown += show; };
    t.bed.level_preview = 3;
    t.bed.select_model(t.second);
    EXPECT_TRUE(t.second->selected);
    EXPECT_FALSE(t.first->selected);
    EXPECT_EQ(shown, 0);
    EXPECT_FLOAT_EQ(t.bed.level_preview, -0.1f);
    t.bed.show_map_on_select = true;
    t.bed.select_model(t.first);
    EXPECT_TRUE(t.first->selected);
    EXPECT_FALSE(t.second->selected);
    EXPECT_EQ(shown, 1);
    t.bed.select_model(nullptr);
    EXPECT_FALSE(t.first->selected || t.second->selected);

    std::vector<ModelEntry*> models = {nullptr};
    EXPECT_EQ(t.bed.collect_models(models), 2);
    EXPECT_EQ(models, (std::vector<ModelEntry*>{nullptr, t.first, t.second}));
}

TEST(BedModel, ShownLayerWalksTheBedsLayersFromTheLowest) {
    BedModel bed;
    EXPECT_EQ(bed.set_shown_layer(3, 0, 0, 0), 0.0f) << "an empty bed shows nothing";
    for (float key : {-2.0f, -1.0f, 0.3f, 0.5f, 0.7f}) bed.bed_layers[key] = {};
    const struct {
        float index;
        float key;
        bool marker;
    } table[] = {{0, 1e10f, false},   {1, -2, false},   {3, 0.3f, false},  {3.4f, 0.3f, false},
                 {3.5f, 0.5f, false}, {-4, 0.5f, true}, {99, 0.7f, false}, {0.2f, 0, false}};
    for (const auto& row : table) {
        EXPECT_EQ(bed.set_shown_layer(row.index, 5, 6, 7), row.key) << row.index;
        EXPECT_EQ(bed.shown_layer_z, row.key);
        EXPECT_EQ(bed.marker_shown, row.marker);
    }
    EXPECT_EQ(bed.marker_x, 5);
    EXPECT_EQ(bed.marker_radius, 7);
}

TEST(BedModel, CentringShiftMovesTheLayoutWithinTheSpareBed) {
    BedModel bed;
    bed.bed_x = 270;
    bed.bed_y = 205;
    bed.layout_size_x = 70;
    bed.layout_size_y = 105;
    const struct {
        float place_x, place_y;
        CentringShift shift;
    } table[] = {{0, 0, {0, 0}}, {1, 0, {100, 0}}, {-1, 0.5f, {-100, 25}}, {0.25f, -1, {25, -50}}};
    for (const auto& row : table) {
        bed.place_x = row.place_x;
        bed.place_y = row.place_y;
        EXPECT_EQ(bed.centring_shift(), row.shift) << row.place_x << "," << row.place_y;
    }
    // A layout wider than the bed has no spare space to move in.
    bed.layout_size_x = 300;
    EXPECT_EQ(bed.centring_shift().x_mm, 0.0f);
    // The writer sees the bed through its interface.
    GcodeExportView& view = bed;
    bed.bed_layers[0.3f] = {};
    EXPECT_EQ(view.set_shown_layer(-1, 0, 0, 0), 0.3f);
    EXPECT_TRUE(bed.marker_shown);
}

// The five cases of the preview state and the packed STL.
TEST(BedModel, PreviewStateFollowsTheSettingsEachEntryWasSlicedWith) {
    TwoEntries t;
    SliceSettings settings;
    settings.raft_style = 0;
    SliceSettings changed = settings;
    changed.layer_thickness_mm += 0.05f;

    for (ModelEntry* entry : {t.first, t.second}) {
        entry->settings_used = settings;
        entry->layer_paths[0.2f] = {};
    }
    EXPECT_TRUE(t.bed.check_preview_current(settings));
    EXPECT_FALSE(t.bed.check_preview_current(changed));
    // Locked paths stay current as long as the entry has paths.
    t.first->paths_locked = true;
    t.second->settings_used = changed;
    EXPECT_TRUE(t.bed.check_preview_current(changed));
    t.first->layer_paths.clear();
    EXPECT_FALSE(t.bed.check_preview_current(changed));
    EXPECT_FALSE(t.first->slice_current);
    // With every copy count at 0 nothing is current ("&Slice").
    t.first->copy_count = t.second->copy_count = 0;
    EXPECT_FALSE(t.bed.check_preview_current(changed));
    EXPECT_TRUE(t.second->slice_current) << "entries without copies are marked all the same";

    // The pillar entry is current whenever there is no raft, with or without paths; on a raft it needs
    // its own slice.
    t.second->copy_count = 1;
    t.bed.pillar_mode = 1;
    t.bed.request_arrange(true, 0);
    EXPECT_TRUE(t.bed.check_preview_current(changed));
    EXPECT_TRUE(t.bed.pillar_entry().slice_current);
    SliceSettings raft = changed;
    raft.raft_style = 2;
    t.second->settings_used = raft;
    EXPECT_FALSE(t.bed.check_preview_current(raft));
    EXPECT_FALSE(t.bed.pillar_entry().slice_current);
    t.bed.pillar_entry().settings_used = raft;
    EXPECT_TRUE(t.bed.check_preview_current(raft));
}

// The view draws again after a preview check only when what it shows changed: a figure of the snapshot
// or a model's state; the one-second settings refresh checks the preview while the program sits idle.
TEST(BedModel, CheckingAnUnchangedPreviewDrawsNothing) {
    TwoEntries t;
    t.redraws = 0;
    SliceSettings settings;
    for (ModelEntry* entry : {t.first, t.second}) {
        entry->settings_used = settings;
        entry->layer_paths[0.2f] = {};
    }
    t.bed.check_preview_current(settings);
    EXPECT_EQ(t.redraws, 1);
    for (int tick = 0; tick < 5; ++tick) EXPECT_TRUE(t.bed.check_preview_current(settings));
    EXPECT_EQ(t.redraws, 1);
    SliceSettings thicker = settings;
    thicker.layer_thickness_mm += 0.1f;
    EXPECT_FALSE(t.bed.check_preview_current(thicker));
    EXPECT_EQ(t.redraws, 2) << "the models show as needing a slice";
    t.bed.check_preview_current(thicker);
    EXPECT_EQ(t.redraws, 2);
}

// A rebuild of the bed's layers draws them.
TEST(BedModel, ARebuildDrawsTheNewLayers) {
    TwoEntries t;
    t.redraws = 0;
    const uint64_t generation = t.bed.layers_generation;
    t.bed.rebuild_bed_paths();
    EXPECT_GT(t.bed.layers_generation, generation);
    EXPECT_EQ(t.redraws, 1);
}

TEST(BedModel, CheckingThePreviewCopiesThePackingFigures) {
    BedModel bed;
    SliceSettings s;
    s.extrusion_width = 0.6f;
    s.raft_style = 2;
    s.raft_lo_stride_mm = 1.5f;
    s.raft_hi_stride_mm = 2.5f;
    s.inflate_raft_mm = 0.5f;
    s.inflate_support_mm = 1.25f;
    s.brim_mm = 4;
    s.brim_gap_mm = 1;
    s.layer_thickness_mm = 0.2f;
    s.first_layer_thickness_mm = 0.3f;
    s.raft_extra_interface_layers = 2;
    bed.check_preview_current(s);
    EXPECT_FLOAT_EQ(bed.extrusion_width, 0.6f);
    EXPECT_EQ(bed.raft_style, 2);
    EXPECT_FLOAT_EQ(bed.raft_margin, 3.0f);
    EXPECT_FLOAT_EQ(bed.support_inflate, 1.25f);
    EXPECT_FLOAT_EQ(bed.brim_extent, 5.0f);
    EXPECT_FLOAT_EQ(bed.pack_gap, 6.0f);
    EXPECT_FLOAT_EQ(bed.layer_thickness, 0.2f);
    EXPECT_EQ(bed.raft_interface_layers, 2);
    EXPECT_FLOAT_EQ(bed.raft_base_layer, 0.3f);
    s.brim_mm = 0;
    bed.check_preview_current(s);
    EXPECT_FLOAT_EQ(bed.brim_extent, 0.0f) << "the gap counts only with a brim";
}

TEST(BedModel, PackedTrianglesNeedAModelOfFourTrianglesOrMore) {
    BedModel bed;
    std::vector<float> three = box_mesh(10, 10, 10);
    three.resize(27);
    auto entry = std::make_unique<ModelEntry>("three");
    EXPECT_LT(entry->setup({}, 1, 0, three, false), 1.0f);
    bed.add_entry(std::move(entry));
    bed.request_arrange(true, 0);
    std::vector<float> out = {1, 2, 3};
    EXPECT_FALSE(bed.collect_bed_triangles(out));
    EXPECT_TRUE(out.empty());

    ModelEntry& box = bed.add_entry(make_entry(box_mesh(10, 10, 10), 2));
    bed.request_arrange(true, 0);
    EXPECT_TRUE(bed.collect_bed_triangles(out));
    EXPECT_EQ(out.size(), 2 * box.display_triangles().size());
}

TEST(BedModel, BedMeshIsReadWithANormalPerCorner) {
    TempDir dir;
    const std::string binary = dir.file("bed.stl"), ascii = dir.file("bed_ascii.stl");
    const std::vector<float> plate = box_mesh(200, 150, 3);
    ASSERT_EQ(write_stl_binary(binary, plate), 1);
    ASSERT_EQ(write_stl_ascii(ascii, plate), 1);
    BedModel bed;
    EXPECT_FALSE(bed.bed_mesh_ready());
    for (const std::string& file : {binary, ascii}) {
        bed.load_bed_mesh(file, false);
        EXPECT_EQ(bed.bed_mesh_file, file);
        ASSERT_EQ(bed.bed_vertices.size(), plate.size());
        ASSERT_TRUE(bed.bed_mesh_ready());
        for (size_t i = 0; i < bed.bed_normals.size(); i += 9) {
            const float* n = &bed.bed_normals[i];
            EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-5);
            EXPECT_EQ(n[0], n[3]);
            EXPECT_EQ(n[2], n[8]);
            // The normal is perpendicular to the triangle's sides.
            const float* v = &bed.bed_vertices[i];
            EXPECT_NEAR(n[0] * (v[3] - v[0]) + n[1] * (v[4] - v[1]) + n[2] * (v[5] - v[2]), 0, 1e-3);
        }
    }
    // The same name again reads nothing unless forced.
    bed.bed_vertices.clear();
    bed.load_bed_mesh(ascii, false);
    EXPECT_TRUE(bed.bed_vertices.empty());
    EXPECT_FALSE(bed.bed_mesh_ready());
    bed.load_bed_mesh(ascii, true);
    EXPECT_TRUE(bed.bed_mesh_ready());
    // A file neither reader accepts, or no name, leaves an empty bed model.
    ASSERT_TRUE(write_file_bytes(dir.file("junk.stl"), "not a mesh"));
    for (const std::string& name : {dir.file("junk.stl"), dir.file("missing.stl"), std::string()}) {
        bed.load_bed_mesh(name, false);
        EXPECT_TRUE(bed.bed_vertices.empty());
        EXPECT_TRUE(bed.bed_normals.empty());
        EXPECT_FALSE(bed.bed_mesh_ready());
    }
}

// An entry of two separate boxes (two shells) with hand-made paths on four layers, current.
std::unique_ptr<ModelEntry> sliced_two_shells(uint32_t copies) {
    std::vector<float> soup = box_mesh(20, 20, 1.2f);
    const std::vector<float> second = box_mesh(8, 8, 0.7f);
    for (size_t i = 0; i < second.size(); i += 3)
        soup.insert(soup.end(), {second[i] + 30, second[i + 1], second[i + 2]});
    auto entry = make_entry(soup, copies);
    EXPECT_EQ(entry->geometry.shells.size(), 2u);
    for (float key : {0.3f, 0.6f, 0.9f, 1.2f}) {
        ToolPath path;
        path.type = PathType::Perimeter;
        path.points = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
        path.thickness = 0.3f;
        path.cell_size = 0.5f;
        entry->layer_paths[key].push_back(path);
    }
    entry->slice_current = true;
    entry->settings_used.extrusion_width = 0.5f;
    return entry;
}

TEST(BedModel, RebuildMergesTheSlicedEntriesAndPausesAfterHollowParts) {
    BedModel bed;
    bed.layer_thickness = 0.3f;
    bed.raft_base_layer = 0.3f;
    ModelEntry& entry = bed.add_entry(sliced_two_shells(2));
    int estimates = 0;
    bed.hooks.update_print_estimates = [&] {
        ++estimates;
        // The estimates take the view lock themselves: the rebuild has released it.
        EXPECT_FALSE(bed.view_mutex.held_by_this_thread());
        ViewLock lock(bed.view_mutex);
    };
    // A hollow part (slot 4) pauses the print after the last layer at or below its top; none after the
    // highest layer or below the lowest.
    const struct {
        std::vector<double> void_tops;
        std::set<float> pauses;
    } table[] = {{{0.75}, {0.6f}},
                 {{0.6}, {0.6f}},
                 {{1.2}, {}},
                 {{1.5}, {}},
                 {{0.1}, {}},
                 {{}, {}},
                 {{0.95, 0.75}, {0.6f, 0.9f}}};
    for (const auto& row : table) {
        std::vector<MeshShell>& shells = entry.geometry.shells;
        shells.resize(1 + row.void_tops.size(), shells[0]);
        for (size_t k = 0; k < row.void_tops.size(); ++k) {
            shells[k + 1].extruder_slot = 4;
            shells[k + 1].z_max = row.void_tops[k];
        }
        bed.request_arrange(true, 0);
        EXPECT_EQ(bed.pause_layer_z, row.pauses) << row.void_tops.size();
    }
    EXPECT_EQ(estimates, 7);
    ASSERT_EQ(bed.bed_layers.size(), 4u);
    EXPECT_EQ(bed.bed_layers.begin()->first, 0.3f);
    EXPECT_EQ(bed.extruder_last_z[0], 1.2f);
    // Both copies' paths are in the bed, at their places.
    size_t paths = 0;
    for (const ToolPath& path : bed.bed_layers[0.6f][0]) paths += path.type == PathType::Perimeter;
    EXPECT_EQ(paths, 2u);
    EXPECT_EQ(bed.set_shown_layer(2, 0, 0, 0), 0.6f);

    // With no entry sliced the bed's layers are emptied (the extruder order stays).
    entry.layer_paths.clear();
    const ExtruderOrderMap order = bed.bed_extruder_order;
    bed.rebuild_bed_paths();
    EXPECT_TRUE(bed.bed_layers.empty());
    EXPECT_EQ(bed.bed_extruder_order, order);
}

TEST(BedModel, ThePillarDiscFollowsItsSize) {
    BedModel bed;
    EXPECT_FLOAT_EQ(bed.pillar_radius, 15.25f);
    ModelEntry& pillar = bed.pillar_entry();
    EXPECT_EQ(pillar.label, kGeneratedPathsLabel);
    EXPECT_TRUE(pillar.is_generated_paths());
    const Vector3d extent = pillar.geometry.bed_box_max - pillar.geometry.bed_box_min;
    EXPECT_NEAR(extent.x, 2 * bed.pillar_disc_radius, 0.1);
    EXPECT_NEAR(extent.z, 0, 1e-6);
    // Height 100, margin 2 and width 0.4: 2 + 4 + (18 + 10) / 2; the disc holds every ring of the pillar.
    bed.build_pillar_disc(100, 2, 0.4f);
    EXPECT_FLOAT_EQ(bed.pillar_radius, 20.0f);
    EXPECT_FLOAT_EQ(bed.pillar_disc_radius, prime_pillar_size(20.0f, 0.4f, 1).disc_radius_mm);
    // Four extruders at work need a larger disc for the same size.
    bed.build_pillar_disc(100, 2, 0.4f, 4);
    EXPECT_FLOAT_EQ(bed.pillar_radius, 20.0f);
    EXPECT_FLOAT_EQ(bed.pillar_disc_radius, prime_pillar_size(20.0f, 0.4f, 4).disc_radius_mm);
    const Vector3d grown = pillar.geometry.bed_box_max - pillar.geometry.bed_box_min;
    EXPECT_NEAR(grown.x, 2 * bed.pillar_disc_radius, 0.1);
}

TEST(BedModel, ThePillarHasABandForEveryExtruderInUse) {
    BedModel bed;
    EXPECT_EQ(bed.extruders_in_use(), 1);
    ModelEntry& entry = bed.add_entry(make_entry(box_mesh(20, 20, 5), 1));
    ASSERT_EQ(entry.part_extruders.size(), 1u);
    const struct {
        int choice;
        int support_style, raft_style;
        std::array<int, 4> roles;
        int bands;
    } table[] = {
        {-1, 0, 0, {0, 0, 0, 0}, 1},  // the model extruder only
        {0, 0, 0, {0, 0, 0, 0}, 1},   // a hollow part prints nothing: still one band at least
        {2, 0, 0, {0, 0, 0, 0}, 1},   // extruder 2 beyond a one-extruder printer: the model extruder
        {-1, 3, 0, {0, 1, 2, 3}, 3},  // support body and interface on their own extruders
        {-1, 3, 2, {0, 1, 2, 3}, 4},  // and the raft on a fourth
        {-1, 0, 2, {2, 1, 1, 2}, 1},  // roles sharing one extruder
    };
    for (const auto& row : table) {
        entry.part_extruders[0].choice = row.choice;
        bed.support_style = row.support_style;
        bed.raft_style = row.raft_style;
        bed.role_extruder = row.roles;
        EXPECT_EQ(bed.extruders_in_use(), row.bands) << row.choice << " " << row.support_style;
    }
    // An entry without copies prints nothing: only the support and raft roles count.
    entry.copy_count = 0;
    bed.support_style = 3;
    bed.raft_style = 2;
    bed.role_extruder = {0, 1, 2, 3};
    EXPECT_EQ(bed.extruders_in_use(), 3);
}

using ViewMutexDeathTest = testing::Test;

TEST(ViewMutexDeathTest, TakingItTwiceOrFromAnotherThreadStopsTheProgram) {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are in builds with assertions";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            BedModel bed;
            bed.view_mutex.lock();
            bed.view_mutex.lock();
        },
        "taken again");
    EXPECT_DEATH(
        {
            BedModel bed;
            std::thread other([&] { ViewLock lock(bed.view_mutex); });
            other.join();
        },
        "another thread|other than");
#endif
}

TEST(ViewMutex, TheLockIsHeldOnlyInsideItsScope) {
    BedModel bed;
    EXPECT_FALSE(bed.view_mutex.held_by_this_thread());
    {
        ViewLock lock(bed.view_mutex);
        EXPECT_TRUE(bed.view_mutex.held_by_this_thread());
    }
    EXPECT_FALSE(bed.view_mutex.held_by_this_thread());
}

}  // namespace
