// The surface texture: a scalar field with values between 0 and 1 over 3-D space for textured perimeters,
// made of tileable 3-D value noise and, optionally, a grey image projected onto the surface from three
// sides, blended by a ratio and sharpened by repeated smoothstep s(t) = t^2 (3 - 2t). At strength
// (`depth`) d a perimeter deposits up to d times its width of extra material where the field is 1.
//
// The program's one texture belongs to the application's main object, which hands it on: the texture
// wizard configures it, the print estimates read its depth and `mean_value`, and the G-code writer sets
// the depth to 0 at the start of every write, so written G-code is never textured. Main thread only;
// sampling allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How the values of a lattice or an image are spread over 42 equal bins of 0..1 (values below 0 count in
// the first bin, values of 1 and above in the last).
struct TextureHistogram {
    static constexpr int kBins = 42;
    std::array<float, kBins> weight;  // share of all values in the bin
    std::array<float, kBins> mean;    // mean value of the bin, 0 when empty

    // Every weight 1/42, every mean 0.
    TextureHistogram();
    // The histogram of `count` values (the initial one for none).
    static TextureHistogram of(const float* values, size_t count);
};

class SurfaceTexture {
  public:
    float depth = 0.0f;           // strength: extra width at field value 1, as a fraction; 0 = off
    float noise_scale_mm = 1.0f;  // millimetres per noise period
    int sharpen_count = 0;        // smoothsteps applied to the final value
    float image_scale_mm = 1.0f;  // millimetres per image repeat
    float blend = 0.0f;           // 0 = noise only, 1 = image only
    bool outside_only = false;    // stored for the wizard; nothing here reads it

    // Fills the lattice and its histogram. The lattice has 2^L points per axis, L from 7 down to 1 as the
    // noise scale shrinks (8 points at 1 mm, 128 above 12.5 mm). Octaves from `coarsest_level` (kept
    // within 1..L) to L add value noise of 2^k points per axis, the first with amplitude 1, each next one
    // times `octave_gain`; `bumpy` folds negative octave values up. A `grain_count` g other than 0 turns
    // the lattice into g bands over its range. `size_value` is accepted and has no effect. The same
    // inputs and seed always give the same lattice.
    void build_noise(int size_value, int coarsest_level, float octave_gain, bool bumpy, int grain_count,
                     uint32_t seed);

    // Takes a grey image of width x height bytes (row by row) and makes it the sampled image too. A byte
    // count that differs from width x height is kept, but the image then counts as inconsistent (never
    // sampled).
    void set_image(int width, int height, const std::vector<uint8_t>& grey);

    // The sampled image averaged down to at most n pixels per axis; nothing when the image is empty or
    // inconsistent, or n is below 1.
    void downsample_image(int n);

    // The noise at (x, y, z) in noise periods (mean of the lattice there and at a turned, scaled copy of
    // the point); with `sharpen` passed through the smoothstep `sharpen_count` times.
    float noise_value(float x, float y, float z, bool sharpen) const;

    // The image at (x, y, z) in image repeats, seen along the surface normal (nx, ny, nz): three side
    // projections weighted by the squared normal components, normalised to 0..1. 0 without a consistent
    // image or with a zero normal.
    float image_value(float x, float y, float z, float nx, float ny, float nz) const;

    // The field at a point (mm) with surface normal (nx, ny, nz): noise and image blended, sharpened,
    // always within 0..1.
    float value_at(float x, float y, float z, float nx, float ny, float nz) const;

    // The expected field value, from the histograms of the lattice and the image (0 before either exists).
    float mean_value() const;

    // ---- Read-only views for the wizard's previews and for tests ----
    int lattice_log2() const { return lattice_log2_; }
    int lattice_size() const { return lattice_log2_ > 0 ? 1 << lattice_log2_ : 0; }
    const std::vector<float>& lattice() const { return lattice_; }
    const TextureHistogram& noise_histogram() const { return noise_histogram_; }
    const TextureHistogram& image_histogram() const { return image_histogram_; }
    int image_offset() const { return offset_; }
    float image_gain() const { return gain_; }
    int reduced_width() const { return reduced_width_; }
    int reduced_height() const { return reduced_height_; }
    const std::vector<uint8_t>& reduced_image() const { return reduced_; }

  private:
    // The smoothstep `sharpen_count` times, each time clamped to 0..1.
    float sharpen_clamped(float value) const;

    int lattice_log2_ = 0;
    int lattice_mask_ = 0;
    std::vector<float> lattice_;  // point (x, y, z) at x + N (y + N z)
    TextureHistogram noise_histogram_;
    int image_width_ = 0, image_height_ = 0;
    std::vector<uint8_t> image_;
    int offset_ = 0;     // smallest grey value
    float gain_ = 1.0f;  // 1 / (largest - smallest grey value), or 1
    TextureHistogram image_histogram_;
    int reduced_width_ = 0, reduced_height_ = 0;
    std::vector<uint8_t> reduced_;
};

// Decodes an image file (JPEG, PNG, BMP, PNM, TGA, PSD, GIF, HDR, PIC) as one grey channel and hands it to
// `texture.set_image`. False, with the texture unchanged and the decoder's reason in `error`, when the
// file cannot be read or decoded.
bool load_texture_image(const std::string& path, SurfaceTexture& texture, std::string& error);
