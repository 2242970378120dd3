/*
 * Builds and samples the surface texture field. build_noise fills a tileable cubic lattice from
 * seeded octaves of value noise. set_image and load_texture_image store a grey image with its
 * offset and gain, and downsample_image replaces the sampled copy with a smaller averaged one.
 * value_at divides a point by the two scales, blends noise_value and image_value, and sharpens the
 * result. mean_value estimates the field's average from the two histograms that build_noise and
 * set_image leave behind; set_image resets the sampled copy to the full image, so downsample_image
 * only takes effect when it comes after it.
 */
#include "printjob/surface_texture.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>

namespace {

// At most 2^7 = 128 points per axis, so the largest lattice holds 128^3 = 2,097,152 floats.
constexpr int kLargestLatticeLog2 = 7;
// Coordinate scale of the turned copy that noise_value averages with the plain sample.
constexpr float kTurnedCopyScale = 0.42f;

// Not clamped: it maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, but outside
// 0..1 it leaves that range.
float smoothstep(float t) {
    return t * t * (3.0f - 2.0f * t);
}

float mix(float a, float b, float weight) {
    return a + (b - a) * weight;
}

// The small random generator of the noise: two 32-bit words, values in -1..1 shaped by the smoothstep.
class NoiseRandom {
  public:
    // Both words come from the one seed, so equal seeds replay the same sequence.
    explicit NoiseRandom(uint32_t seed) : t_(seed ^ 0x232787d6u), u_(seed ^ 0xa698c169u) {}

    // Mixes the two words and rotates v left by 5 into u_. The output takes 24 bits of v as w, and
    // 2 s(w) - 1 sends w = 0 to -1, 0.5 to 0 and 1 to 1.
    float next() {
        const uint32_t v = t_ ^ u_;
        t_ = (v << 7) ^ u_;
        u_ = (v << 5) | (v >> 27);
        const float w = static_cast<float>((v >> 1) & 0xffffffu) * 5.960465e-8f;
        return 2.0f * w * w * (3.0f - 2.0f * w) - 1.0f;
    }

  private:
    uint32_t t_, u_;
};

// A coordinate in periods or repeats reduced to its fractional part (sign kept), plus 1, times `count`:
// a position in 0 .. 2 count, wrapped later by the caller.
float wrapped_position(float value, int count) {
    // std::fmod keeps the sign, so -1.3 gives -0.3 + 1 = 0.7 and 1.25 gives 1.25, each times
    // count; the result is never negative.
    return (std::fmod(value, 1.0f) + 1.0f) * static_cast<float>(count);
}

// Smooth interpolation of a grey image at pixel position (px, py), pixel indices wrapping at the size.
float sample_image(const std::vector<uint8_t>& image, int width, int height, float px, float py) {
    // Bilinear blend whose weights pass through smoothstep, so the slope is zero at each pixel.
    // Indices wrap at both edges, so the image tiles; row y, column x is image[y * width + x].
    const float fx = std::floor(px), fy = std::floor(py);
    const float wx = smoothstep(px - fx), wy = smoothstep(py - fy);
    // The double modulo keeps a negative index in 0..n-1, e.g. -1 wraps to n-1.
    const auto wrap = [](long i, int n) { return static_cast<size_t>(((i % n) + n) % n); };
    const size_t x0 = wrap(static_cast<long>(fx), width), x1 = wrap(static_cast<long>(fx) + 1, width);
    const size_t y0 = wrap(static_cast<long>(fy), height), y1 = wrap(static_cast<long>(fy) + 1, height);
    const size_t w = static_cast<size_t>(width);
    const float top = mix(image[y0 * w + x0], image[y0 * w + x1], wx);
    const float bottom = mix(image[y1 * w + x0], image[y1 * w + x1], wx);
    return mix(top, bottom, wy);
}

// An image position (u, v) in repeats, sampled smoothly.
float sample_repeats(const std::vector<uint8_t>& image, int width, int height, float u, float v) {
    // One repeat spans the whole image: u from 0 to 1 covers its full width in pixels.
    return sample_image(image, width, height, wrapped_position(u, width), wrapped_position(v, height));
}

// True only for a positive size whose byte count is exactly width x height; every sampler checks
// this before indexing.
bool consistent(const std::vector<uint8_t>& image, int width, int height) {
    return width > 0 && height > 0 &&
           image.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Per-axis lookup of one octave: the two grid points and the smoothed weight of every lattice coordinate.
struct AxisLookup {
    std::vector<uint32_t> low, high;
    std::vector<float> weight;
};

// Maps each lattice coordinate onto an octave grid with step = octave_size / lattice_size; the
// upper neighbour wraps to 0, so each octave tiles. For lattice 8 and octave 2, coordinate 5 lies
// at 1.25: low 1, high 0, weight s(0.25) = 0.15625.
AxisLookup axis_lookup(int lattice_size, int octave_size) {
    AxisLookup axis;
    const float step = static_cast<float>(octave_size) / static_cast<float>(lattice_size);
    for (int i = 0; i < lattice_size; ++i) {
        const float position = static_cast<float>(i) * step;
        const int cell = static_cast<int>(std::floor(position));
        axis.low.push_back(static_cast<uint32_t>(cell % octave_size));
        axis.high.push_back(static_cast<uint32_t>((cell + 1) % octave_size));
        axis.weight.push_back(smoothstep(position - static_cast<float>(cell)));
    }
    return axis;
}

}  // namespace

TextureHistogram::TextureHistogram() {
    // Uniform weights with zero means make mean_value give 0 while no histogram has been built.
    weight.fill(1.0f / kBins);
    mean.fill(0.0f);
}

TextureHistogram TextureHistogram::of(const float* values, size_t count) {
    TextureHistogram histogram;
    if (count == 0) return histogram;
    std::array<double, kBins> sum{};
    std::array<size_t, kBins> hits{};
    for (size_t i = 0; i < count; ++i) {
        const float scaled = static_cast<float>(kBins) * values[i];
        // Bin = floor(42 v), held to 0..41: v = 0.5 goes to bin 21, v = 1 and above to bin 41, and
        // negative values to bin 0.
        const int bin = scaled >= static_cast<float>(kBins - 1) ? kBins - 1
                        : scaled > 0.0f                         ? static_cast<int>(scaled)
                                                                : 0;
        sum[static_cast<size_t>(bin)] += values[i];
        ++hits[static_cast<size_t>(bin)];
    }
    for (size_t b = 0; b < kBins; ++b) {
        // The weights add up to 1 over all bins; an empty bin keeps mean 0.
        histogram.weight[b] = static_cast<float>(static_cast<double>(hits[b]) / static_cast<double>(count));
        histogram.mean[b] = hits[b] > 0 ? static_cast<float>(sum[b] / static_cast<double>(hits[b])) : 0.0f;
    }
    return histogram;
}

void SurfaceTexture::build_noise(int /*size_value*/, int coarsest_level, float octave_gain, bool bumpy,
                                 int grain_count, uint32_t seed) {
    // The lattice shrinks with the noise scale. At 1 mm the loop steps from 7 down to 3 and stops
    // there because 256 > 25 x 8 = 200, giving 8 points per axis; it never goes below 2 points.
    int log2 = kLargestLatticeLog2;
    while (log2 > 1 && 256.0f * noise_scale_mm <= 25.0f * static_cast<float>(1 << log2)) --log2;
    const int n = 1 << log2;
    lattice_log2_ = log2;
    lattice_mask_ = n - 1;
    const size_t un = static_cast<size_t>(n);
    // Zeroed first because every octave adds onto it.
    lattice_.assign(un * un * un, 0.0f);

    // One generator serves all octaves in turn, so the coarsest level shifts which random values
    // every finer octave gets.
    NoiseRandom random(seed);
    float amplitude = 1.0f;
    // A coarsest_level above L leaves only the finest octave; one below 1 starts at 1.
    for (int k = std::min(std::max(coarsest_level, 1), log2); k <= log2; ++k) {
        const size_t m = size_t{1} << k;
        // This octave's random values, m per axis, which the interpolation below spreads smoothly
        // over the full lattice.
        std::vector<float> grid(m * m * m);
        for (float& value : grid) value = random.next();
        const AxisLookup axis = axis_lookup(n, static_cast<int>(m));
        const auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return grid[x + m * (y + m * z)]; };
        float* out = lattice_.data();
        // x runs fastest, so out walks the lattice in the order x + N (y + N z).
        for (size_t z = 0; z < un; ++z) {
            const uint32_t z0 = axis.low[z], z1 = axis.high[z];
            const float wz = axis.weight[z];
            for (size_t y = 0; y < un; ++y) {
                const uint32_t y0 = axis.low[y], y1 = axis.high[y];
                const float wy = axis.weight[y];
                for (size_t x = 0; x < un; ++x, ++out) {
                    const uint32_t x0 = axis.low[x], x1 = axis.high[x];
                    const float wx = axis.weight[x];
                    const float near = mix(mix(at(x0, y0, z0), at(x1, y0, z0), wx),
                                           mix(at(x0, y1, z0), at(x1, y1, z0), wx), wy);
                    const float far = mix(mix(at(x0, y0, z1), at(x1, y0, z1), wx),
                                          mix(at(x0, y1, z1), at(x1, y1, z1), wx), wy);
                    float value = mix(near, far, wz);
                    // The fold acts on each octave's interpolated value before it is added, not on
                    // the sum.
                    if (bumpy && value < 0.0f) value = -value;
                    *out += amplitude * value;
                }
            }
        }
        // Octave k gets gain^(k - first). With gain 0.5 and three octaves the amplitudes are 1,
        // 0.5 and 0.25, so the sum can reach -1.75..1.75.
        amplitude *= octave_gain;
    }

    if (grain_count != 0) {
        // Grains rescale the lattice's whole range: the lowest value starts band 0, the highest
        // lands just under g, and each value keeps only its position within its band.
        const auto [lowest, highest] = std::minmax_element(lattice_.begin(), lattice_.end());
        const float lo = *lowest, hi = *highest;
        // A flat lattice is left as it is.
        if (lo < hi) {
            // The factor 0.999999 keeps the highest value below g, so its fraction stays near 1
            // instead of wrapping to 0: with g = 2 it maps to 1.999998 and keeps 0.999998.
            const float scale = 0.999999f * static_cast<float>(grain_count) / (hi - lo);
            for (float& value : lattice_) {
                const float bands = (value - lo) * scale;
                value = std::clamp(bands - std::floor(bands), 0.0f, 1.0f);
            }
        }
    }
    // Built from the final lattice, grains included, for mean_value.
    noise_histogram_ = TextureHistogram::of(lattice_.data(), lattice_.size());
}

// Any earlier downsample is dropped: the sampled copy becomes the full image again.
void SurfaceTexture::set_image(int width, int height, const std::vector<uint8_t>& grey) {
    image_width_ = width;
    image_height_ = height;
    image_ = grey;
    reduced_width_ = width;
    reduced_height_ = height;
    reduced_ = grey;
    offset_ = 0;
    gain_ = 1.0f;
    // Bytes 50..250 give offset 50 and gain 1/200, so 150 becomes 0.5. A flat image keeps gain 1
    // and maps every byte to 0; an empty one keeps offset 0 and gain 1.
    if (!grey.empty()) {
        const auto [smallest, largest] = std::minmax_element(grey.begin(), grey.end());
        offset_ = *smallest;
        if (*largest != *smallest) gain_ = 1.0f / static_cast<float>(*largest - *smallest);
    }
    // The histogram covers every byte, even when the size makes the image inconsistent.
    std::vector<float> normalised(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) normalised[i] = static_cast<float>(grey[i] - offset_) * gain_;
    image_histogram_ = TextureHistogram::of(normalised.data(), normalised.size());
}

// Always averages from the full image, so another call with a different n does not compound
// earlier reductions; offset and gain stay those of the full image.
void SurfaceTexture::downsample_image(int n) {
    if (image_.empty() || !consistent(image_, image_width_, image_height_) || n < 1) return;
    const int width = std::min(image_width_, n), height = std::min(image_height_, n);
    // Each output pixel averages a kx x ky grid of smooth samples at sub-pixel centres, with kx =
    // ceil(width / reduced width). A 1000 x 600 image with n = 256 gives 256 x 256 pixels, kx = 4,
    // ky = 3, so 12 samples each.
    const int kx = (image_width_ + width - 1) / width, ky = (image_height_ + height - 1) / height;
    std::vector<uint8_t> reduced(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            float sum = 0.0f;
            for (int b = 0; b < ky; ++b) {
                for (int a = 0; a < kx; ++a) {
                    const float u = (static_cast<float>(j) + (static_cast<float>(a) + 0.5f) / kx) / width;
                    const float v = (static_cast<float>(i) + (static_cast<float>(b) + 0.5f) / ky) / height;
                    sum += sample_repeats(image_, image_width_, image_height_, u, v);
                }
            }
            // Rounded and clamped back into a byte.
            const float mean = std::round(sum / static_cast<float>(kx * ky));
            reduced[static_cast<size_t>(i) * static_cast<size_t>(width) + static_cast<size_t>(j)] =
                static_cast<uint8_t>(std::clamp(mean, 0.0f, 255.0f));
        }
    }
    reduced_width_ = width;
    reduced_height_ = height;
    reduced_ = std::move(reduced);
}

float SurfaceTexture::noise_value(float x, float y, float z, bool sharpen) const {
    // 0 before build_noise.
    if (lattice_.empty()) return 0.0f;
    const int n = lattice_size();
    const size_t un = static_cast<size_t>(n);
    const auto lattice_at = [&](float px, float py, float pz) {
        const float fx = std::floor(px), fy = std::floor(py), fz = std::floor(pz);
        const float wx = smoothstep(px - fx), wy = smoothstep(py - fy), wz = smoothstep(pz - fz);
        const auto index = [&](float f, int offset) {
            // The lattice size is a power of two, so masking with N - 1 wraps an index as modulo N
            // would.
            return static_cast<size_t>((static_cast<long>(f) + offset) & lattice_mask_);
        };
        const size_t x0 = index(fx, 0), x1 = index(fx, 1);
        const size_t y0 = index(fy, 0), y1 = index(fy, 1);
        const size_t z0 = index(fz, 0), z1 = index(fz, 1);
        const auto at = [&](size_t i, size_t j, size_t k) { return lattice_[i + un * (j + un * k)]; };
        const float near =
            mix(mix(at(x0, y0, z0), at(x1, y0, z0), wx), mix(at(x0, y1, z0), at(x1, y1, z0), wx), wy);
        const float far =
            mix(mix(at(x0, y0, z1), at(x1, y0, z1), wx), mix(at(x0, y1, z1), at(x1, y1, z1), wx), wy);
        return mix(near, far, wz);
    };
    const auto sample = [&](float px, float py, float pz) {
        // Positions come in periods, and wrapped_position scales them to lattice points, so one
        // period spans the whole lattice and the field repeats every period.
        return lattice_at(wrapped_position(px, n), wrapped_position(py, n), wrapped_position(pz, n));
    };
    // A turned and scaled copy hides the axes of the lattice.
    const float turned = sample(kTurnedCopyScale * (x + y + z), kTurnedCopyScale * (x - y + z),
                                kTurnedCopyScale * (x - y - z));
    float value = 0.5f * (sample(x, y, z) + turned);
    // Plain smoothstep without clamping; value_at passes false and sharpens once through
    // sharpen_clamped instead.
    if (sharpen) {
        for (int i = 0; i < sharpen_count; ++i) value = smoothstep(value);
    }
    return value;
}

float SurfaceTexture::image_value(float x, float y, float z, float nx, float ny, float nz) const {
    if (!consistent(reduced_, reduced_width_, reduced_height_)) return 0.0f;
    // The squared normal components weight the three side projections; for a unit normal they add
    // up to 1.
    const float wx = nx * nx, wy = ny * ny, wz = nz * nz;
    const float total = wx + wy + wz;
    // The negated test also rejects a NaN total.
    if (!(total > 0.0f)) return 0.0f;
    // Each side is normalised before the sides are weighted, so a flat image gives exactly 0.
    const auto side = [&](float u, float v) {
        return (sample_repeats(reduced_, reduced_width_, reduced_height_, u, v) -
                static_cast<float>(offset_)) *
               gain_;
    };
    float sum = 0.0f;
    // Each component's sign picks the orientation of that side's u and v, so opposite faces see
    // the image flipped; a zero component skips its side. With normal (0.6, 0, 0.8) the x side
    // counts 0.36 and the z side 0.64.
    if (nx != 0.0f) sum += wx * (nx > 0.0f ? side(y, -z) : side(-y, -z));
    if (ny != 0.0f) sum += wy * (ny > 0.0f ? side(-x, -z) : side(x, -z));
    if (nz != 0.0f) sum += wz * (nz > 0.0f ? side(x, -y) : side(x, y));
    return std::clamp(sum / total, 0.0f, 1.0f);
}

float SurfaceTexture::sharpen_clamped(float value) const {
    for (int i = 0; i < sharpen_count; ++i) {
        // Clamping before every step keeps a value above 1 from folding back: unclamped, one step
        // turns 1.5 into 0 and 2 into -4.
        value = value >= 1.0f ? 1.0f : value <= 0.0f ? 0.0f : smoothstep(value);
    }
    return value;
}

float SurfaceTexture::value_at(float x, float y, float z, float nx, float ny, float nz) const {
    float sum = 0.0f, weights = 0.0f;
    // Each source counts only while its share is above the small threshold and its scale is not 0;
    // the image also needs a sampled copy. Dividing by the weights used gives a lone source its
    // full value, so blend 0.3 with no image returns the noise itself; with neither source the
    // value is 0.
    if (blend < 0.9999f && noise_scale_mm != 0.0f) {
        const float weight = 1.0f - blend;
        // Millimetres divided by the scale give periods.
        sum += weight * noise_value(x / noise_scale_mm, y / noise_scale_mm, z / noise_scale_mm, false);
        weights += weight;
    }
    if (blend > 0.0001f && image_scale_mm != 0.0f && !reduced_.empty()) {
        sum += blend * image_value(x / image_scale_mm, y / image_scale_mm, z / image_scale_mm, nx, ny, nz);
        weights += blend;
    }
    const float value = weights > 0.0f ? sum / weights : sum;
    // Raw octave sums can leave 0..1; the field itself never does.
    return std::clamp(sharpen_clamped(value), 0.0f, 1.0f);
}

// Sums over all 42 x 42 pairs of a noise bin and an image bin. Each pair is weighted by the
// product of their shares and takes the sharpened blend of the two bin means, as if noise and
// image were independent.
float SurfaceTexture::mean_value() const {
    double sum = 0.0;
    for (int i = 0; i < TextureHistogram::kBins; ++i) {
        for (int k = 0; k < TextureHistogram::kBins; ++k) {
            const float value =
                sharpen_clamped(noise_histogram_.mean[static_cast<size_t>(k)] * (1.0f - blend) +
                                image_histogram_.mean[static_cast<size_t>(i)] * blend);
            sum += static_cast<double>(image_histogram_.weight[static_cast<size_t>(i)]) *
                   noise_histogram_.weight[static_cast<size_t>(k)] * value;
        }
    }
    return static_cast<float>(sum);
}

bool load_texture_image(const std::string& path, SurfaceTexture& texture, std::string& error) {
    int width = 0, height = 0, channels = 0;
    // Asking for one channel makes the decoder convert any colour format to one grey byte per
    // pixel, so the buffer holds width x height bytes.
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 1);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        // The decoder may give no reason, and a fixed text is used then.
        error = reason ? reason : "unknown image format";
        return false;
    }
    // Copied out before the decoder's buffer is freed.
    const std::vector<uint8_t> grey(pixels,
                                    pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    stbi_image_free(pixels);
    texture.set_image(width, height, grey);
    error.clear();
    return true;
}
