// The 3D view window on a virtual screen with Mesa's software renderer: pixels read back at points
// projected with the frame's own camera must show what the scene puts there.
#include "view/opengl_box.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "geometry/mesh_test_shapes.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

constexpr int kWidth = 485, kHeight = 410;

class ViewWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!start_gui_test_display()) GTEST_SKIP() << "no display";
        bed.hooks.busy = [] { return false; };
        box = std::make_unique<OpenGLbox>(100, 100, kWidth, kHeight, "3D Window", bed);
        box->end();
        show_and_wait(box.get());
    }
    void TearDown() override {
        if (box) box->hide();
        box.reset();
        pump_events(0.02);
    }

    // Draws a frame and reads the whole window (kept as a picture when PLYVANDER_VIEW_PICTURES names a folder).
    Pixels frame() {
        Pixels pixels = read_window_pixels(box.get(), 0, 0, kWidth, kHeight);
        if (const char* folder = std::getenv("PLYVANDER_VIEW_PICTURES")) {
            const std::string name = std::string(folder) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                     std::to_string(pictures_++) + ".ppm";
            if (FILE* file = std::fopen(name.c_str(), "wb")) {
                std::fprintf(file, "P6\n%d %d\n255\n", pixels.width, pixels.height);
                std::fwrite(pixels.rgb.data(), 1, pixels.rgb.size(), file);
                std::fclose(file);
            }
        }
        return pixels;
    }
    int pictures_ = 0;

    // The pixel where a scene point lands in the last frame.
    Rgb at(const Pixels& pixels, std::array<float, 3> point) {
        float x = 0, y = 0, depth = 0;
        EXPECT_TRUE(project_to_window(box->last_projection(), box->last_model_view(), kWidth, kHeight, point, x, y,
                                      depth));
        return pixels.at(std::clamp(int(x), 0, kWidth - 1), std::clamp(int(y), 0, kHeight - 1));
    }

    // True when some pixel within `radius` of the point's projection satisfies `test`.
    bool near(const Pixels& pixels, std::array<float, 3> point, int radius, const std::function<bool(Rgb)>& test) {
        float x = 0, y = 0, depth = 0;
        if (!project_to_window(box->last_projection(), box->last_model_view(), kWidth, kHeight, point, x, y, depth))
            return false;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = int(x) + dx, py = int(y) + dy;
                if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && test(pixels.at(px, py))) return true;
            }
        return false;
    }

    RecordingUserInterface* ui = nullptr;
    BedModel bed;
    std::unique_ptr<OpenGLbox> box;
};

Rgb rgb_of(uint32_t colour) { return {int(colour >> 24), int((colour >> 16) & 255), int((colour >> 8) & 255)}; }

TEST_F(ViewWindow, EmptyRectangularBedRimAndGrid) {
    const Pixels pixels = frame();
    EXPECT_NE(box->renderer_name(), "");
    EXPECT_TRUE(colours_near(at(pixels, {0, -102.5f, -2.5f}), rgb_of(bed.foreground), 8)) << box->renderer_name();
    EXPECT_TRUE(colours_near(at(pixels, {0, 102.5f, -2.5f}), rgb_of(bed.bed_side_color), 8));
    EXPECT_TRUE(near(pixels, {37, 0, 0.1f}, 1, [](Rgb c) { return colours_near(c, Rgb{64, 64, 128}, 12); }));
    bed.layout_fits = false;
    const Pixels red = frame();
    EXPECT_TRUE(near(red, {37, 0, 0.1f}, 1, [](Rgb c) { return colours_near(c, Rgb{255, 0, 0}, 12); }));
}

}  // namespace
