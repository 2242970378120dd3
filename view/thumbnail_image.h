// Thumbnails as toolkit images: the model list tile's label image and the file chooser's STL preview,
// registered with the toolkit's shared-image registry. The pictures themselves come from view/thumbnail.h.
#pragma once

#include <string>

class Fl_Image;
class Fl_RGB_Image;
class ModelGeometry;
struct RgbaImage;

// A new toolkit RGB image (four channels) holding a copy of `image`; the caller owns it. Null for an
// empty picture.
Fl_RGB_Image* make_toolkit_image(const RgbaImage& image);

// The tile picture of a mesh (95 x 95, bottom-aligned, white on black) as a new toolkit image.
Fl_RGB_Image* make_model_thumbnail(const ModelGeometry& mesh);
// The same with the mesh turned by `turned_by` (radians, as its rotation) instead of its rotation.
Fl_RGB_Image* make_model_thumbnail(const ModelGeometry& mesh, float turned_by);

// The shared-image handler of the file chooser: a 100 x 100 preview of the STL file `name` (the header
// bytes are not read). Returns an image for every file: the background alone when nothing could be read.
Fl_Image* stl_preview_handler(const char* name, unsigned char* header, int header_length);

// Registers `stl_preview_handler` with the toolkit's shared-image registry (start-up does it once).
void register_stl_preview();
