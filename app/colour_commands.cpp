// The colour scheme on the widgets: the toolkit's background and selection colours, the labels of every
// window, the 3D view's colours, the colour pickers and presets, and the path colour key window. The
// colours themselves are computed in app/colour_scheme.h.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Pack.H>

#include <algorithm>
#include <vector>

#include "app/calibration_wizards.h"
#include "app/colour_scheme.h"
#include "app/dialog_text.h"
#include "app/label_fit.h"
#include "app/main_ui.h"
#include "app/profile_kinds.h"
#include "app/widget_colours.h"
#include "platform/user_interface.h"
#include "printjob/surface_texture.h"
#include "profiles/profile_lists.h"
#include "translation/translation_catalogue.h"

namespace {

// The colour a widget's label is drawn on: the widget's own when the label stands inside a box it fills,
// else the colour behind the widget.
Fl_Color colour_behind_label(Fl_Widget* widget) {
    const Fl_Align align = widget->align();
    const bool inside = (align & FL_ALIGN_INSIDE) || (align & 15) == 0;
    return inside && fills_box(widget) ? widget->color() : colour_behind(widget);
}

// Every child's label takes black or white, whichever reads better on the colour it is drawn on; groups
// are visited depth first and collected, so that they can be redrawn afterwards.
void recolour_labels(Fl_Group* group, std::vector<Fl_Group*>& visited) {
    visited.push_back(group);
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        child->labelcolor(static_cast<Fl_Color>(readable_text_colour(
            static_cast<ToolkitColour>(colour_behind_label(child)), toolkit_colour_map)));
        if (Fl_Group* inner = child->as_group()) recolour_labels(inner, visited);
    }
}

}  // namespace

std::vector<Fl_Window*> MainUI::program_windows() const {
    std::vector<Fl_Window*> windows;
    for (Kept slot : {Kept::main_window, Kept::settings_window, Kept::cost_window, Kept::warm_up_window,
                      Kept::ve_window, Kept::ve_experiment_window, Kept::colour_key_window,
                      Kept::mesh_error_window, Kept::extruder_map_window, Kept::debug_window,
                      Kept::time_map_window, Kept::texture_window, Kept::tuning_window}) {
        if (Fl_Window* window = widgets.as<Fl_Window>(slot)) windows.push_back(window);
    }
    return windows;
}

bool MainUI::per_printer_colours() const {
    const Fl_Menu_Item* item = menu_item("Preferences/Color Scheme/Use Per-Printer Color Scheme");
    return item && item->value();
}

SchemeColours MainUI::scheme_colours_now() const {
    SchemeInputs in;
    in.user = {foreground_colour, background_colour, background_3d_colour};
    in.per_printer = per_printer_colours();
    if (const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer)) {
        in.printer_foreground = static_cast<ToolkitColour>(printer->co_fore);
        in.printer_background = static_cast<ToolkitColour>(printer->co_back);
        in.printer_background_3d = static_cast<ToolkitColour>(printer->co_3D_back);
    }
    in.tuning_kind = tuning_parameter.kind;
    in.texture_depth = surface_texture.depth;
    return scheme_colours(in, toolkit_colour_map);
}

void MainUI::apply_color_scheme() {
    const SchemeColours colours = scheme_colours_now();
    Fl::set_color(FL_BACKGROUND_COLOR, colours.background);
    Fl::set_color(FL_SELECTION_COLOR, colours.selection);

    const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
    view->set_scheme_colours(colours.view_background_3d, colours.view_foreground, colours.view_bed_side,
                             printer ? printer->printer_ID_string : std::string());

    std::vector<Fl_Group*> visited;
    for (Fl_Window* window : program_windows()) recolour_labels(window, visited);
    for (auto it = visited.rbegin(); it != visited.rend(); ++it) (*it)->redraw();

    fill_path_color_key();
}

void MainUI::fill_path_color_key() {
    auto* window = widgets.as<Fl_Window>(Kept::colour_key_window);
    auto* pack = widgets.as<Fl_Pack>(Kept::colour_key_pack);
    if (!window || !pack) return;
    std::vector<KeyMaterial> materials;
    if (const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer)) {
        const int count = std::clamp(printer->num_extruders, 0, static_cast<int>(extruder_materials.size()));
        for (int i = 0; i < count; ++i) {
            const MaterialProfile& material = extruder_materials[static_cast<size_t>(i)];
            materials.push_back({material.display_name, material.color});
        }
    }
    const PathColourKey key =
        path_colour_key(widgets.as<Fl_Choice>(Kept::path_type_selector)->value(), materials);

    // The window takes its new height while the pack is empty, so that resizing scales no row.
    pack->clear();
    window->size(window->w(), key.height_px);
    pack->resize(0, 0, window->w(), window->h());
    Fl_Group* previous = Fl_Group::current();
    pack->begin();
    for (const KeyRow& row : key.rows) {
        if (row.spacer) {
            // The gap before the tint row holds a divider line, so that it reads as a gap and not as a
            // row whose text is missing.
            auto* gap = new Fl_Group(0, 0, window->w(), row.height_px);
            new Fl_Box(FL_ENGRAVED_BOX, 10, row.height_px / 2 - 1, window->w() - 20, 3, nullptr);
            gap->end();
            continue;
        }
        auto* box = new Fl_Box(0, 0, window->w(), row.height_px);
        box->box(FL_ROUNDED_BOX);
        box->color(row.colour);
        box->labelcolor(row.label_colour);
        box->copy_label(literal_label_text(row.label).c_str());
    }
    pack->end();
    Fl_Group::current(previous);
    // The rows take the language of the moment: a long one gets a smaller font.
    for (int i = 0; i < pack->children(); ++i) text_fitter().fit_widget(pack->child(i));
    pack->redraw();
}

bool MainUI::pick_color(Fl_Color* colour) {
    const std::array<int, 3> bytes = colour_bytes(*colour, toolkit_colour_map);
    const std::optional<RgbColour> chosen = user_interface().ask_colour(
        tr("Color"), {static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
                      static_cast<unsigned char>(bytes[2])});
    if (!chosen) return false;
    *colour = (Fl_Color(chosen->red) << 24) | (Fl_Color(chosen->green) << 16) | (Fl_Color(chosen->blue) << 8);
    apply_color_scheme();
    main_window()->redraw();
    settings_window()->redraw();
    return true;
}

void MainUI::apply_colour_preset(ColourPreset preset) {
    const UserColours colours = preset_colours(preset);
    foreground_colour = colours.foreground;
    background_colour = colours.background;
    background_3d_colour = colours.background_3d;
    apply_color_scheme();
}

void MainUI::pick_button_colour(Fl_Widget* button, bool printer_colour) {
    Fl_Color colour = button->color();
    if (!pick_color(&colour)) return;
    button->color(colour);
    button->redraw();
    if (printer_colour) widgets_to_profiles();
    apply_color_scheme();
}
