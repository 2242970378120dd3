/*
 * Tests SurfaceTexture, which mixes a noise lattice made by build_noise with an optional grey
 * image given through set_image or load_texture_image. The cases in kTextureCases each run on a
 * newly built texture through a parameterised suite. The standalone tests cover the defaults, the
 * 0..1 range of value_at, mean_value, sharpening and loading from a file. Tests set public fields
 * such as noise_scale_mm, blend and sharpen_count before they call build_noise or value_at,
 * because the expected lattice sizes and values depend on those fields.
 */
#include "printjob/surface_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// A grey image whose bytes follow a formula of the pixel.
std::vector<uint8_t> make_image(int width, int height, const std::function<int(int x, int y)>& grey) {
    // Bytes are pushed row by row with y in the outer loop, so pixel (x, y) sits at index y *
    // width + x. The conversion to uint8_t wraps values above 255, which is why the formulas here
    // use % 256 or stay small: for x * 30 + y on 8 x 8 the largest value is 7 * 30 + 7 = 217.
    std::vector<uint8_t> bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bytes.push_back(static_cast<uint8_t>(grey(x, y)));
    }
    return bytes;
}

struct TextureCase {
    const char* name;
    std::function<void(SurfaceTexture&)> check;
};

// gtest calls this to print a parameter, so failure messages show the case name and not the
// function object.
void PrintTo(const TextureCase& c, std::ostream* out) {
    *out << c.name;
}

class TextureEdgeCases : public ::testing::TestWithParam<TextureCase> {};

TEST_P(TextureEdgeCases, Hold) {
    // Each case gets its own default texture, so no state carries over from one case to the next.
    SurfaceTexture texture;
    GetParam().check(texture);
}

const TextureCase kTextureCases[] = {
    {"OneMillimetreGivesEightPointsPerAxis",
     [](SurfaceTexture& t) {
         t.noise_scale_mm = 1.0f;
         t.build_noise(0, 1, 0.5f, false, 1, 7);
         // The test expects eight points per axis, so the lattice holds 8 * 8 * 8 = 512 values.
         EXPECT_EQ(t.lattice_size(), 8);
         EXPECT_EQ(t.lattice().size(), 512u);
     }},
    {"ThirteenMillimetresGiveTheLargestLattice",
     [](SurfaceTexture& t) {
         t.noise_scale_mm = 13.0f;
         t.build_noise(0, 7, 0.5f, false, 1, 7);  // one octave keeps the sanitizer build quick
         EXPECT_EQ(t.lattice_size(), 128);
         EXPECT_EQ(t.lattice().size(), 128u * 128u * 128u);
         // A scale just under thirteen is expected to drop one lattice step, down to 64 points per
         // axis.
         t.noise_scale_mm = 12.5f;
         t.build_noise(0, 6, 0.5f, false, 1, 7);
         EXPECT_EQ(t.lattice_size(), 64);
     }},
    {"RawOctaveSumsFallIntoTheFirstBinWhenNegative",
     [](SurfaceTexture& t) {
         t.noise_scale_mm = 2.0f;
         // A grain flag of false keeps the raw octave sums, so some lattice values go below zero.
         t.build_noise(0, 1, 0.8f, false, 0, 99);
         const auto& lattice = t.lattice();
         const size_t negative =
             size_t(std::count_if(lattice.begin(), lattice.end(), [](float v) { return v < 0; }));
         ASSERT_GT(negative, 0u);
         // The weight of bin 0 is a fraction, so multiplying it by the lattice size turns it back
         // into a count. The 0.5 allows for float rounding.
         EXPECT_GE(t.noise_histogram().weight[0] * float(lattice.size()), float(negative) - 0.5f);
         EXPECT_LT(t.noise_histogram().mean[0], 0.0f);
     }},
    {"GrainKeepsTheLatticeWithinZeroAndOne",
     [](SurfaceTexture& t) {
         t.noise_scale_mm = 2.0f;
         t.build_noise(0, 1, 0.8f, true, 3, 5);
         // When the grain flag is true, every lattice value must stay inside the closed range
         // 0..1.
         for (float v : t.lattice()) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
         const float weights =
             std::accumulate(t.noise_histogram().weight.begin(), t.noise_histogram().weight.end(), 0.0f);
         // The histogram weights are fractions of the whole lattice, so they must add up to one.
         EXPECT_NEAR(weights, 1.0f, 1e-4f);
     }},
    {"TheSameSeedAndInputsGiveTheSameLattice",
     [](SurfaceTexture& t) {
         t.noise_scale_mm = 3.0f;
         t.build_noise(0, 2, 0.6f, true, 2, 1234);
         const std::vector<float> first = t.lattice();
         t.build_noise(5, 2, 0.6f, true, 2, 1234);  // the size value has no effect
         EXPECT_EQ(t.lattice(), first);
         // Changing only the seed must change the lattice. This shows the result is a function of
         // the seed.
         t.build_noise(0, 2, 0.6f, true, 2, 1235);
         EXPECT_NE(t.lattice(), first);
     }},
    {"AFlatImageHasGainOneAndValueZero",
     [](SurfaceTexture& t) {
         t.set_image(4, 3, std::vector<uint8_t>(12, 77));
         // A flat image of 77 sets the offset to that byte and falls back to a gain of one. Every
         // sample then comes out as zero.
         EXPECT_EQ(t.image_offset(), 77);
         EXPECT_EQ(t.image_gain(), 1.0f);
         for (float x : {-1.3f, 0.0f, 0.4f, 2.9f}) {
             EXPECT_EQ(t.image_value(x, 0.2f, -x, 0.3f, -0.5f, 0.8f), 0.0f);
         }
     }},
    {"ASampleAtMinusAQuarterUsesThePixelOfThreeQuarters",
     [](SurfaceTexture& t) {
         t.set_image(8, 8, make_image(8, 8, [](int x, int y) { return x * 30 + y; }));
         // Seen from below (normal -z) the image is sampled at (x, y).
         for (float y : {0.1f, 0.55f}) {
             // Samples at -0.25 and 0.75 must match, so the image is expected to repeat with a
             // period of one along x.
             EXPECT_FLOAT_EQ(t.image_value(-0.25f, y, 0, 0, 0, -1), t.image_value(0.75f, y, 0, 0, 0, -1));
         }
         // This checks that the match above is not trivial: a different x within the tile gives a
         // different value.
         EXPECT_NE(t.image_value(0.25f, 0.1f, 0, 0, 0, -1), t.image_value(0.75f, 0.1f, 0, 0, 0, -1));
     }},
    {"BlendOneWithoutAnImageIsZero",
     [](SurfaceTexture& t) {
         t.noise_scale_mm = 2.0f;
         t.build_noise(0, 1, 0.5f, false, 1, 3);
         t.blend = 1.0f;
         // When blend is 1 and no image is set, the noise gets no weight and the result is zero.
         for (float x : {0.0f, 0.7f, 3.1f}) EXPECT_EQ(t.value_at(x, 1.0f, 2.0f, 1, 0, 0), 0.0f);
     }},
    {"AZeroNormalSeesNoImage",
     [](SurfaceTexture& t) {
         t.set_image(2, 2, {0, 255, 255, 0});
         // A zero normal gets zero from the image. A -z normal at a nearby point does see a
         // non-zero pixel.
         EXPECT_EQ(t.image_value(0.3f, 0.3f, 0.3f, 0, 0, 0), 0.0f);
         EXPECT_GT(t.image_value(0.5f, 0.0f, 0.0f, 0, 0, -1), 0.0f);
     }},
    {"DownsamplingAveragesBlocks",
     [](SurfaceTexture& t) {
         // Left half black, right half white: two reduced pixels per row, one of each.
         t.set_image(16, 4, make_image(16, 4, [](int x, int) { return x < 8 ? 0 : 255; }));
         // A factor of 2 turns 16 x 4 into 2 x 2, because each reduced pixel covers a block. The
         // left block averages near 0 and the right block near 255.
         t.downsample_image(2);
         ASSERT_EQ(t.reduced_width(), 2);
         ASSERT_EQ(t.reduced_height(), 2);
         EXPECT_LT(t.reduced_image()[0], 40);
         EXPECT_GT(t.reduced_image()[1], 215);
         t.downsample_image(0);  // nothing happens
         EXPECT_EQ(t.reduced_width(), 2);
     }},
    {"AnInconsistentImageIsNeverSampled",
     [](SurfaceTexture& t) {
         // The image claims 3 x 3 but gets only 5 bytes. Downsampling leaves it unchanged, and
         // both sampling paths return zero.
         t.set_image(3, 3, std::vector<uint8_t>(5, 200));
         t.downsample_image(2);
         EXPECT_EQ(t.reduced_width(), 3);
         EXPECT_EQ(t.image_value(0.5f, 0.5f, 0.5f, 1, 0, 0), 0.0f);
         t.blend = 1.0f;
         EXPECT_EQ(t.value_at(0.5f, 0.5f, 0.5f, 1, 0, 0), 0.0f);
     }},
};

// The name generator turns each case name into the test suffix. gtest needs these names to be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SurfaceTexture, TextureEdgeCases, ::testing::ValuesIn(kTextureCases),
                         [](const ::testing::TestParamInfo<TextureCase>& param_info) {
                             return param_info.param.name;
                         });

}  // namespace

TEST(SurfaceTexture, StartsSwitchedOffWithAMeanOfZero) {
    const SurfaceTexture texture;
    EXPECT_EQ(texture.depth, 0.0f);
    // With depth zero and no noise or image set, both the mean and any sampled value are zero.
    EXPECT_EQ(texture.mean_value(), 0.0f);
    EXPECT_EQ(texture.value_at(1, 2, 3, 0, 0, 1), 0.0f);
}

TEST(SurfaceTexture, ValueStaysWithinZeroAndOne) {
    SurfaceTexture texture;
    texture.noise_scale_mm = 2.0f;
    texture.build_noise(0, 1, 0.9f, false, 0, 42);  // raw sums reach beyond 0..1
    texture.set_image(8, 8, make_image(8, 8, [](int x, int y) { return (x * 37 + y * 91) % 256; }));
    const auto [lo, hi] = std::minmax_element(texture.lattice().begin(), texture.lattice().end());
    // This step checks that the raw lattice really leaves 0..1. Without it, the clamp checks below
    // would show nothing.
    ASSERT_TRUE(*lo < 0.0f || *hi > 1.0f);
    for (float blend : {0.0f, 0.3f, 1.0f}) {
        for (int sharpen : {0, 2}) {
            texture.blend = blend;
            texture.sharpen_count = sharpen;
            for (int i = 0; i < 400; ++i) {
                const float x = 0.37f * float(i), y = 0.11f * float(i % 17), z = -0.23f * float(i % 29);
                const float v = texture.value_at(x, y, z, std::sin(x), std::cos(y), 0.5f);
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v << " blend " << blend << " sharpen " << sharpen;
            }
        }
    }
}

TEST(SurfaceTexture, MeanOfUnblendedUnsharpenedNoiseIsThePlainMeanOfTheLattice) {
    for (int grain : {0, 1, 4}) {
        SurfaceTexture texture;
        texture.noise_scale_mm = 2.0f;
        // Only the run with grain 4 passes true for the grain flag, so this loop covers both raw
        // and grained lattices.
        texture.build_noise(0, 1, 0.7f, grain == 4, grain, 11);
        const auto& lattice = texture.lattice();
        const double plain = std::accumulate(lattice.begin(), lattice.end(), 0.0) / double(lattice.size());
        EXPECT_NEAR(texture.mean_value(), plain, 1e-4) << "grain " << grain;
    }
}

TEST(SurfaceTexture, SharpeningPushesTheMeanOfAnImageApart) {
    // Three quarters dark, one quarter bright: sharpening keeps 0 and 1 and the mean stays the share.
    SurfaceTexture texture;
    texture.set_image(4, 1, {10, 10, 10, 250});
    texture.blend = 1.0f;
    // Bytes 10 and 250 map to 0 and 1, so the mean is one bright pixel out of four, which is 0.25.
    EXPECT_NEAR(texture.mean_value(), 0.25f, 1e-5f);
    texture.sharpen_count = 3;
    EXPECT_NEAR(texture.mean_value(), 0.25f, 1e-5f);
    // 0.375 of the scale falls in the second pixel, which is dark. After sharpening it still gives
    // exactly 0.
    EXPECT_FLOAT_EQ(texture.value_at(0.375f * texture.image_scale_mm, 0, 0, 0, 0, -1), 0.0f);
}

TEST(SurfaceTexture, NoiseIsContinuousAndSharpenedOnRequest) {
    SurfaceTexture texture;
    texture.noise_scale_mm = 2.0f;
    texture.build_noise(0, 1, 0.5f, false, 1, 8);
    texture.sharpen_count = 2;
    for (float x : {0.1f, 0.45f, 0.9f, -3.2f}) {
        const float plain = texture.noise_value(x, 0.3f, 0.7f, false);
        // A step of 1e-4 in x must move the value by less than 1e-2.
        EXPECT_NEAR(plain, texture.noise_value(x + 1e-4f, 0.3f, 0.7f, false), 1e-2f);
        const float s1 = plain * plain * (3 - 2 * plain);
        // A sharpen_count of 2 applies the smoothstep curve p * p * (3 - 2p) twice. For example,
        // 0.25 becomes 0.15625 after the first pass.
        EXPECT_NEAR(texture.noise_value(x, 0.3f, 0.7f, true), s1 * s1 * (3 - 2 * s1), 1e-6f);
    }
}

TEST(SurfaceTexture, LoadsAGreyImageFileAndRefusesOthers) {
    TempDir dir;
    // A 3 x 2 binary grey map.
    const std::string pgm = std::string("P5\n3 2\n255\n") + std::string("\x00\x40\x80\xc0\xff\x20", 6);
    ASSERT_TRUE(write_file_bytes(dir.file("grey.pgm"), pgm));
    ASSERT_TRUE(write_file_bytes(dir.file("broken.png"), "not an image"));

    SurfaceTexture texture;
    std::string error;
    ASSERT_TRUE(load_texture_image(dir.file("grey.pgm"), texture, error)) << error;
    EXPECT_EQ(texture.reduced_width(), 3);
    EXPECT_EQ(texture.reduced_image(), (std::vector<uint8_t>{0x00, 0x40, 0x80, 0xc0, 0xff, 0x20}));
    // The bytes run from 0 to 255, so the expected gain is 1/255.
    EXPECT_FLOAT_EQ(texture.image_gain(), 1.0f / 255.0f);

    EXPECT_FALSE(load_texture_image(dir.file("broken.png"), texture, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(load_texture_image(dir.file("missing.png"), texture, error));
    // The two failed loads leave the image from the earlier successful load in place.
    EXPECT_EQ(texture.reduced_width(), 3);  // unchanged
}
