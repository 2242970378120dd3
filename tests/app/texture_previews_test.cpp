// The texture wizard's previews as pixels: the noise square and its mean, the image over two repeats
// stretched to the full grey range with the repeats tinted green, and the seed's text.
#include "app/texture_previews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "printjob/surface_texture.h"

namespace {

// Fixed settings and seed 1234 make the noise field repeatable, so the preview and the direct
// noise_value calls below sample the same field.
SurfaceTexture noise_texture() {
    SurfaceTexture texture;
    texture.noise_scale_mm = 10;
    texture.sharpen_count = 1;
    texture.build_noise(6, 2, 0.42f, true, 1, 1234);
    return texture;
}

TEST(NoisePreview, SquareOfTheSmallerSideLessTwentyWithItsMean) {
    const SurfaceTexture texture = noise_texture();
    // A 512 by 300 area gives a side of 280: the smaller side, 300, less 20.
    const NoisePreview preview = noise_preview(texture, 512, 300, 0.25f);
    ASSERT_EQ(preview.side_px, 280);
    ASSERT_EQ(preview.grey.size(), 280u * 280u);
    double sum = 0;
    // Every 7th pixel on both axes is sampled, giving 40 by 40 = 1600 samples, so the mean is
    // checked against sum / 1600 with a loose tolerance.
    for (int i = 0; i < 280; i += 7) {
        for (int j = 0; j < 280; j += 7) {
            const float value = texture.noise_value(j / 280.0f, i / 280.0f, 0.25f, true);
            sum += value;
            // Pixel (j, i) is the noise at (j / 280, i / 280) times 255.999, clamped, so a value
            // of 1.0 gives 255 and never 256.
            EXPECT_EQ(preview.grey[size_t(i) * 280 + j], std::clamp(int(value * 255.999f), 0, 255));
        }
    }
    EXPECT_GT(preview.mean_value, 0.0);
    EXPECT_LT(preview.mean_value, 1.0);
    EXPECT_NEAR(preview.mean_value, sum / (40.0 * 40.0), 0.05);
    // The smaller side is 15, and 15 less 20 is negative, so the square has no side at all.
    EXPECT_EQ(noise_preview(texture, 15, 100, 0).side_px, 0);
}

TEST(ImagePreview, TwoRepeatsStretchedWithGreenOutsideTheCentreTile) {
    SurfaceTexture texture;
    texture.blend = 1;
    texture.image_scale_mm = 1;
    std::vector<uint8_t> grey(16 * 16);
    // Each row ramps 0, 16, …, 240 across its columns, so the image never reaches 255 and only the
    // stretch can make the brightest pixel 255.
    for (int i = 0; i < 16 * 16; ++i) grey[size_t(i)] = static_cast<uint8_t>((i % 16) * 16);
    texture.set_image(16, 16, grey);
    const ImagePreview preview = image_preview(texture, 1.0f);
    const int e = 5;  // 5.12 x 1 mm + 0.5
    ASSERT_EQ(preview.side_px, 2 * e);
    int darkest = 255, brightest = 0;
    for (int i = 0; i < 2 * e; ++i) {
        for (int j = 0; j < 2 * e; ++j) {
            const uint8_t* px = &preview.rgb[(size_t(i) * 2 * e + j) * 3];
            darkest = std::min<int>(darkest, px[1]);
            brightest = std::max<int>(brightest, px[1]);
            // The centre tile spans e/2 to 3e/2 on each axis, compared at double size to stay in
            // integers: for e = 5, rows 0–2 and 8–9 are repeats and rows 3–7 are central.
            const bool repeat = 2 * i < e || 2 * i > 3 * e || 2 * j < e || 2 * j > 3 * e;
            // In the repeats red is 3/4 of green, which is the green tint; in the centre tile all
            // channels are equal. Blue always matches red.
            EXPECT_EQ(px[0], repeat ? px[1] * 3 / 4 : px[1]) << i << " " << j;
            EXPECT_EQ(px[0], px[2]);
        }
    }
    // Green carries the stretched grey in both regions, so its extremes show the full 0–255 range.
    EXPECT_EQ(darkest, 0);
    EXPECT_EQ(brightest, 255);
}

TEST(ImagePreview, NothingWithoutAnImage) {
    SurfaceTexture texture;
    EXPECT_EQ(image_preview(texture, 25).side_px, 0);
}

TEST(ImagePreview, TypedScalesOfAnySizeStayBounded) {
    SurfaceTexture texture;
    texture.blend = 1;
    texture.set_image(4, 4, std::vector<uint8_t>(16, 100));
    // An enormous typed scale is clamped to a 1024-pixel side, while NaN and negative scales give
    // no preview.
    EXPECT_EQ(image_preview(texture, 1e30f).side_px, 1024);
    EXPECT_EQ(image_preview(texture, NAN).side_px, 0);
    EXPECT_EQ(image_preview(texture, -3).side_px, 0);
}

TEST(SeedText, UpperCaseHexadecimal) {
    EXPECT_EQ(seed_text(0), "0");
    // Upper-case digits with no leading zeros; 0x80000000 shows the top bit printed as an unsigned
    // value.
    EXPECT_EQ(seed_text(0xC0FFEEu), "C0FFEE");
    EXPECT_EQ(seed_text(0x80000000u), "80000000");
}

}  // namespace
