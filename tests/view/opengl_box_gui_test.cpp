// The 3D view window on a virtual screen with Mesa's software renderer: pixels read back at points
// projected with the frame's own camera must show what the scene puts there.
#include "view/opengl_box.h"

#include <FL/Fl.H>
#include <FL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "geometry/mesh_test_shapes.h"
#include "printjob/layer_merge.h"
#include "support/gui_test_support.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"
#include "view/internal/gl_text.h"

namespace {

// Window size in pixels; the projections and the pixel clamps below use the same numbers.
constexpr int kWidth = 485, kHeight = 410;

// Takes red from the top byte, green and blue from the next two, and ignores the low byte:
// 0x00ff0000 gives (0, 255, 0).
Rgb rgb_of(uint32_t colour) {
    return {int(colour >> 24), int((colour >> 16) & 255), int((colour >> 8) & 255)};
}

// 255.99 lets 1.0 truncate to 255 instead of 256; 0.5 becomes 127.
Rgb rgb_of(const Rgb3& c) {
    return {int(c[0] * 255.99f), int(c[1] * 255.99f), int(c[2] * 255.99f)};
}

// The colour the view gives a path type, in 0..255 steps, to compare with read-back pixels.
Rgb type_colour(int32_t type) {
    float r, g, b;
    path_display_color(type, r, g, b, 0.3f);
    return rgb_of(Rgb3{r, g, b});
}

// Skips every test when no display can be started; otherwise opens a kWidth x kHeight view on its
// own bed with no summary text and waits until it is shown.
class ViewWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!start_gui_test_display()) GTEST_SKIP() << "no display";
        bed.hooks.busy = [] { return false; };
        box = std::make_unique<OpenGLbox>(100, 100, kWidth, kHeight, "3D Window", bed);
        box->end();
        bed.show_summary = false;  // no text over the pixels the tests read
        show_and_wait(box.get());
    }
    // The window is hidden before it is destroyed, and 0.02 s of events are pumped so the toolkit
    // handles that before the next test.
    void TearDown() override {
        if (box) box->hide();
        box.reset();
        pump_events(0.02);
    }

    // Draws a frame and reads the whole window (kept as a picture when PLYVANDER_VIEW_PICTURES names a
    // folder).
    Pixels frame() {
        // The whole window is read, so pixels.at(x, y) matches the projected coordinates used by
        // near and at.
        Pixels pixels = read_window_pixels(box.get(), 0, 0, kWidth, kHeight);
        if (const char* folder = std::getenv("PLYVANDER_VIEW_PICTURES")) {
            // Files are named after the test and a counter kept per fixture, so several frames of
            // one test are kept apart.
            const std::string name = std::string(folder) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                     std::to_string(pictures_++) + ".ppm";
            if (FILE* file = std::fopen(name.c_str(), "wb")) {
                // Binary PPM: a "P6" header with width, height and 255, then the raw RGB bytes; a
                // file that cannot be opened is skipped quietly.
                std::fprintf(file, "P6\n%d %d\n255\n", pixels.width, pixels.height);
                std::fwrite(pixels.rgb.data(), 1, pixels.rgb.size(), file);
                std::fclose(file);
            }
        }
        return pixels;
    }

    // True when some pixel within `radius` of the point's projection in the last frame satisfies `test`.
    bool near(const Pixels& pixels, std::array<float, 3> point, int radius,
              const std::function<bool(Rgb)>& test) {
        float x = 0, y = 0, depth = 0;
        // A point that cannot be projected counts as not found.
        if (!project_to_window(box->last_projection(), box->last_model_view(), kWidth, kHeight, point, x, y,
                               depth))
            return false;
        // Scans a (2 x radius + 1) square around the projection, skipping pixels outside the
        // window.
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = int(x) + dx, py = int(y) + dy;
                if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && test(pixels.at(px, py))) return true;
            }
        return false;
    }
    // Reads one pixel; a failed projection fails the test, and coordinates are clamped so an
    // off-window point reads an edge pixel.
    Rgb at(const Pixels& pixels, std::array<float, 3> point) {
        float x = 0, y = 0, depth = 0;
        EXPECT_TRUE(project_to_window(box->last_projection(), box->last_model_view(), kWidth, kHeight, point,
                                      x, y, depth));
        return pixels.at(std::clamp(int(x), 0, kWidth - 1), std::clamp(int(y), 0, kHeight - 1));
    }

    // An entry on the bed at the origin, set up from triangles (or a test model) with one copy.
    ModelEntry& add_model(const std::vector<float>& triangles, const std::string& file = {}) {
        // An empty file name builds from the given triangles; otherwise the test model file is
        // read and the triangles are ignored.
        auto entry = std::make_unique<ModelEntry>("model");
        if (file.empty()) {
            entry->setup({}, 1, 0.0f, triangles, false);
        } else {
            entry->setup({test_data_path(file)}, 1, 0.0f, {}, false);
        }
        ModelEntry& added = bed.add_entry(std::move(entry));
        place(added);
        return added;
    }
    // One copy at the origin; the layout size is taken from the bed box and the height,
    // arrange_pending is cleared, and view preset 'o' is chosen.
    void place(ModelEntry& entry) {
        entry.copy_count = 1;
        entry.placements = {0, 0, 0};
        const Vector3d extent = entry.geometry.bed_box_max - entry.geometry.bed_box_min;
        bed.layout_size_x = float(extent.x);
        bed.layout_size_y = float(extent.y);
        bed.layout_size_z = entry.height;
        bed.arrange_pending = false;
        box->set_view_preset('o');
    }

    int pixels_near(const Pixels& pixels, Rgb colour, int tolerance) {
        return pixels.count([&](Rgb c) { return colours_near(c, colour, tolerance); });
    }

    BedModel bed;
    std::unique_ptr<OpenGLbox> box;
    int pictures_ = 0;
};

// Points 2.5 mm below the surface just off the front edge show the foreground, those at the back
// and side show the side colour; the grid near (37, 0) is blue-grey and turns red once layout_fits
// is false.
TEST_F(ViewWindow, RectangularBedRimSidesAndGridRedWhenTheLayoutDoesNotFit) {
    const Pixels pixels = frame();
    EXPECT_NE(box->renderer_name(), "");
    EXPECT_TRUE(colours_near(at(pixels, {0, -102.5f, -2.5f}), rgb_of(bed.foreground), 8));
    EXPECT_TRUE(colours_near(at(pixels, {0, 102.5f, -2.5f}), rgb_of(bed.bed_side_color), 8));
    EXPECT_TRUE(colours_near(at(pixels, {-135, 50, -2.5f}), rgb_of(bed.bed_side_color), 8));
    EXPECT_TRUE(near(pixels, {37, 0, 0.1f}, 1, [](Rgb c) { return colours_near(c, Rgb{64, 64, 128}, 12); }));
    EXPECT_FALSE(near(pixels, {37, 0, 0.1f}, 1, [](Rgb c) { return colours_near(c, Rgb{255, 0, 0}, 12); }));
    bed.layout_fits = false;
    const Pixels red = frame();
    EXPECT_TRUE(near(red, {37, 0, 0.1f}, 1, [](Rgb c) { return colours_near(c, Rgb{255, 0, 0}, 12); }));
}

// Radius 100 from the 200 mm bed; the last point lies on the rim at -0.4 rad, about -23 degrees
// from the x axis.
TEST_F(ViewWindow, RoundBedFrontQuarterTakesTheForeground) {
    bed.round_bed = true;
    bed.bed_x = bed.bed_y = 200;
    const Pixels pixels = frame();
    EXPECT_TRUE(colours_near(at(pixels, {0, -100, -2.5f}), rgb_of(bed.foreground), 8));
    EXPECT_TRUE(colours_near(at(pixels, {0, 100, -2.5f}), rgb_of(bed.bed_side_color), 8));
    // Just past the front quarter the side colour begins.
    EXPECT_TRUE(colours_near(at(pixels, {float(100 * std::cos(-0.4)), float(100 * std::sin(-0.4)), -2.5f}),
                             rgb_of(bed.bed_side_color), 8));
}

TEST_F(ViewWindow, BedModelIsDrawnGrey) {
    // A 200 x 150 mm plate 2 mm thick under the bed's surface.
    const std::vector<float> plate = box_soup(-100, -75, -2.5f, 100, 75, -0.5f);
    bed.bed_vertices = plate;
    bed.bed_normals.clear();
    // One normal per triangle, the normalised cross product of two edges, pushed three times so
    // each of its vertices has one.
    for (size_t t = 0; t + 8 < plate.size(); t += 9) {
        const float ux = plate[t + 3] - plate[t], uy = plate[t + 4] - plate[t + 1],
                    uz = plate[t + 5] - plate[t + 2];
        const float vx = plate[t + 6] - plate[t], vy = plate[t + 7] - plate[t + 1],
                    vz = plate[t + 8] - plate[t + 2];
        float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            for (float c : n) bed.bed_normals.push_back(c / l);
    }
    const Pixels pixels = frame();
    // With a bed model, the plate point must be grey (saturation below 0.08, red above 60) and no
    // pixel may be near the rim colour.
    const Rgb plate_pixel = at(pixels, {25, -35, -0.5f});  // between grid lines
    EXPECT_LT(saturation(plate_pixel), 0.08) << plate_pixel.r << " " << plate_pixel.g << " " << plate_pixel.b;
    EXPECT_GT(plate_pixel.r, 60);
    // No rim is drawn over a bed model.
    EXPECT_EQ(pixels_near(pixels, rgb_of(bed.foreground), 10), 0);
}

// Each row sets fit and currency and reads the cube's centre: hue within 8 degrees and saturation
// inside its range; only the fitting but stale case is pale.
TEST_F(ViewWindow, ModelHueTellsWhetherItFitsAndIsCurrent) {
    ModelEntry& cube = add_model(box_soup(-10, -10, 0, 10, 10, 20));
    const struct {
        bool fits, current;
        double hue;
        double min_saturation, max_saturation;
    } cases[] = {{true, true, 141, 0.5, 1.0},
                 {true, false, 60, 0.15, 0.45},
                 {false, true, 330, 0.5, 1.0},
                 {false, false, 30, 0.5, 1.0}};
    for (const auto& c : cases) {
        bed.layout_fits = c.fits;
        cube.slice_current = c.current;
        const Pixels pixels = frame();
        const Rgb centre = at(pixels, {0, 0, 10});
        EXPECT_NEAR(hue_degrees(centre), c.hue, 8) << c.fits << c.current;
        EXPECT_GE(saturation(centre), c.min_saturation) << c.fits << c.current;
        EXPECT_LE(saturation(centre), c.max_saturation) << c.fits << c.current;
    }
}

// The part extruders cycle 1, 2, 3, 4; unselected the model shows no strong blue, selected it must
// show at least 21 pixels of each of the four hues looked for.
TEST_F(ViewWindow, SelectedModelShowsItsPartsInTheirExtruderColours) {
    ModelEntry& model = add_model({}, "Tolerance_6shells.stl");
    ASSERT_GE(model.part_extruders.size(), 4u);
    for (size_t k = 0; k < model.part_extruders.size(); ++k) model.part_extruders[k].choice = int(k % 4) + 1;
    // Hue distance is taken round the circle, so 355 and 5 degrees are 10 apart.
    auto count_hue = [](const Pixels& pixels, double hue) {
        return pixels.count([&](Rgb c) {
            const double h = hue_degrees(c), d = std::min(std::fabs(h - hue), 360 - std::fabs(h - hue));
            return saturation(c) > 0.6 && std::max({c.r, c.g, c.b}) > 60 && d < 12;
        });
    };
    const Pixels plain = frame();
    EXPECT_EQ(count_hue(plain, 240), 0);
    model.selected = true;
    const Pixels pixels = frame();
    for (const double hue : {240.0, 120.0, 0.0, 60.0}) EXPECT_GT(count_hue(pixels, hue), 20) << hue;
}

// A sliced cube merged onto the bed, shown layer by layer.
class SlicedCubeView : public ViewWindow {
  protected:
    // Returns at once when the base skipped; slices the calibration cube with sparse infill on
    // every layer, merges it into 0.3 mm bed layers, bumps layers_generation, and switches to
    // Paths mode (2).
    void SetUp() override {
        ViewWindow::SetUp();
        if (IsSkipped()) return;
        SlicedModel sliced;
        SliceSettings settings = quick_slice_settings();
        settings.stacked_infill_layers = 0;  // sparse infill on every layer
        ASSERT_TRUE(sliced.slice("xyzCalibration_cube.stl", settings));
        cube = &bed.add_entry(std::move(sliced.entry));
        cube->slice_current = true;
        place(*cube);
        LayerMergeOptions options;
        options.layer_thickness_mm = options.base_layer_thickness_mm = 0.3f;
        build_bed_layers({cube}, options, bed.bed_layers, bed.bed_extruder_order);
        ++bed.layers_generation;
        ASSERT_GT(bed.bed_layers.size(), 10u);
        bed.raft_base_layer = 0.3f;
        box->set_view_mode(2);
    }
    // Shows layer `index` (1-based) in Paths mode.
    Pixels layer(int index) {
        // The shown layer is set first, then a frame is drawn and read.
        bed.set_shown_layer(float(index), 0, 0, 0);
        return frame();
    }
    // A path pixel is anything not near the 15-grey background, the grid colour, or int(15 x 0.95)
    // = 14 grey.
    int path_pixels(const Pixels& pixels) {
        const Rgb background{15, 15, 15};
        return pixels.count([&](Rgb c) {
            return !colours_near(c, background, 6) && !colours_near(c, Rgb{64, 64, 128}, 10) &&
                   !colours_near(c, Rgb{int(15 * 0.95), int(15 * 0.95), int(15 * 0.95)}, 6);
        });
    }
    ModelEntry* cube = nullptr;
};

// Each outline point must have a perimeter pixel within 5 pixels; inside, plain and stacked sparse
// infill together must exceed 50 pixels.
TEST_F(SlicedCubeView, MiddleLayerHasPerimetersOnTheOutlineAndSparseInside) {
    const Pixels middle = layer(int(bed.bed_layers.size() / 2));
    const Rgb perimeter = type_colour(PathType::Perimeter);
    // The cube's outline lies 10 mm from its centre (the letters cut notches near the middle of two sides).
    for (const auto& p :
         std::vector<std::array<float, 3>>{{-9.8f, -5, 0}, {9.8f, 6, 0}, {-6, -9.8f, 0}, {5, 9.8f, 0}})
        EXPECT_TRUE(near(middle, p, 5, [&](Rgb c) { return colours_near(c, perimeter, 12); }))
            << p[0] << "," << p[1];
    // Sparse infill inside, plain or stacked.
    EXPECT_GT(pixels_near(middle, type_colour(PathType::SparseInfill), 12) +
                  pixels_near(middle, type_colour(PathType::StackedSparseInfill), 12),
              50);
    EXPECT_EQ(bed.view_mode, 2);
    // 1.5707951 is just below pi / 2 (about 1.5707963).
    EXPECT_FLOAT_EQ(bed.cam_pitch, 1.5707951f);  // Paths mode looks straight down

    // The first layer is solid only: more than 50 solid pixels and none of either sparse colour.
    const Pixels first = layer(1);
    EXPECT_GT(pixels_near(first, type_colour(PathType::Solid), 12), 50);
    EXPECT_EQ(pixels_near(first, type_colour(PathType::SparseInfill), 12), 0);
    EXPECT_EQ(pixels_near(first, type_colour(PathType::StackedSparseInfill), 12), 0);
}

// Dark red means red between 101 and 149 with green and blue under 30; the middle layer shows none
// until show_previous_layer is set.
TEST_F(SlicedCubeView, PreviousLayerAddsDarkRed) {
    const int index = int(bed.bed_layers.size() / 2);
    auto dark_red = [](Rgb c) { return c.r > 100 && c.r < 150 && c.g < 30 && c.b < 30; };
    EXPECT_EQ(layer(index).count(dark_red), 0);
    bed.show_previous_layer = true;
    EXPECT_GT(layer(index).count(dark_red), 50);
    // Never while G-code is written.
    box->hooks.exporting_gcode = [] { return true; };
    EXPECT_EQ(layer(index).count(dark_red), 0);
}

TEST_F(SlicedCubeView, FixedExtruderColourLeavesOnlyItAndItsTint) {
    // All four extruders decode to pure green, so every path pixel must be that green or its
    // unsupported tint and nothing else.
    bed.extruder_color = {0x00ff0000, 0x00ff0000, 0x00ff0000, 0x00ff0000};
    const Pixels pixels = layer(int(bed.bed_layers.size() / 2));
    const Rgb green{0, 255, 0}, tint = rgb_of(unsupported_tint({0, 1, 0}, 1));
    const int paths = path_pixels(pixels);
    EXPECT_GT(paths, 100);
    EXPECT_EQ(pixels_near(pixels, green, 10) + pixels_near(pixels, tint, 10), paths);
}

// Each call redraws the same layer; 1.0 must cover more pixels than 0.5, and 0.0 draws no pixels
// and no path vertices.
TEST_F(SlicedCubeView, PathFractionReplaysTheLayer) {
    const int index = int(bed.bed_layers.size() / 2);
    box->set_path_fraction(1.0f);
    const int whole = path_pixels(layer(index));
    box->set_path_fraction(0.5f);
    const int half = path_pixels(layer(index));
    box->set_path_fraction(0.0f);
    const int none = path_pixels(layer(index));
    EXPECT_GT(whole, half);
    EXPECT_GT(half, 0);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(box->last_path_vertices(), 0u);
}

// A close, tilted camera in 3D mode looks at the ribbons of the middle layer; interacting is
// cleared before the frame is drawn.
TEST_F(SlicedCubeView, RibbonWallsAreShadedUnlikeTheirTops) {
    EXPECT_TRUE(box->set_paths_in_3d(true));  // llvmpipe draws ribbons
    box->set_view_mode(1);
    box->set_view_preset('o');
    Camera camera = box->camera();
    camera.pitch = 0.6f;
    camera.distance = 30.0f;
    camera.target = {-10, -10, 10};
    box->set_camera(camera);
    bed.set_shown_layer(float(bed.bed_layers.size() / 2), 0, 0, 0);
    bed.interacting = 0;
    const Pixels pixels = frame();
    // Perimeter-coloured pixels in two clearly different brightnesses: lit tops and walls turned aside.
    const double perimeter_hue = hue_degrees(type_colour(PathType::Perimeter));
    // Perimeter-hued pixels above 0.85 of the plain perimeter value count as lit tops, those
    // between 30 and 0.7 of it as walls; the band between counts as neither.
    int bright = 0, dark = 0;
    const int top_value = std::max({type_colour(PathType::Perimeter).r, type_colour(PathType::Perimeter).g,
                                    type_colour(PathType::Perimeter).b});
    // count is used only for its side effect of filling bright and dark.
    pixels.count([&](Rgb c) {
        const double d = std::fabs(hue_degrees(c) - perimeter_hue);
        if (saturation(c) < 0.4 || std::min(d, 360 - d) > 10) return false;
        const int value = std::max({c.r, c.g, c.b});
        if (value > top_value * 0.85) ++bright;
        if (value < top_value * 0.7 && value > 30) ++dark;
        return true;
    });
    EXPECT_GT(bright, 30);
    EXPECT_GT(dark, 30);
}

// Ten unchanged frames must build the path arrays once; bumping layers_generation forces exactly
// one more build.
TEST_F(SlicedCubeView, TenUnchangedFramesBuildThePathArraysOnce) {
    box->set_view_mode(1);
    for (int k = 0; k < 10; ++k) frame();
    EXPECT_EQ(box->path_arrays().build_count(), 1u);
    EXPECT_GT(box->last_path_vertices(), 0u);
    ++bed.layers_generation;
    frame();
    EXPECT_EQ(box->path_arrays().build_count(), 2u);
}

// The erased order key is the one set_shown_layer returns; the layer then draws no path pixels and
// drawing does not add the key back.
TEST_F(SlicedCubeView, ALayerWithoutAnOrderCodeDrawsNothing) {
    const int index = int(bed.bed_layers.size() / 2);
    const float key = bed.set_shown_layer(float(index), 0, 0, 0);
    bed.bed_extruder_order.erase(key);
    const Pixels pixels = layer(index);
    EXPECT_EQ(path_pixels(pixels), 0);
    EXPECT_EQ(bed.bed_extruder_order.count(key), 0u);
}

// Our perspective and look-at matrices are compared with GLU's element by element, with tolerances
// 1e-5 and 1e-4 scaled by 1 + |value|.
TEST_F(ViewWindow, MatricesEqualGlu) {
    frame();
    box->make_current();
    const struct {
        float fovy, aspect, near_mm, far_mm;
    } perspectives[] = {{65, 485.0f / 410.0f, 1.0f, 10000.0f}, {30, 2.0f, 0.1f, 50.0f}};
    for (const auto& p : perspectives) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(p.fovy, p.aspect, p.near_mm, p.far_mm);
        float glu[16];
        glGetFloatv(GL_PROJECTION_MATRIX, glu);
        const Matrix4 ours = perspective_matrix(p.fovy, p.aspect, p.near_mm, p.far_mm);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], glu[i], 1e-5f * (1 + std::fabs(glu[i]))) << i;
    }
    const std::array<float, 3> eyes[] = {{100, -50, 80}, {-20, 300, 5}};
    for (const auto& eye : eyes) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(eye[0], eye[1], eye[2], 3, 4, 5, 0.1, 0.2, 1);
        float glu[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, glu);
        const Matrix4 ours = look_at_matrix(eye, {3, 4, 5}, {0.1f, 0.2f, 1});
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], glu[i], 1e-4f * (1 + std::fabs(glu[i]))) << i;
    }
}

// Only "GDI Generic" is refused; a null name and an llvmpipe name are both accepted.
TEST_F(ViewWindow, RibbonsAreRefusedOnlyForTheWindowsSoftwareRenderer) {
    frame();
    EXPECT_TRUE(box->set_paths_in_3d(true));
    EXPECT_TRUE(bed.paths_in_3D);
    EXPECT_FALSE(ribbons_supported("GDI Generic"));
    EXPECT_TRUE(ribbons_supported(nullptr));
    EXPECT_TRUE(ribbons_supported("llvmpipe (LLVM 15.0.6, 256 bits)"));
}

// A drop is sent as FL_PASTE with the text in Fl::e_text; apart, each name is opened on its own
// and arrange_pending is set; as one model, both names go in one call and interacting becomes 1.
TEST_F(ViewWindow, DroppedFilesAreOpenedAndArranged) {
    std::vector<std::vector<std::string>> opened;
    box->hooks.open_files = [&](const std::vector<std::string>& names) { opened.push_back(names); };
    bool one_model = false;
    box->hooks.load_as_one_model = [&] { return one_model; };
    auto drop = [&](const char* text) {
        Fl::e_text = const_cast<char*>(text);
        Fl::e_length = int(std::strlen(text));
        return box->handle(FL_PASTE);
    };
    bed.arrange_pending = false;
    EXPECT_EQ(drop("file:///tmp/a%20(1).stl\r\nfile:///tmp/m%C3%B6del.stl\r\n"), 1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::vector<std::string>{"/tmp/a (1).stl"});
    EXPECT_EQ(opened[1], std::vector<std::string>{"/tmp/m\xC3\xB6"
                                                  "del.stl"});
    EXPECT_TRUE(bed.arrange_pending);
    one_model = true;
    opened.clear();
    drop("/tmp/x.stl\n/tmp/y.stl\n");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].size(), 2u);
    EXPECT_EQ(bed.interacting, 1);
}

// One wheel step up divides the camera distance by 1.1; the frame_drawn hook then shows that
// view_mutex is not held while a frame is drawn.
TEST_F(ViewWindow, WheelZoomsAndAFrameTakesOnlyTheToolkitLock) {
    frame();
    const float before = bed.cam_distance;
    Fl::e_dy = -1;
    EXPECT_EQ(box->handle(FL_MOUSEWHEEL), 1);
    EXPECT_NEAR(bed.cam_distance, before / 1.1f, 1e-3f);
    EXPECT_EQ(bed.interacting, 1);
    bool held = true;
    box->hooks.frame_drawn = [&] { held = bed.view_mutex.held_by_this_thread(); };
    frame();
    EXPECT_FALSE(held);
}

}  // namespace

// The summary keeps its blanks: with blanks between its words the drawn text is wider by their room.
TEST_F(ViewWindow, SummaryTextKeepsItsBlanks) {
    // The summary is switched on only for this test, since the fixture hides it for the others.
    bed.show_summary = true;
    // Measures the horizontal extent of foreground-coloured pixels in the top 60 rows of the right
    // half; with no such pixel it returns -1 - kWidth.
    auto drawn_width = [&](const char* text) {
        bed.summary_text = text;
        box->redraw();
        const Pixels pixels = frame();
        const Rgb text_colour = rgb_of(bed.foreground);
        int left = kWidth, right = -1;
        // The right half: the memory figure stands at the left in the same colour.
        for (int y = 0; y < 60; ++y) {
            for (int x = kWidth / 2; x < kWidth; ++x) {
                if (!colours_near(pixels.at(x, y), text_colour, 30)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        return right - left;
    };
    // The spaced text adds three gaps of three blanks, nine in all, to the same four letters.
    const int joined = drawn_width("\nWWWW");
    const int spaced = drawn_width("\nW   W   W   W");
    EXPECT_GT(joined, 20);
    // The blank width is measured in Helvetica bold 12, the font this expectation assumes for the
    // summary, and compared within 3 pixels.
    gl_font(FL_HELVETICA_BOLD, 12);
    const int blanks = static_cast<int>(gl_width("   ") * 3);
    EXPECT_NEAR(spaced - joined, blanks, 3) << "nine blanks are " << blanks << " pixels wide";
}

// Runs are (start, length) pairs between blanks and tabs: in "  'a'  \tb " the quote run starts at
// 2 with length 3, and b at 8 with length 1.
TEST(GlTextRuns, RunsLieBetweenBlanks) {
    const struct {
        const char* line;
        std::vector<std::pair<size_t, size_t>> runs;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"Generic 200mm Printer", {{0, 7}, {8, 5}, {14, 7}}},
        {"  'a'  \tb ", {{2, 3}, {8, 1}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<size_t, size_t>> got;
        for (const TextRun& run : text_runs(c.line)) got.emplace_back(run.start, run.length);
        EXPECT_EQ(got, c.runs) << c.line;
    }
}
