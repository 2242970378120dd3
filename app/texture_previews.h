// The surface texture wizard's two previews, as pixels: the noise preview (a grey square of the noise at
// one height) and the image preview (the texture seen from the front over two repeats, stretched to the
// full grey range, with the repeats outside the centre tile tinted green). No toolkit: the wizard's window
// puts the pixels into its boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SurfaceTexture;

struct NoisePreview {
    int side_px = 0;            // the picture is side x side grey pixels
    std::vector<uint8_t> grey;  // rows top to bottom
    double mean_value = 0;      // mean of the sharpened noise values
};
// The noise at height `z` (noise periods) over one period: the box's smaller side less 20 pixels per side.
NoisePreview noise_preview(const SurfaceTexture& texture, int box_w, int box_h, float z);

struct ImagePreview {
    int side_px = 0;           // side x side RGB pixels; 0 when there is no consistent image
    std::vector<uint8_t> rgb;  // rows top to bottom
};
// Samples two repeats of the image (after reducing it to about 5 pixels per millimetre of `image_scale_mm`).
ImagePreview image_preview(SurfaceTexture& texture, float image_scale_mm);

// The seed as the wizard shows it beside "Random": upper-case hexadecimal.
std::string seed_text(uint32_t seed);
