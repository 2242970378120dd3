// The calculators and the viscoelasticity experiment: they read their window's inputs, compute with the
// headless calculators (app/calculators.h) and write the result into a settings widget, which the
// settings timer then reads into the current profile.
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <cstdlib>
#include <string>

#include "app/calculators.h"
#include "app/dialog_callbacks.h"
#include "app/gcode_defaults.h"
#include "app/main_ui.h"
#include "app/settings_tags.h"
#include "app/settings_text_editor.h"
#include "app/toolkit_user_interface.h"
#include "app/widget_callbacks.h"
#include "platform/user_interface.h"
#include "printjob/surface_texture.h"
#include "translation/translation_catalogue.h"

namespace {

// Light red: a group of the experiment whose inputs cannot give a result.
constexpr Fl_Color kBadGroupColour = 0xff808000;

// Reads the current number of a settings or calculator input kept under slot, through its valuator
// interface.
double value_of(const MainUI& ui, Kept slot) {
    return ui.widgets.as<Fl_Valuator>(slot)->value();
}

void hide(MainUI& ui, Kept window) {
    ui.widgets.get(window)->hide();
}

// Colours a group good_colour or light red, and redraws it so the change shows at once.
void paint_group(Fl_Widget* group, bool good, Fl_Color good_colour) {
    group->color(good ? good_colour : kBadGroupColour);
    group->redraw();
}

}  // namespace

void MainUI::show_window(Kept window) {
    // Without a display a window cannot be shown (the toolkit would end the program trying).
    if (toolkit_display_is_open()) widgets.get(window)->show();
}

// A null widget, or a run without a display, leaves the focus where it is.
void MainUI::give_focus(Fl_Widget* widget) {
    if (widget && toolkit_display_is_open()) widget->take_focus();
}

// Remembers which extruder's heat input the warm-up calculator fills, then shows the calculator;
// compute_warm_up later writes into that remembered input. Extruder 2 picks heat_t2_input (index
// 1), and numbers outside 1..4 change nothing.
void MainUI::open_warm_up(int extruder) {
    const Kept inputs[] = {Kept::heat_t1_input, Kept::heat_t2_input, Kept::heat_t3_input,
                           Kept::heat_t4_input};
    if (extruder < 1 || extruder > 4) return;
    warm_up_target = widgets.as<Fl_Value_Input>(inputs[extruder - 1]);
    show_window(Kept::warm_up_window);
}

void MainUI::compute_cost() {
    const std::optional<double> cost = cost_per_cm3(
        value_of(*this, Kept::cost_volume_input), value_of(*this, Kept::cost_weight_input),
        value_of(*this, Kept::cost_spool_price_input), value_of(*this, Kept::cost_spool_weight_input));
    // When cost_per_cm3 gives no value, the cost input keeps its old number; the window is hidden
    // either way.
    if (cost) widgets.as<Fl_Valuator>(Kept::cost_per_cm3_input)->value(*cost);
    hide(*this, Kept::cost_window);
}

void MainUI::compute_warm_up() {
    const std::optional<double> coefficient = warm_up_coefficient(
        value_of(*this, Kept::warm_up_temperature_input), value_of(*this, Kept::warm_up_minutes_input));
    // Without a remembered target input the coefficient is dropped, but the window still closes.
    if (coefficient && warm_up_target) warm_up_target->value(*coefficient);
    hide(*this, Kept::warm_up_window);
}

void MainUI::compute_initial_ve() {
    const std::optional<double> preload = initial_preload_ve_us(value_of(*this, Kept::ve_viscosity_input),
                                                                value_of(*this, Kept::ve_elasticity_input));
    if (preload) widgets.as<Fl_Valuator>(Kept::preload_ve_input)->value(*preload);
    hide(*this, Kept::ve_window);
}

void MainUI::approximate_viscosity() {
    const std::optional<std::string> answer =
        user_interface().ask_text({tr("What is the Melt Flow Index?"), ""});
    // A cancelled dialog or an empty answer leaves the viscosity input unchanged.
    if (!answer || answer->empty()) return;
    // strtod reads only the leading number of the answer, and an answer that starts with no number
    // gives 0, which is passed on as it is.
    const std::optional<double> viscosity =
        viscosity_from_melt_flow_index(std::strtod(answer->c_str(), nullptr));
    if (viscosity) widgets.as<Fl_Valuator>(Kept::ve_viscosity_input)->value(*viscosity);
}

void MainUI::store_ve() {
    const double result = value_of(*this, Kept::ve_result_output);
    // Only a positive experiment result is copied into the preload input; zero or less leaves it
    // as it was.
    if (result > 0) widgets.as<Fl_Valuator>(Kept::preload_ve_input)->value(result);
    hide(*this, Kept::ve_experiment_window);
}

// All ten inputs are gathered whichever method is chosen, and the mass_method flag tells
// preload_experiment which set to use.
void MainUI::recompute_preload_experiment() {
    PreloadExperimentInputs in;
    in.mass_method = widgets.as<Fl_Button>(Kept::ve_alternate_check)->value() != 0;
    in.ooze_diameter_mm = value_of(*this, Kept::ve_ooze_diameter_input);
    in.ooze_length_mm = value_of(*this, Kept::ve_ooze_length_input);
    in.ooze_mass_g = value_of(*this, Kept::ve_ooze_mass_input);
    in.ooze_density_g_cm3 = value_of(*this, Kept::ve_ooze_density_input);
    in.nozzle_diameter_mm = value_of(*this, Kept::ve_nozzle_diameter_input);
    in.nozzle_length_mm = value_of(*this, Kept::ve_nozzle_length_input);
    in.drive_length_mm = value_of(*this, Kept::ve_drive_length_input);
    in.filament_diameter_mm = value_of(*this, Kept::ve_filament_input);
    in.flow_rate_mm3_per_s = value_of(*this, Kept::ve_flow_input);
    const PreloadExperimentResult result = preload_experiment(in);
    // A zero background_colour falls back to the toolkit's standard background for good groups.
    const Fl_Color good = background_colour ? background_colour : FL_BACKGROUND_COLOR;
    // Only the group of the chosen method is painted, and the other keeps its last colour. The
    // output changes only when a preload value comes back, so after a bad input the previous
    // number stays beside a red group.
    paint_group(widgets.get(in.mass_method ? Kept::ve_mass_group : Kept::ve_dimensions_group),
                result.results_good, good);
    paint_group(widgets.get(Kept::ve_extruder_group), result.extruder_good, good);
    if (result.preload_ve_us) widgets.as<Fl_Valuator>(Kept::ve_result_output)->value(*result.preload_ve_us);
}

// Enables the group of the chosen method and disables the other, then recomputes so that the
// colours and the result follow the new method.
void MainUI::switch_alternate_method() {
    const bool mass = widgets.as<Fl_Button>(Kept::ve_alternate_check)->value() != 0;
    Fl_Widget* dimensions = widgets.get(Kept::ve_dimensions_group);
    Fl_Widget* by_mass = widgets.get(Kept::ve_mass_group);
    if (mass) {
        dimensions->deactivate();
        by_mass->activate();
    } else {
        dimensions->activate();
        by_mass->deactivate();
    }
    recompute_preload_experiment();
}

// ---- The G-code tabs' helpers ----

namespace {

std::string editor_text(MainUI& ui, Kept slot) {
    // The buffer hands back an allocated copy, which is released with free once it has been copied
    // into the string; a null return reads as empty.
    char* text = ui.widgets.as<SettingsTextEditor>(slot)->text_buffer().text();
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

void set_editor_text(MainUI& ui, Kept slot, const std::string& text) {
    ui.widgets.as<SettingsTextEditor>(slot)->text_buffer().text(text.c_str());
}

}  // namespace

void MainUI::apply_gcode_defaults() {
    const int answer =
        user_interface().ask_choice(tr("Do you wish to overwrite all four current G-code includes?"),
                                    {tr("Cancel"), tr("No, just prepend"), tr("Yes, overwrite")}, 0);
    // Only the second and third buttons go on: 1 keeps the current text with the defaults
    // prepended, 2 overwrites it (the third argument true).
    if (answer != 1 && answer != 2) return;
    const Kept slots[] = {Kept::prefix_editor,    Kept::warm_editor, Kept::same_warm_editor,
                          Kept::same_cool_editor, Kept::cool_editor, Kept::n_layers_editor,
                          Kept::postfix_editor};
    GcodeTemplates current;
    // slots and fields pair by index, so the seven editors and the seven template strings must
    // stay in the same order, or text lands in the wrong editor.
    std::string* const fields[] = {&current.prefix, &current.warm,     &current.same_warm, &current.same_cool,
                                   &current.cool,   &current.n_layers, &current.postfix};
    for (std::size_t i = 0; i < std::size(slots); ++i) *fields[i] = editor_text(*this, slots[i]);
    // The firmware choice's item index selects which defaults ::apply_gcode_defaults uses.
    const int firmware = widgets.as<Fl_Choice>(Kept::firmware_type_choice)->value();
    // fields point into current, so after this assignment they read the new templates, which the
    // next loop writes back into the editors.
    current = ::apply_gcode_defaults(current, firmware, answer == 2);
    for (std::size_t i = 0; i < std::size(slots); ++i) set_editor_text(*this, slots[i], *fields[i]);
}

void MainUI::verify_custom_tokens() {
    // One message is shown per text that custom_token_messages returns for the material's custom
    // G-code, and none when it returns none.
    for (const std::string& message : custom_token_messages(editor_text(*this, Kept::matl_custom_editor)))
        show_message(message);
}

// ---- Callbacks ----

void cb_gcode_defaults(Fl_Widget* widget, void*) {
    // Each callback finds the main window object from its widget with ui_of and does nothing when
    // none is found.
    if (MainUI* ui = ui_of(widget)) ui->apply_gcode_defaults();
}
void cb_verify_tokens(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->verify_custom_tokens();
}

void cb_compute_cost(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->compute_cost();
}
void cb_compute_warm_up(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->compute_warm_up();
}
void cb_compute_initial_ve(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->compute_initial_ve();
}
void cb_melt_flow_index(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->approximate_viscosity();
}
void cb_store_ve(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->store_ve();
}
void cb_preload_experiment(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->recompute_preload_experiment();
}
void cb_alternate_method(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->switch_alternate_method();
}

// The calibration wizards' controls (app/calibration_commands.cpp, app/texture_wizard_commands.cpp).
void cb_rebuild_test_gcode(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->rebuild_preload_test_gcode();
}
void cb_load_ve_values(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->load_preload_test_values();
}
void cb_save_test_gcode(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->save_preload_test_file();
}
void cb_texture_noise(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->take_texture_inputs();
}
void cb_texture_image_preview(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->take_texture_preview_input(widget);
}
void cb_texture_random(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->draw_texture_seed();
}
void cb_load_texture_image(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->load_texture_image_file();
}
void cb_texture_strength(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->take_texture_strength();
}
// "Only Enclosing Perimeters" is kept with the texture; nothing reads it yet.
void cb_texture_enclosing(Fl_Widget* widget, void*) {
    // The check button's state is stored straight into surface_texture, without any recomputation.
    if (MainUI* ui = ui_of(widget))
        ui->surface_texture.outside_only = static_cast<Fl_Button*>(widget)->value() != 0;
}
