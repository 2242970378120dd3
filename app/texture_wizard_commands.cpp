// The surface texture wizard on its window: every input into the program's texture, the random seed, the
// strength (which tints the interface while it is above zero), the two previews and the texture image.
// The previews' pixels are computed in app/texture_previews.h.
#include <FL/Fl_Button.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/calibration_wizards.h"
#include "app/main_ui.h"
#include "app/text_fill.h"
#include "app/texture_previews.h"
#include "platform/c_locale_format.h"
#include "platform/process_probes.h"
#include "platform/user_interface.h"
#include "printjob/surface_texture.h"
#include "translation/translation_catalogue.h"

namespace {

// The picture of `pixels` (w x h, `depth` bytes a pixel) scaled to the box it is shown in; the copy owns
// its pixels.
std::unique_ptr<Fl_Image> picture_for_box(const std::vector<uint8_t>& pixels, int w, int h, int depth,
                                          const Fl_Widget* box) {
    // The source only wraps the caller's pixels for this call; copy() builds the scaled image the
    // caller keeps, and a box side of at least 1 keeps the size valid.
    Fl_RGB_Image source(pixels.data(), w, h, depth);
    return std::unique_ptr<Fl_Image>(source.copy(std::max(1, box->w()), std::max(1, box->h())));
}

}  // namespace

TextureWizardInputs MainUI::texture_wizard_inputs() const {
    // Reads every wizard control in one pass, so callers get all inputs at their current values
    // together.
    const auto value = [this](Kept slot) { return widgets.as<Fl_Valuator>(slot)->value(); };
    TextureWizardInputs in;
    in.strength_percent = value(Kept::texture_strength_slider);
    in.noise_scale_mm = value(Kept::texture_scale_input);
    in.sharpen = value(Kept::texture_sharpen_counter);
    in.blend = value(Kept::texture_blend_slider);
    in.image_scale_mm = value(Kept::image_scale_input);
    in.size_log2 = value(Kept::texture_size_slider);
    in.base_period_log2 = value(Kept::texture_period_slider);
    in.octave_gain = value(Kept::texture_gain_slider);
    in.bumpy = widgets.as<Fl_Button>(Kept::texture_bumpy_check)->value();
    in.grain = value(Kept::texture_grain_slider);
    return in;
}

void MainUI::take_texture_inputs() {
    // All inputs are applied with the current seed before the previews are redrawn, and the colour
    // scheme follows because the strength tints the interface.
    apply_texture_inputs(surface_texture, texture_wizard_inputs(), texture_seed);
    redraw_texture_previews();
    apply_color_scheme();
}

void MainUI::draw_texture_seed() {
    // The new seed is shown on its box, and then every input is applied again so the texture takes
    // it.
    texture_seed = texture_seed_from_clock(perf_seconds());
    widgets.get(Kept::texture_seed_box)->copy_label(seed_text(texture_seed).c_str());
    take_texture_inputs();
}

void MainUI::take_texture_strength() {
    // Percent to fraction: 50 gives 0.5. Only the depth changes, so the previews are not redrawn.
    surface_texture.depth =
        static_cast<float>(widgets.as<Fl_Valuator>(Kept::texture_strength_slider)->value() * 0.01);
    apply_color_scheme();
}

void MainUI::take_texture_preview_input(const Fl_Widget* control) {
    SurfaceTexture& texture = surface_texture;
    const TextureWizardInputs in = texture_wizard_inputs();
    // Only the sharpen, image scale and blend controls write a texture field here; any other
    // control leaves the texture as it is and only redraws.
    if (control == widgets.get(Kept::texture_sharpen_counter)) {
        texture.sharpen_count = rounded_count(in.sharpen);
    } else if (control == widgets.get(Kept::image_scale_input)) {
        texture.image_scale_mm = static_cast<float>(in.image_scale_mm);
    } else if (control == widgets.get(Kept::texture_blend_slider)) {
        texture.blend = static_cast<float>(in.blend);
    }
    redraw_texture_previews();
}

void MainUI::redraw_texture_previews() {
    SurfaceTexture& texture = surface_texture;
    Fl_Widget* noise_box = widgets.get(Kept::noise_preview_box);
    const NoisePreview noise =
        noise_preview(texture, noise_box->w(), noise_box->h(),
                      static_cast<float>(widgets.as<Fl_Valuator>(Kept::texture_z_slider)->value()));
    if (noise.side_px > 0) {
        Fl_RGB_Image source(noise.grey.data(), noise.side_px, noise.side_px, 1);
        // copy() duplicates the grey bytes, since the source wraps noise.grey, which ends with
        // this call; the kept picture owns them for the box.
        noise_picture_.reset(source.copy());
        noise_box->image(noise_picture_.get());
    }
    // The label is written even when the box was too small, showing the mean 0 in that case.
    noise_box->copy_label(c_format("avg val = %f", noise.mean_value).c_str());
    noise_box->redraw();

    const ImagePreview picture = image_preview(texture, texture.image_scale_mm);
    // Without image samples, the old image preview stays and the repeat box keeps its state.
    if (picture.side_px > 0) {
        Fl_Widget* image_box = widgets.get(Kept::image_preview_box);
        image_picture_ = picture_for_box(picture.rgb, picture.side_px, picture.side_px, 3, image_box);
        image_box->image(image_picture_.get());
        image_box->redraw();
        widgets.get(Kept::texture_repeat_box)->activate();
    }
    widgets.as<Fl_Valuator>(Kept::texture_average_output)->value(texture.mean_value());
}

void MainUI::load_texture_image_file() {
    FileChooserRequest request;
    request.mode = FileChooserMode::open_one;
    request.title = tr("Please select the texture image file");
    request.filter = "Image Files\t*.{jpg,jpeg,png,bmp,pnm,tga,psd,gif,hdr,pic}";
    const std::vector<std::string> paths = user_interface().choose_files(request);
    // A cancelled dialog returns before the toolkit lock is taken.
    if (paths.empty()) return;

    ToolkitLock lock;
    SurfaceTexture& texture = surface_texture;
    std::string error;
    // On failure the message joins the path and the loader's error, and the previews are left
    // unchanged.
    if (!load_texture_image(paths.front(), texture, error)) {
        show_message(fill_format(tr("'%s' cannot be used as a texture image."), paths.front()) + "\n" +
                     error);
        return;
    }
    // Right after loading, the texture's sampled image is the whole picture.
    Fl_Widget* image_box = widgets.get(Kept::image_preview_box);
    // The reduced image is shown with depth 1, one grey byte per pixel, scaled to the box; the
    // box's label is cleared so only the picture shows.
    image_picture_ = picture_for_box(texture.reduced_image(), texture.reduced_width(),
                                     texture.reduced_height(), 1, image_box);
    image_box->image(image_picture_.get());
    image_box->label(nullptr);
    image_box->redraw();
    auto* blend = widgets.as<Fl_Valuator>(Kept::texture_blend_slider);
    blend->activate();
    widgets.get(Kept::image_scale_input)->activate();
    // A blend under 0.0001 is raised to 1 in both the slider and the texture so the two stay
    // equal.
    if (blend->value() < 0.0001) {
        blend->value(1);
        texture.blend = 1;
    }
    widgets.as<Fl_Valuator>(Kept::texture_average_output)->value(texture.mean_value());
}
