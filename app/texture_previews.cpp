/*
 * Turns a surface texture into preview pixels. noise_preview samples the noise over one period
 * into grey bytes, image_preview reduces the image, samples two repeats and stretches them to the
 * full range, and seed_text formats the seed.
 */
#include "app/texture_previews.h"

#include <algorithm>
#include <cmath>

#include "platform/c_locale_format.h"
#include "printjob/surface_texture.h"

NoisePreview noise_preview(const SurfaceTexture& texture, int box_w, int box_h, float z) {
    NoisePreview preview;
    // Example: a 220 x 180 box gives a 160 pixel square; a side of 20 or less gives side 0 and no
    // pixels.
    const int s = std::min(box_w, box_h) - 20;
    if (s <= 0) return preview;
    preview.side_px = s;
    preview.grey.resize(static_cast<size_t>(s) * s);
    double sum = 0;
    for (int i = 0; i < s; ++i) {
        for (int j = 0; j < s; ++j) {
            const float value = texture.noise_value(float(j) / float(s), float(i) / float(s), z, true);
            sum += value;
            // 255.999 maps 1.0 to 255 without reaching 256; the clamp covers values outside 0 ..
            // 1.
            const int level = static_cast<int>(value * 255.999f);
            preview.grey[static_cast<size_t>(i) * s + j] = static_cast<uint8_t>(std::clamp(level, 0, 255));
        }
    }
    preview.mean_value = sum / (double(s) * s);
    return preview;
}

ImagePreview image_preview(SurfaceTexture& texture, float image_scale_mm) {
    ImagePreview preview;
    if (!(image_scale_mm > 0)) return preview;
    // About five samples per millimetre of one repeat, at most kMostSamplesPerRepeat: a very large typed
    // scale would otherwise ask for billions of samples.
    constexpr double kMostSamplesPerRepeat = 512;
    // Example: a scale of 10 mm gives e = int(51.7) = 51 samples per repeat and n = 102 per side;
    // NaN and non-positive scales already returned above.
    const int e = std::max(1, static_cast<int>(std::min(5.12 * image_scale_mm + 0.5, kMostSamplesPerRepeat)));
    texture.downsample_image(e);
    if (texture.reduced_image().empty()) return preview;
    const int n = 2 * e;
    const float S = image_scale_mm;
    const float l = S / float(e);
    std::vector<float> samples(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // x and the downward z start at -S/2 and cover two repeats, so the centre tile spans
            // indices e/2 .. 3e/2.
            samples[static_cast<size_t>(i) * n + j] =
                texture.value_at(float(j) * l - S / 2, 0, -float(i) * l - S / 2, 0, -1, 0);
        }
    }
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const float low = *lo;
    // A flat image would divide by zero; stretch 1 then maps every sample to level 0.
    const float stretch = *hi > *lo ? 255.999f / (*hi - *lo) : 1.0f;
    preview.side_px = n;
    preview.rgb.resize(static_cast<size_t>(n) * n * 3);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int level = std::clamp(
                static_cast<int>((samples[static_cast<size_t>(i) * n + j] - low) * stretch), 0, 255);
            const bool repeat = 2 * i < e || 2 * i > 3 * e || 2 * j < e || 2 * j > 3 * e;
            uint8_t* px = &preview.rgb[(static_cast<size_t>(i) * n + j) * 3];
            // Outside the centre tile, red and blue drop to three quarters while green keeps the
            // level, tinting the repeats green.
            const auto dim = static_cast<uint8_t>(repeat ? level * 3 / 4 : level);
            px[0] = dim;
            px[1] = static_cast<uint8_t>(level);
            px[2] = dim;
        }
    }
    return preview;
}

std::string seed_text(uint32_t seed) {
    return c_format("%X", static_cast<unsigned>(seed));
}
