// The main window's status texts: slider labels, extruder roles, warning colours, the window title and
// the profile summary; and the material selection.
#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <cstring>

#include "app/main_ui.h"
#include "app/status_rules.h"
#include "app/toolkit_user_interface.h"
#include "platform/c_locale_format.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"
#include "slicing/tool_path.h"
#include "translation/format_texts.h"

// What the print estimates found: filament used per extruder, mm (filled by the estimates).
std::array<float, 4> filament_used_per_extruder{};

namespace {

// Colour indices for a text with a warning and for its normal state, shared by the three width
// inputs and the material choice.
constexpr Fl_Color kWarningText = 88;
constexpr Fl_Color kNormalText = 56;

// Colours a text input's text; a colour it already has draws nothing again.
void set_text_colour(Fl_Widget* widget, Fl_Color colour) {
    // Fl_Value_Input is not an Fl_Input_, so it is tried separately; any other widget type is left
    // unchanged.
    auto* input = dynamic_cast<Fl_Input_*>(widget);
    if (!input) {
        auto* value_input = dynamic_cast<Fl_Value_Input*>(widget);
        if (value_input && value_input->textcolor() != colour) {
            value_input->textcolor(colour);
            value_input->redraw();
        }
        return;
    }
    if (input->textcolor() == colour) return;
    input->textcolor(colour);
    input->redraw();
}

}  // namespace

void MainUI::update_status_texts() {
    // Holds the toolkit lock for the whole update, since every step below reads or changes
    // widgets.
    ToolkitLock lock;
    // Infill.
    auto* infill = widgets.as<Fl_Valuator>(Kept::infill_density_scrollbar);
    // The maximum is rounded because the slider stores doubles; infill_label folds its top two
    // positions into Hollow and Vase.
    const std::string infill_text =
        infill_label(static_cast<int>(infill->value()), static_cast<int>(std::lround(infill->maximum())));
    set_label_if_changed(infill, infill_text.c_str());

    // Support.
    auto* angle = widgets.as<Fl_Valuator>(Kept::support_angle_slider);
    set_label_if_changed(angle, c_format(tr_label_format("Support %1.0f [deg]"), angle->value()).c_str());
    auto* density = widgets.as<Fl_Valuator>(Kept::support_density_slider);
    set_label_if_changed(density, c_format(tr_label_format("@< Off [Support: %s] On@>"),
                                           tr_label(support_level_name(static_cast<int>(density->value()))))
                                      .c_str());
    if (density->value() < 0.5) view->set_level_preview(-0.1f);

    // Extruder count and roles.
    auto* count = widgets.as<Fl_Valuator>(Kept::num_extruders_counter);
    // The counter is rounded, clamped to 1 .. 4 and written back, so a typed 7 shows as 4 and
    // every role choice below is clamped against the same count.
    const int extruders = std::clamp(static_cast<int>(std::lround(count->value())), 1, 4);
    count->value(extruders);
    for (Kept slot : {Kept::model_ext_choice, Kept::interface_ext_choice, Kept::raft_ext_choice,
                      Kept::support_ext_choice}) {
        auto* choice = widgets.as<Fl_Choice>(slot);
        choice->value(clamp_extruder_role(choice->value(), extruders));
        auto* items = const_cast<Fl_Menu_Item*>(choice->menu());
        // Fl_Choice::size() counts the menu's terminating item, hence size() - 1. Items beyond the
        // count are hidden, not removed, so raising the count shows them again; the value was
        // clamped first so no hidden item stays selected.
        for (int i = 0; i < 4 && i < choice->size() - 1; ++i) {
            if (i < extruders) {
                items[i].show();
            } else {
                items[i].hide();
            }
        }
    }

    // Warning colours.
    const WidthWarnings warnings =
        width_warnings(current_settings.extrusion_width, current_settings.layer_thickness_mm,
                       current_settings.inset_surface_xy_mm);
    // The width input warns whenever either of the other two does; see width_warnings.
    set_text_colour(widgets.get(Kept::layer_thickness_input),
                    warnings.layer_thickness ? kWarningText : kNormalText);
    set_text_colour(widgets.get(Kept::inset_surface_input), warnings.inset ? kWarningText : kNormalText);
    set_text_colour(widgets.get(Kept::extrusion_width_input),
                    warnings.extrusion_width ? kWarningText : kNormalText);

    // Titles.
    const std::string title = "Plyvander v" + version_text();
    // The window label may be null before it is first set; copying only on a change avoids
    // relabelling on every update.
    if (!main_window()->label() || title != main_window()->label()) main_window()->copy_label(title.c_str());
    toolkit_user_interface().set_dialog_title("Plyvander");

    // Profile summary.
    SummaryInput summary;
    // Each current index is clamped into its list, so a stale index past the end shows the last
    // profile; an empty list leaves that summary field empty.
    if (!printer_profiles.empty()) {
        const PrinterProfile& printer =
            printer_profiles[std::clamp<size_t>(current_printer, 0, printer_profiles.size() - 1)];
        summary.printer = printer.display_name;
        summary.extruder_count = printer.num_extruders;
        summary.model_extruder = printer.model_ext;
        summary.support_extruder = printer.support_body_ext;
        summary.interface_extruder = printer.support_ext;
        summary.raft_extruder = printer.raft_ext;
        const std::string* names[4] = {&printer.ext_1_mat_name, &printer.ext_2_mat_name,
                                       &printer.ext_3_mat_name, &printer.ext_4_mat_name};
        for (int i = 0; i < 4; ++i) summary.materials[i] = *names[i];
    }
    if (!style_profiles.empty()) {
        summary.style =
            style_profiles[std::clamp<size_t>(current_style, 0, style_profiles.size() - 1)].display_name;
    }
    if (!support_profiles.empty()) {
        summary.support =
            support_profiles[std::clamp<size_t>(current_support, 0, support_profiles.size() - 1)]
                .display_name;
    }
    summary.infill = infill_text;
    // The lengths belong to the bed's paths; while the models need slicing again they are not shown.
    if (slice_figures() == SliceFigures::standing) summary.filament_used_mm = filament_used_per_extruder;
    summary_text = profile_summary_text(summary);
    view->set_summary_text(summary_text);

    // An unassigned material shows red.
    auto* material = widgets.as<Fl_Choice>(Kept::material_name_choice);
    const char* shown = material->text();
    // The shown text is null when nothing is selected; only a name containing " - UNASSIGNED"
    // turns the text and selection colours to the warning colour.
    const bool unassigned = shown && std::strstr(shown, " - UNASSIGNED");
    const Fl_Color text = unassigned ? kWarningText : kNormalText;
    const Fl_Color selection = unassigned ? kWarningText : 255;
    // Both colours are compared first so the choice is redrawn only when one of them changes.
    if (material->textcolor() != text || material->selection_color() != selection) {
        material->textcolor(text);
        material->selection_color(selection);
        material->redraw();
    }
}

void MainUI::select_material(int index, bool remind_to_map) {
    PrinterProfile* printer =
        printer_profiles.empty()
            ? nullptr
            : &printer_profiles[std::clamp<size_t>(current_printer, 0, printer_profiles.size() - 1)];
    // An index outside the material list returns before any widget or profile changes.
    if (material_profiles.empty() || index < 0 || index >= static_cast<int>(material_profiles.size())) return;
    if (printer && printer->num_extruders < 2) {
        // The one extruder takes the material: its "Extruder 1 Material" choice too, which the read-back
        // below takes the name from.
        widgets.as<Fl_Choice>(Kept::material_name_choice)->value(index);
        auto* extruder1 = widgets.as<Fl_Choice>(Kept::ext1_material_choice);
        // The extruder 1 choice is set only when the index is one of its items, not counting the
        // terminating one.
        if (index < extruder1->size() - 1) extruder1->value(index);
        printer->ext_1_mat_name = material_profiles[index].display_name;
    }
    // Widgets are read into the profiles before current_material changes, and then the profiles
    // are shown again with the new material.
    widgets_to_profiles();
    current_material = index;
    profiles_to_widgets(true, nullptr);
    refresh_slice_settings();
    // The one extruder's new material: the "Ext1" mark of the material choice moves to it.
    if (printer && printer->num_extruders < 2) rebuild_profile_menus(false);
    Fl_Menu_Item* warning = menu_item("Preferences/Warnings/Material Change Warning (if > 1 extruder)");
    // With two or more extruders the material is not given to any extruder here, so the reminder
    // points to the map tab. It is asked only while its Preferences item exists and is checked,
    // and the second answer unchecks that item.
    if (remind_to_map && printer && printer->num_extruders >= 2 && warning && warning->value()) {
        const int answer = user_interface().ask_choice(
            tr("Use the [Ext Map] tab to map this material to an extruder for printing."),
            {tr("OK"), tr("OK, and disable this warning")}, 0);
        if (answer == 1) warning->clear();
    }
    apply_color_scheme();
    update_settings_activation();
}
