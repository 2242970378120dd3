// The four profile wizard windows: opening them as their menu items do, reading their inputs into the
// answers of app/profile_wizards.h, Create, the red name of an existing profile, the material family
// presets and the round-bed question.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>

#include "app/dialog_callbacks.h"
#include "app/dialog_text.h"
#include "app/main_ui.h"
#include "app/profile_kinds.h"
#include "app/profile_menus.h"
#include "app/profile_wizards.h"
#include "app/program_state.h"
#include "app/setting_refusal_texts.h"
#include "app/toolkit_user_interface.h"
#include "app/widget_callbacks.h"
#include "platform/user_interface.h"
#include "profiles/text_helpers.h"

namespace {

constexpr Fl_Color kExistingNameColour = 88;  // red
constexpr Fl_Color kFreeNameColour = 56;      // black

struct WizardSlots {
    Kept window;
    Kept name;
};

// Each wizard's window and name input. Any kind other than printer, material or style gets the
// support wizard's slots.
WizardSlots slots_of(int kind) {
    switch (kind) {
        case kPrinterProfiles:
            return {Kept::printer_wizard_window, Kept::printer_wizard_name};
        case kMaterialProfiles:
            return {Kept::material_wizard_window, Kept::material_wizard_name};
        case kStyleProfiles:
            return {Kept::style_wizard_window, Kept::style_wizard_name};
        default:
            return {Kept::support_wizard_window, Kept::support_wizard_name};
    }
}

// The input of a wizard that an answer is typed into; none for an answer the wizard does not ask.
Kept input_slot(int kind, WizardInput input) {
    struct Slot {
        int kind;
        WizardInput input;
        Kept slot;
    };
    // Only the pairs listed here have an input. Any other pair, such as a material's bed_x, gives
    // Kept::none, and its label becomes an empty string.
    static constexpr Slot kSlots[] = {
        {kPrinterProfiles, WizardInput::nozzle, Kept::printer_wizard_nozzle},
        {kPrinterProfiles, WizardInput::bed_x, Kept::printer_wizard_bed_x},
        {kPrinterProfiles, WizardInput::bed_y, Kept::printer_wizard_bed_y},
        {kPrinterProfiles, WizardInput::bed_z, Kept::printer_wizard_bed_z},
        {kPrinterProfiles, WizardInput::nozzle_bore, Kept::printer_wizard_bore},
        {kPrinterProfiles, WizardInput::drive_length, Kept::printer_wizard_drive},
        {kPrinterProfiles, WizardInput::xy_steps, Kept::printer_wizard_xy_steps},
        {kMaterialProfiles, WizardInput::print_temperature, Kept::material_wizard_temperature},
        {kMaterialProfiles, WizardInput::filament_diameter, Kept::material_wizard_diameter},
        {kMaterialProfiles, WizardInput::bed_temperature, Kept::material_wizard_bed},
        {kStyleProfiles, WizardInput::nozzle, Kept::style_wizard_nozzle},
        {kSupportProfiles, WizardInput::nozzle, Kept::support_wizard_nozzle},
    };
    // Every kind's name answer maps to that wizard's name input without a table entry.
    if (input == WizardInput::name) return slots_of(kind).name;
    for (const Slot& slot : kSlots) {
        if (slot.kind == kind && slot.input == input) return slot.slot;
    }
    return Kept::none;
}

float value_of(const MainUI& ui, Kept slot) {
    return static_cast<float>(ui.widgets.as<Fl_Valuator>(slot)->value());
}

bool is_on(const MainUI& ui, Kept slot) {
    return ui.widgets.as<Fl_Button>(slot)->value() != 0;
}

int item_of(const MainUI& ui, Kept slot) {
    return ui.widgets.as<Fl_Choice>(slot)->value();
}

// A null input text is read as an empty string.
std::string name_of(const MainUI& ui, Kept slot) {
    const char* text = ui.widgets.as<Fl_Input>(slot)->value();
    return text ? text : "";
}

// Windows open only with a display and never in an unattended run, which must not wait for anyone.
bool may_open_windows() {
    return toolkit_display_is_open() && output_file_name.empty();
}

}  // namespace

void MainUI::show_profile_wizard(int kind) {
    const PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
    if (kind == kMaterialProfiles) {
        // The list measures its items as they are added, which takes a display; without one the wizard
        // cannot be shown either.
        if (toolkit_display_is_open()) {
            auto* extruders = widgets.as<Fl_Check_Browser>(Kept::material_wizard_extruders);
            extruders->clear();
            // The extruder list gets one entry per extruder of the current printer, clamped to
            // 1..4. With no printer it gets a single "Ext1". All entries start unticked.
            const int count = printer ? std::clamp(printer->num_extruders, 1, 4) : 1;
            for (int e = 1; e <= count; ++e) extruders->add(("Ext" + std::to_string(e)).c_str(), 0);
        }
        // The family presets are applied each time the material wizard opens, so the temperatures
        // follow the family currently chosen.
        apply_material_family();
    }
    if (kind == kStyleProfiles || kind == kSupportProfiles) {
        auto* nozzle = widgets.as<Fl_Valuator>(kind == kStyleProfiles ? Kept::style_wizard_nozzle
                                                                      : Kept::support_wizard_nozzle);
        // The nozzle is filled from the current printer's first nozzle only while it is unset (0
        // or below), so a value typed before is kept.
        if (nozzle->value() <= 0 && printer) nozzle->value(printer->nozzle_dia_1);
    }
    update_wizard_name_colour(kind);
    // The wizard's fields are prepared even when no window may open, and only the showing is
    // skipped.
    if (may_open_windows()) widgets.get(slots_of(kind).window)->show();
}

void MainUI::show_profile_wizard_and_wait(int kind) {
    show_profile_wizard(kind);
    if (!may_open_windows()) return;
    Fl_Widget* window = widgets.get(slots_of(kind).window);
    while (window->visible()) Fl::wait(0.1);
}

// The four wizards run one after another, each opening only after the previous one has closed.
void MainUI::run_all_profile_wizards() {
    if (!may_open_windows()) return;
    for (int kind : {kPrinterProfiles, kMaterialProfiles, kStyleProfiles, kSupportProfiles})
        show_profile_wizard_and_wait(kind);
}

bool MainUI::create_profile_from_wizard(int kind) {
    loading_models = true;  // the settings timer keeps off the lists meanwhile
    WizardContext context{settings_folder, startup_in_progress, {}, {}};
    // Refusals name the inputs and the settings by the labels the windows show.
    context.input_label = [this, kind](WizardInput input) {
        const Kept slot = input_slot(kind, input);
        // An answer with no input, or an input with no label, gives an empty label text.
        const char* label = slot == Kept::none ? nullptr : widgets.get(slot)->label();
        return label ? drawn_label_text(label) : std::string();
    };
    context.setting_text = [this](int made, const SettingRefusal& refusal) {
        return window_setting_text(binding(), made, refusal);
    };
    const WizardResult result = create_from_wizard_inputs(kind, context);
    // A refusal clears loading_models, focuses the input the refusal names if it has one, and
    // keeps the window open.
    if (!result.created) {
        loading_models = false;
        const Kept focus = input_slot(kind, result.focus);
        if (focus != Kept::none) give_focus(widgets.get(focus));
        return false;
    }
    // During startup the refresh is skipped. The window is hidden only after a successful
    // creation.
    if (!startup_in_progress) refresh_after_profile_change();
    loading_models = false;
    widgets.get(slots_of(kind).window)->hide();
    return true;
}

WizardResult MainUI::create_from_wizard_inputs(int kind, const WizardContext& context) {
    switch (kind) {
        case kPrinterProfiles: {
            PrinterWizardAnswers a;
            // The extruder count is rounded to the nearest whole number, so 2.6 gives 3.
            a.extruder_count = static_cast<int>(value_of(*this, Kept::printer_wizard_extruders) + 0.5f);
            a.firmware_type = item_of(*this, Kept::printer_wizard_firmware);
            a.bed_x_mm = value_of(*this, Kept::printer_wizard_bed_x);
            a.bed_y_mm = value_of(*this, Kept::printer_wizard_bed_y);
            a.bed_z_mm = value_of(*this, Kept::printer_wizard_bed_z);
            a.origin_in_centre = is_on(*this, Kept::printer_wizard_centre);
            a.round_bed = is_on(*this, Kept::printer_wizard_round);
            a.xy_steps_per_mm = value_of(*this, Kept::printer_wizard_xy_steps);
            a.z_steps_per_mm = value_of(*this, Kept::printer_wizard_z_steps);
            a.nozzle_diameter_mm = value_of(*this, Kept::printer_wizard_nozzle);
            a.nozzle_bore_length_mm = value_of(*this, Kept::printer_wizard_bore);
            a.drive_length_mm = value_of(*this, Kept::printer_wizard_drive);
            a.name = name_of(*this, Kept::printer_wizard_name);
            return create_printer_profile(a, context);
        }
        case kMaterialProfiles: {
            MaterialWizardAnswers a;
            auto* family = widgets.as<Fl_Choice>(Kept::material_wizard_family);
            // The family is told by its English item text, also while the choice shows a translation.
            const char* english = ui_texts.english_item_text(*family, family->value());
            // Falls back to the shown item text, and then to an empty family when no item is
            // chosen.
            a.family = english ? english : family->text() ? family->text() : "";
            a.filament_diameter_mm = value_of(*this, Kept::material_wizard_diameter);
            a.print_temperature_C = value_of(*this, Kept::material_wizard_temperature);
            a.bed_temperature_C = value_of(*this, Kept::material_wizard_bed);
            a.heated_chamber = is_on(*this, Kept::material_wizard_chamber);
            auto* extruders = widgets.as<Fl_Check_Browser>(Kept::material_wizard_extruders);
            // At most four extruders are read, and the browser's entries are counted from 1.
            for (int i = 1; i <= extruders->nitems() && i <= 4; ++i)
                a.in_extruder.push_back(extruders->checked(i));
            a.name = name_of(*this, Kept::material_wizard_name);
            return create_material_profile(a, context);
        }
        case kStyleProfiles: {
            StyleWizardAnswers a;
            a.nozzle_diameter_mm = value_of(*this, Kept::style_wizard_nozzle);
            a.print_type = item_of(*this, Kept::style_wizard_type);
            a.name = name_of(*this, Kept::style_wizard_name);
            return create_style_profile(a, context);
        }
        default: {
            SupportWizardAnswers a;
            a.nozzle_diameter_mm = value_of(*this, Kept::support_wizard_nozzle);
            a.support_type = item_of(*this, Kept::support_wizard_type);
            a.use_raft = is_on(*this, Kept::support_wizard_raft);
            a.large_parts = is_on(*this, Kept::support_wizard_large);
            a.many_parts = is_on(*this, Kept::support_wizard_many);
            a.skirt_or_brim = item_of(*this, Kept::support_wizard_brim);
            a.name = name_of(*this, Kept::support_wizard_name);
            return create_support_profile(a, context);
        }
    }
}

void MainUI::update_wizard_name_colour(int kind) {
    auto* input = widgets.as<Fl_Input>(slots_of(kind).name);
    // The name is cleaned as the name check cleans it, so red shows exactly when an existing
    // profile of the kind has that name, case ignored. An empty name stays black.
    const std::string name = sanitise_profile_name(input->value() ? input->value() : "");
    input->textcolor(!name.empty() && find_profile_of_kind(kind, name) >= 0 ? kExistingNameColour
                                                                            : kFreeNameColour);
    input->redraw();
}

void MainUI::apply_material_family() {
    auto* temperature = widgets.as<Fl_Valuator>(Kept::material_wizard_temperature);
    float preset = 0;
    // The print temperature changes only when the chosen family has a preset. The bed temperature
    // is always derived from the print temperature shown, preset or typed.
    if (family_print_temperature(item_of(*this, Kept::material_wizard_family), preset))
        temperature->value(preset);
    widgets.as<Fl_Valuator>(Kept::material_wizard_bed)->value(family_bed_temperature(temperature->value()));
}

void MainUI::ask_origin_for_round_bed() {
    if (!is_on(*this, Kept::printer_wizard_round) || is_on(*this, Kept::printer_wizard_centre)) return;
    // The question is asked only when Round is on and Centre is off. Answer index 1 ("Yes") turns
    // Centre on, and any other answer leaves it off.
    const int answer = user_interface().ask_choice(
        "Most delta printers have the origin in the center.\nSet Origin in the Center?", {"No", "Yes"}, 0);
    if (answer == 1) widgets.as<Fl_Button>(Kept::printer_wizard_centre)->value(1);
}

void MainUI::refresh_after_profile_change() {
    // The lists are sorted first, so the menus and the widgets are built from the sorted order.
    sort_profile_lists();
    rebuild_profile_menus(true);
    profiles_to_widgets(true, nullptr);
    update_settings_activation();
    fill_path_color_key();
}

// ---- Callbacks ----

void cb_create_printer(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->create_profile_from_wizard(kPrinterProfiles);
}
void cb_create_material(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->create_profile_from_wizard(kMaterialProfiles);
}
void cb_create_style(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->create_profile_from_wizard(kStyleProfiles);
}
void cb_create_support(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->create_profile_from_wizard(kSupportProfiles);
}

void cb_wizard_name(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // The kind is found by comparing the widget with each wizard's name input. Only the matching
    // wizard's colour is updated.
    for (int kind : {kPrinterProfiles, kMaterialProfiles, kStyleProfiles, kSupportProfiles}) {
        if (ui->widgets.get(slots_of(kind).name) == widget) ui->update_wizard_name_colour(kind);
    }
}

void cb_material_family(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->apply_material_family();
}

void cb_round_bed(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->ask_origin_for_round_bed();
}
