// The calibration wizards on their windows: the PreloadVE experiment's test G-code, the tuning wizard,
// the infill percentage wizard of the Style tab and the conversion of old preload factors. The
// arithmetic lives in app/calibration_wizards.h.
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/calibration_wizards.h"
#include "app/dialog_text.h"
#include "app/label_fit.h"
#include "app/main_ui.h"
#include "app/profile_kinds.h"
#include "app/settings_text_editor.h"
#include "app/text_fill.h"
#include "app/toolkit_user_interface.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "translation/translation_catalogue.h"

// ---- PreloadVE wizard ----

void MainUI::launch_preload_wizard() {
    // The answer is the index of the chosen button, so Cancel (0), or any index other than 1 or 2,
    // opens no window.
    const int answer =
        user_interface().ask_choice(tr("How do you wish to initialize the PreloadVE value:"),
                                    {tr("Cancel"), tr("Experimentally"), tr("Physical Properties")}, 0);
    if (answer == 1) {
        // The test text is rebuilt before the experiment window opens, so the editor shows G-code
        // for the window's current inputs.
        rebuild_preload_test_gcode();
        show_window(Kept::ve_experiment_window);
    } else if (answer == 2) {
        show_window(Kept::ve_window);
    }
}

// Reads every test input from the window's controls and regenerates the test G-code. When
// preload_test_gcode refuses the inputs, the editor keeps its previous text, yet the experiment
// result is recomputed either way.
void MainUI::rebuild_preload_test_gcode() {
    const auto value = [this](Kept slot) { return widgets.as<Fl_Valuator>(slot)->value(); };
    PreloadTestInputs in;
    in.extruder = value(Kept::ve_ext_counter);
    in.temperature_C = value(Kept::ve_temperature_input);
    in.filament_diameter_mm = value(Kept::ve_filament_input);
    in.flow_mm3_per_s = value(Kept::ve_flow_input);
    in.length_mm = value(Kept::ve_length_input);
    in.pause_s = value(Kept::ve_pause_input);
    // The Shake check button counts as on for any nonzero value.
    in.shake = widgets.as<Fl_Button>(Kept::ve_shake_check)->value() != 0;
    in.material_name = preload_test_material;
    const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
    // Without a current printer profile, the dwell is written in milliseconds.
    in.g4p_uses_seconds = printer && printer->g4p_uses_seconds != 0;
    const std::optional<std::string> text = preload_test_gcode(in);
    if (text) widgets.as<SettingsTextEditor>(Kept::ve_test_editor)->text_buffer().text(text->c_str());
    // The filament diameter and the flow rate of the test also enter the computed PreloadVE.
    recompute_preload_experiment();
}

// Fills the test window from the current printer and the extruder in the counter. Nothing changes
// when there is no printer or the printer has fewer extruders than the chosen one.
void MainUI::load_preload_test_values() {
    const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
    if (!printer) return;
    const PreloadLoadedValues loaded =
        preload_loaded_values(*printer, widgets.as<Fl_Valuator>(Kept::ve_ext_counter)->value());
    if (!loaded.applies) return;
    preload_test_material = loaded.material_name;
    widgets.get(Kept::ve_material_name_box)->copy_label(literal_label_text(loaded.material_name).c_str());
    widgets.as<Fl_Valuator>(Kept::ve_nozzle_diameter_input)->value(loaded.nozzle_diameter_mm);
    widgets.as<Fl_Valuator>(Kept::ve_nozzle_length_input)->value(loaded.nozzle_length_mm);
    widgets.as<Fl_Valuator>(Kept::ve_drive_length_input)->value(loaded.drive_length_mm);
    // Without a matching material profile only the nozzle figures change. The temperature,
    // filament and flow inputs keep their values and the G-code is not rebuilt, but the result is
    // recomputed because the nozzle figures enter it.
    if (!loaded.material_found) {
        recompute_preload_experiment();
        return;
    }
    widgets.as<Fl_Valuator>(Kept::ve_temperature_input)->value(loaded.temperature_C);
    widgets.as<Fl_Valuator>(Kept::ve_filament_input)->value(loaded.filament_diameter_mm);
    widgets.as<Fl_Valuator>(Kept::ve_flow_input)->value(loaded.flow_mm3_per_s);
    // rebuild_preload_test_gcode ends by recomputing the experiment, so this path needs no
    // separate recompute.
    rebuild_preload_test_gcode();
}

void MainUI::save_preload_test_file() {
    const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
    // The counter is rounded as int(value + 0.5), so 2.4 names extruder 2.
    const int extruder = rounded_count(widgets.as<Fl_Valuator>(Kept::ve_ext_counter)->value());
    FileChooserRequest request;
    request.mode = FileChooserMode::save;
    request.title = tr("Select the output PreloadVE Wizard G-code file");
    request.filter = "G-code (*.gcode)\t*.gcode";
    // With no printer, or an extruder outside 1..4, the proposed name is just
    // "-PreloadVE_wiz.gcode".
    request.preset_name =
        preload_test_file_name(printer ? extruder_material_name(*printer, extruder) : std::string());
    const std::vector<std::string> paths = user_interface().choose_files(request);
    // When no path comes back, nothing is written.
    if (paths.empty()) return;
    // The returned copy belongs to this code and is released with std::free after the save. A null
    // result is saved as an empty text.
    char* text = widgets.as<SettingsTextEditor>(Kept::ve_test_editor)->text_buffer().text();
    const bool saved = save_preload_test_gcode(paths.front(), text ? text : "");
    std::free(text);
    if (!saved) show_message(fill_format(tr("Failed to save '%s'"), paths.front()));
}

// ---- Tuning wizard ----

int MainUI::selected_tuning_kind() const {
    const Fl_Menu_Item* item = widgets.as<Fl_Choice>(Kept::tune_parameter_choice)->mvalue();
    // The item's user data carries the tuning kind as an integer stored in the pointer. With no
    // item selected the kind is 0.
    return item ? static_cast<int>(reinterpret_cast<std::intptr_t>(item->user_data())) : 0;
}

// Copies the chosen kind and both ends, narrowed to float, into the global tuning_parameter. It
// then shows the best value, which is -1 when best_tuning_value finds none, and the kind's
// translated help and location texts.
void MainUI::update_tuning_wizard() {
    const int kind = selected_tuning_kind();
    tuning_parameter.kind = kind;
    tuning_parameter.bottom_value =
        static_cast<float>(widgets.as<Fl_Valuator>(Kept::tune_bottom_input)->value());
    tuning_parameter.top_value = static_cast<float>(widgets.as<Fl_Valuator>(Kept::tune_top_input)->value());
    const double best = best_tuning_value(kind, tuning_parameter.bottom_value, tuning_parameter.top_value,
                                          widgets.as<Fl_Valuator>(Kept::tune_best_z_input)->value(),
                                          view->layout_height_mm());
    widgets.as<Fl_Valuator>(Kept::tuned_value_output)->value(best);
    widgets.as<Fl_Output>(Kept::tune_help_output)->value(tr(tuning_help_text(kind)));
    widgets.as<Fl_Output>(Kept::tune_set_in_output)->value(tr_label(tuning_location_text(kind)));
    apply_color_scheme();
}

void MainUI::choose_tuning_parameter() {
    auto* choice = widgets.as<Fl_Choice>(Kept::tune_parameter_choice);
    // Index 0, or an item without text, keeps the generic name "Tune_Value" in the three labels.
    const std::string name = choice->value() > 0 && choice->text() ? choice->text() : "Tune_Value";
    widgets.get(Kept::tune_bottom_input)
        ->copy_label(fill_format(tr_label("%s\nat Z = 0 [mm]"), name).c_str());
    widgets.get(Kept::tune_top_input)->copy_label(fill_format(tr_label("%s\nat Z = top"), name).c_str());
    widgets.get(Kept::tuned_value_output)->copy_label(fill_format(tr_label("Best %s value"), name).c_str());
    // The three labels have just been replaced, so each labelled control is fitted to its new
    // text.
    for (Kept slot : {Kept::tune_bottom_input, Kept::tune_top_input, Kept::tuned_value_output})
        text_fitter().fit_widget(widgets.get(slot));
    widgets.get(Kept::tuning_window)->redraw();
    if (selected_tuning_kind() == TuningParameter::temperature) {
        // The test starts around the temperature of the material that prints the models.
        const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
        // The printer's model extruder index is clamped to 0..3 before indexing
        // extruder_materials; without a printer the first extruder's material is used.
        const size_t model_extruder = static_cast<size_t>(printer ? std::clamp(printer->model_ext, 0, 3) : 0);
        // A material at 210 C sets the bottom to 220 and the top to 200.
        const TuningRange range = temperature_tuning_range(extruder_materials[model_extruder].temperature_C);
        widgets.as<Fl_Valuator>(Kept::tune_bottom_input)->value(range.bottom);
        widgets.as<Fl_Valuator>(Kept::tune_top_input)->value(range.top);
    }
    // This runs after the temperature range is set, so tuning_parameter and the best value take
    // the new ends.
    update_tuning_wizard();
    // The warning is checked only for the preload kind. It also appears when there is no current
    // printer, with an empty name.
    if (selected_tuning_kind() != TuningParameter::preload) return;
    const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
    if (printer && printer->preload_configured()) return;
    show_alert(
        fill_format(tr("Warning: the printer '%s' is not configured for Preload.\n  > Nozzle Diameter and "
                       "Length, and Drive Length must be > 0\n  > Currently BfB/CubeX-style firmware "
                       "does not support Preload"),
                    printer ? printer->display_name : std::string()));
}

void MainUI::show_tuning_wizard() {
    // The record and the shown best value are refreshed from the controls even when no display is
    // open.
    update_tuning_wizard();
    // Without a display there is nothing to show the window on.
    if (toolkit_display_is_open()) widgets.get(Kept::tuning_window)->show();
}

// ---- Set % Infill ----

void MainUI::set_infill_percentage() {
    const std::optional<std::string> answer = user_interface().ask_text(
        {fill_format(tr("What sparse infill percentage (1%% to 100%%) do you want? "), ""), "", false});
    // A dismissed question leaves every control unchanged.
    if (!answer) return;
    // Text that does not start with a number reads as 0, which infill_setting_for refuses.
    const double percent = answer_number(*answer);
    const InfillSetting setting =
        infill_setting_for(percent, widgets.as<Fl_Valuator>(Kept::extrusion_width_input)->value());
    if (!setting.valid) {
        show_message(fill_format(tr("The percentage must be in the range 1%% to 100%%."), ""));
        return;
    }
    widgets.as<Fl_Valuator>(Kept::infill_density_scrollbar)->value(setting.density_position);
    widgets.as<Fl_Valuator>(Kept::infill_width_input)->value(setting.infill_width_mm);
    auto* style = widgets.as<Fl_Choice>(Kept::infill_style_choice);
    // Straight infill is index 0 of the style choice, so the question is skipped when it is
    // already chosen.
    if (setting.suggest_straight && style->value() != 0) {
        const int answer_index = user_interface().ask_choice(
            fill_format(tr("Above 75%% infill, straight sparse infill is recommended...set it?"), ""),
            {tr("No"), tr("Yes")}, 0);
        if (answer_index == 1) style->value(0);
    }
    // The slider's label and the infill style's state follow the new position at once (the values reach
    // the style with the next read-back).
    update_status_texts();
    update_settings_activation();
}

// ---- Convert Preload Settings ----

void MainUI::convert_preload_settings() {
    // The widgets are read back into the profiles first. The conversion then works on the values
    // shown, and profiles_to_widgets at the end does not overwrite pending edits.
    widgets_to_profiles();
    const struct {
        const char* question;
        const char* proposal;
    } prompts[] = {
        {"Nozzle Diameter [mm]", "0.4"}, {"Nozzle Length [mm]", "0.5"}, {"Drive Length [mm]", "660.0"}};
    double values[3] = {0, 0, 0};
    // Cancelling, an empty answer, or a value not above 0 stops the conversion before any material
    // changes; text that is not a number reads as 0.
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::string> answer =
            user_interface().ask_text({tr(prompts[i].question), prompts[i].proposal, false});
        if (!answer || answer->empty()) return;
        values[i] = answer_number(*answer);
        if (!(values[i] > 0)) return;
    }
    // Every material profile is converted with the same nozzle and drive figures. A material whose
    // result is not above 0 keeps its old PreloadVE.
    for (MaterialProfile& material : material_profiles) {
        const std::optional<float> ve =
            preload_ve_from_factor(values[0], values[1], values[2], material.preload_factor);
        if (ve) material.matl_viscosity_over_elasticity_us = *ve;
    }
    profiles_to_widgets(true, nullptr);
}
