/*
 * Tests the scene's colour rules, grid pitch, floor grid segments and bed rim quads by their
 * outputs alone. Grid segments come back as flat float lists of six values per segment, two x, y,
 * z ends. Rim quads use twelve values per quad, four corners.
 */
#include "view/scene_style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each toolkit colour keeps red, green and blue in its top three bytes. The whole value 255 is a
// special case that turns white. The 0x00ff00ff case has the same low byte but still gives pure
// green.
TEST(SceneColours, ToolkitColoursBecomeRgbaAnd255IsWhite) {
    const struct {
        uint32_t colour;
        Rgba rgba;
    } cases[] = {{255, {1, 1, 1, 1}},
                 {0, {0, 0, 0, 1}},
                 {0xff000000, {1, 0, 0, 1}},
                 {0xf28d3400, {242 / 255.0f, 141 / 255.0f, 52 / 255.0f, 1}},
                 {0x00ff00ff, {0, 1, 0, 1}}};  // the low byte (an index) is not a channel
    for (const auto& c : cases) {
        const Rgba rgba = color_to_rgba(c.colour);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rgba[i], c.rgba[i]) << std::hex << c.colour;
    }
}

TEST(SceneColours, ModelStatesAndPartExtrudersHaveTheirHues) {
    EXPECT_EQ(model_state_colour(true, true), (Rgb3{0.15686275f, 1.0f, 0.44705886f}));
    EXPECT_EQ(model_state_colour(true, false), (Rgb3{0.98039216f, 0.98039216f, 0.6666667f}));
    EXPECT_EQ(model_state_colour(false, true), (Rgb3{1.0f, 0.0f, 0.49803925f}));
    EXPECT_EQ(model_state_colour(false, false), (Rgb3{1.0f, 0.49803925f, 0.0f}));
    EXPECT_EQ(part_extruder_colour(1), (Rgb3{0, 0, 1}));
    EXPECT_EQ(part_extruder_colour(2), (Rgb3{0, 1, 0}));
    EXPECT_EQ(part_extruder_colour(3), (Rgb3{1, 0, 0}));
    EXPECT_EQ(part_extruder_colour(4), (Rgb3{1, 1, 0}));
    // Extruder 0 gets a dark grey, and numbers outside 1..4, such as -1 or 7, all get the same
    // light grey.
    EXPECT_EQ(part_extruder_colour(0), (Rgb3{0.125f, 0.125f, 0.125f}));
    EXPECT_EQ(part_extruder_colour(-1), (Rgb3{0.9f, 0.9f, 0.9f}));
    EXPECT_EQ(part_extruder_colour(7), (Rgb3{0.9f, 0.9f, 0.9f}));
}

// Each expected channel is a fixed value times the 0.5 factor, whatever the green input. For
// example, the green channel is 0.6375 * 0.5 = 0.31875.
TEST(SceneColours, TintIsTakenFromTheUntintedColourAndScaled) {
    const Rgb3 tint = unsupported_tint({0, 1, 0}, 0.5f);
    EXPECT_FLOAT_EQ(tint[0], 0.625f * 0.5f);
    EXPECT_FLOAT_EQ(tint[1], (0.375f + 0.2625f) * 0.5f);
    EXPECT_FLOAT_EQ(tint[2], 0.44375f * 0.5f);
}

TEST(SceneGrid, PitchGrowsTenfoldWithTheScene) {
    EXPECT_EQ(grid_pitch(10000), 10.0f);
    EXPECT_EQ(grid_pitch(20000), 10.0f);
    EXPECT_EQ(grid_pitch(20001), 100.0f);
    EXPECT_EQ(grid_pitch(2.5e6f), 10000.0f);
    EXPECT_EQ(grid_pitch(NAN), 10.0f);
    EXPECT_EQ(grid_pitch(INFINITY), 10.0f);
}

TEST(SceneGrid, RectangularGridStaysOnTheBedAndCoversEveryPitch) {
    // Width 270 and depth 205 centred on the origin bound every end to |x| <= 135 and |y| <=
    // 102.5.
    const BedShape bed{270, 205, 195, false};
    const std::vector<float> segments = grid_segments(bed, 10);
    ASSERT_EQ(segments.size() % 6, 0u);
    int across_y = 0, across_x = 0, vertical = 0;
    for (size_t i = 0; i < segments.size(); i += 6) {
        for (int k = 0; k < 6; k += 3) {
            EXPECT_LE(std::fabs(segments[i + k]), 135.0f);
            EXPECT_LE(std::fabs(segments[i + k + 1]), 102.5f);
        }
        // Floor grid lines lie at z = 0.1. A line whose two ends share y runs along x.
        if (segments[i + 2] == 0.1f && segments[i + 5] == 0.1f) {
            (segments[i + 1] == segments[i + 4] ? across_y : across_x) += 1;
        }
        if (segments[i + 2] != segments[i + 5]) ++vertical;
    }
    // H = trunc(102.5 / 10 + 1) * 10 = 110: y from -110 to 110 in steps of 10, clamped to the rim.
    EXPECT_EQ(across_y, 23);
    // W = trunc(135 / 10 + 1) * 10 = 140, so x runs from -140 to 140 in steps of 10, giving 29
    // lines.
    EXPECT_EQ(across_x, 29);
    EXPECT_EQ(vertical, 4);
    // The 12 segments that are not floor lines include the 4 whose ends differ in height.
    EXPECT_EQ(segments.size() / 6, 23u + 29u + 12u);
}

TEST(SceneGrid, RoundGridChordsEndOnTheEllipse) {
    // A round bed of 200 by 100 is an ellipse with half-axes 100 and 50. Every segment at z = 0
    // must end on it within 1e-3.
    const BedShape bed{200, 100, 150, true};
    const std::vector<float> segments = grid_segments(bed, 10);
    int chords = 0;
    for (size_t i = 0; i < segments.size(); i += 6) {
        if (segments[i + 2] != 0.0f || segments[i + 5] != 0.0f) continue;
        for (int k = 0; k < 6; k += 3) {
            const float ex = segments[i + k] / 100.0f, ey = segments[i + k + 1] / 50.0f;
            EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-3f);
        }
        ++chords;
    }
    // 72 floor arc pieces, chords at |y| = 0..30 (4 values, twice) and |x| = 0..80 (9 values, twice).
    EXPECT_EQ(chords, 72 + 8 + 18);
}

TEST(SceneGrid, AHugeBedOrASmallPitchStaysBounded) {
    const BedShape bed{1e9f, 1e9f, 10, false};
    // A tiny pitch on a huge bed is capped below two million floats. A zero pitch or a NaN size
    // yields no segments.
    EXPECT_LT(grid_segments(bed, 0.001f).size(), 2000000u);
    EXPECT_TRUE(grid_segments(bed, 0.0f).empty());
    EXPECT_TRUE(grid_segments(BedShape{NAN, 1, 1, false}, 10).empty());
}

TEST(SceneRim, FrontSideOfARectangleAndFrontQuarterOfARoundBed) {
    const RimQuads rect = bed_rim_quads(BedShape{270, 205, 195, false});
    ASSERT_EQ(rect.front.size(), 12u);
    // Every y of the single front quad is -102.5, half the depth taken negative.
    for (size_t i = 1; i < rect.front.size(); i += 3) EXPECT_FLOAT_EQ(rect.front[i], -102.5f);
    EXPECT_EQ(rect.sides.size(), 36u);
    const RimQuads round = bed_rim_quads(BedShape{200, 200, 195, true});
    EXPECT_EQ(round.front.size(), 18u * 12u);  // -135 .. -45 degrees in 5-degree steps
    EXPECT_EQ(round.sides.size(), 54u * 12u);
    // The front arc spans -135 to -45 degrees on radius 100, so every y is below 100 * sin(-45) =
    // -70.7.
    for (size_t i = 0; i < round.front.size(); i += 3) EXPECT_LT(round.front[i + 1], -70.0f);
}

}  // namespace
