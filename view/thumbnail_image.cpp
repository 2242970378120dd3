/*
 * Wraps the software thumbnails as toolkit images. Each entry renders an RgbaImage in the
 * toolkit's model and background colours and copies its pixels into a buffer owned by a new
 * Fl_RGB_Image. The STL handler is registered with the shared-image registry so the file chooser
 * can ask it for previews.
 */
#include "view/thumbnail_image.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Shared_Image.H>

#include <array>
#include <cstring>

#include "view/thumbnail.h"

namespace {

// The toolkit's white (255) for the model and black (56) for the background, through its colour map.
ThumbnailStyle toolkit_style() {
    ThumbnailStyle style;
    auto rgb = [](Fl_Color colour) {
        uchar r = 0, g = 0, b = 0;
        // Looks the index up in the toolkit's colour map, so the picture follows the current
        // palette.
        Fl::get_color(colour, r, g, b);
        return std::array<uint8_t, 3>{r, g, b};
    };
    style.model_rgb = rgb(255);
    style.background_rgb = rgb(56);
    return style;
}

}  // namespace

Fl_RGB_Image* make_toolkit_image(const RgbaImage& image) {
    if (image.width < 1 || image.height < 1) return nullptr;
    // Copied so the toolkit image does not depend on the RgbaImage, which is a temporary in the
    // callers here.
    auto* data = new uchar[image.pixels.size()];
    std::memcpy(data, image.pixels.data(), image.pixels.size());
    auto* result = new Fl_RGB_Image(data, image.width, image.height, 4);
    result->alloc_array = 1;  // the image releases its pixels
    return result;
}

Fl_RGB_Image* make_model_thumbnail(const ModelGeometry& mesh) {
    return make_toolkit_image(render_model_thumbnail(mesh, toolkit_style()));
}

Fl_RGB_Image* make_model_thumbnail(const ModelGeometry& mesh, float turned_by) {
    return make_toolkit_image(render_model_thumbnail(mesh, turned_by, toolkit_style()));
}

Fl_Image* stl_preview_handler(const char* name, unsigned char* /*header*/, int /*header_length*/) {
    // A null name is passed on as an empty path.
    return make_toolkit_image(render_stl_preview(name ? name : "", toolkit_style()));
}

void register_stl_preview() {
    Fl_Shared_Image::add_handler(stl_preview_handler);
}
