// The windows whose choices the translation collects besides the main window's: the tuning wizard's
// configuration and the four profile wizards.
#include <FL/Enumerations.H>

#include "app/dialog_callbacks.h"
#include "app/widget_callbacks.h"
#include "app/window_tables.h"

namespace {

using W = WidgetType;
using K = Kept;

// One intro text per profile wizard, in the order printer, material, style and support. Each
// wizard table's first row uses its entry by index as a box label drawn inside at the top. The
// [Create] these texts mention is the button at the foot of that wizard's table.
constexpr const char* kWizardIntro[] = {
    "Enter the values, choose a name for the\nPrinter Profile then click [Create]",
    "Enter the values, choose a name for the\nMaterial Profile then click [Create]",
    "Enter the values, choose a name for the\nStyle Profile then click [Create]",
    "Enter the values, choose a name for the\nSupport Profile then click [Create]",
};

// The tuning configuration window. Every row here has 0 as its first argument, unlike the printer
// wizard, where rows listed after a group carry a higher first argument. The choice's six entries
// are in a fixed order that cb_tune_parameter receives, starting with "None (disabled)". The
// bottom, top and Best Z inputs all report to the same cb_tune_values. Only the top input has a
// start value (1), and the tuned output starts at -1. The label-less 325 by 5 box sits between the
// Z-range inputs and Best Z. The help output is the only row marked resizable.
const WidgetRow kTuningRows[] = {
    widget(
        0, W::box,
        "When a parameter is selected, the exported G-code\nwill be tuned as a function of Z.  The horrible "
        "yellow\ncolor indicates that the exported G-code is affected.\n\nNote: The actual tuning value is "
        "available in the\nG-code using the <TUNINGVAL> token.",
        0, 0, 345, 125),
    widget(0, W::choice, "Parameter to Tune", 10, 145, 325, 25)
        .with(kLabelTopLeft)
        .choices(
            "None (disabled)|Temperature [C]|Flow Rate [mm^3/s]|PreloadVE Coefficient [\xC2\xB5s]|Destring "
            "Length [mm]|<TUNINGVAL> G-code token only")
        .tip("The setting that changes with the height of the print")
        .on(cb_tune_parameter)
        .keep(K::tune_parameter_choice),
    widget(0, W::value_input, "Tune_Value at Z = 0 [mm]", 15, 180, 75, 25)
        .with(kLabelRight)
        .tip("Value of the setting at the bottom of the print")
        .on(cb_tune_values)
        .keep(K::tune_bottom_input),
    widget(0, W::value_input, "Tune_Value at Z = top", 15, 215, 75, 25)
        .with(kLabelRight)
        .init(1)
        .tip("Value of the setting at the top of the print")
        .on(cb_tune_values)
        .keep(K::tune_top_input),
    widget(0, W::box, nullptr, 10, 255, 325, 5),
    widget(0, W::value_input, "Best Z [mm]", 15, 275, 75, 25)
        .with(kLabelRight)
        .tip("The height that printed best")
        .on(cb_tune_values)
        .keep(K::tune_best_z_input),
    widget(0, W::value_output, "Tuned Parameter", 15, 325, 80, 25)
        .with(kLabelTopLeft)
        .init(-1)
        .keep(K::tuned_value_output),
    widget(0, W::multiline_output, "Parameter-Specific Help", 345, 20, 290, 335)
        .with(kLabelTopLeft | kWrap | kRaisedBox | kResizable)
        .keep(K::tune_help_output),
    // Its label stands on its left, so that the tuned value's label above the row keeps the whole width.
    widget(0, W::output, "Set in", 150, 325, 185, 25)
        .with(kLabelLeft | kInactive)
        .keep(K::tune_set_in_output),
};

// The printer wizard. A row's first argument goes up by one for the rows listed after each group:
// 1 under "Basics", "Printer's Bed Dimensions" and "Optional / Advanced Settings", and 2 under the
// two groups nested in the last. The extruder counter is limited to 1 through 4 in steps of 1 and
// starts at 1. The three bed sizes start at 100. Only "Round" among the checks has a callback
// (cb_round_bed). "X&&Y" is written with a doubled ampersand because FLTK reads a single & in a
// label as a shortcut marker, so the label shows "X&Y". The name input, the Create button and the
// Cancel button share one layout across all four wizards. The name input has red text, reports on
// every change to cb_wizard_name, and is 310 wide at x 5. The Create and Cancel buttons are bold,
// size 20 and 125 by 55, placed at x 5 and x 190. Cancel always calls the shared cb_hide_window.
const WidgetRow kPrinterWizardRows[] = {
    widget(0, W::box, kWizardIntro[0], 5, 5, 310, 50).with(kLabelInsideTop),
    widget(0, W::group, "Basics", 10, 75, 300, 110),
    widget(1, W::simple_counter, "Extruders", 20, 85, 45, 20)
        .with(kLabelRight)
        .range(1, 4)
        .step_by(1)
        .init(1)
        .keep(K::printer_wizard_extruders),
    widget(1, W::value_input, "Nozzle Dia [mm]", 140, 85, 50, 20)
        .with(kLabelRight)
        .keep(K::printer_wizard_nozzle),
    widget(1, W::choice, "Printer's Firmware Type", 20, 130, 280, 45)
        .with(kLabelTopLeft)
        .choices("3D Systems\n   (e.g. CubeX and BFB)|5D - Relative E\n    (can have improved precision)|5D "
                 "- Absolute "
                 "E\n    (most common)|5D-Abs E no Reset\n    (makerbot printers)")
        .keep(K::printer_wizard_firmware),
    widget(0, W::group, "Printer's Bed Dimensions [mm]", 10, 210, 300, 65),
    widget(1, W::value_input, "X ", 20, 220, 50, 20)
        .with(kLabelRight)
        .init(100)
        .keep(K::printer_wizard_bed_x),
    widget(1, W::value_input, "Y ", 115, 220, 50, 20)
        .with(kLabelRight)
        .init(100)
        .keep(K::printer_wizard_bed_y),
    widget(1, W::value_input, "Z ", 210, 220, 50, 20)
        .with(kLabelRight)
        .init(100)
        .keep(K::printer_wizard_bed_z),
    widget(1, W::check, "Round", 30, 245, 65, 25).on(cb_round_bed).keep(K::printer_wizard_round),
    widget(1, W::check, "Origin in the Center", 115, 245, 145, 25).keep(K::printer_wizard_centre),
    widget(0, W::group, "Optional / Advanced Settings", 10, 300, 300, 95),
    widget(1, W::group, "Extruder Info [mm] for Preload", 15, 320, 190, 70),
    widget(2, W::value_input, "Nozzle Bore Length", 25, 330, 50, 20)
        .with(kLabelRight)
        .keep(K::printer_wizard_bore),
    widget(2, W::value_input, "Drive Length", 25, 360, 50, 20)
        .with(kLabelRight)
        .keep(K::printer_wizard_drive),
    widget(1, W::group, "[Steps / mm]", 215, 320, 90, 70),
    widget(2, W::value_input, "X&&Y", 220, 330, 50, 20).with(kLabelRight).keep(K::printer_wizard_xy_steps),
    widget(2, W::value_input, "Z", 220, 360, 50, 20).with(kLabelRight).keep(K::printer_wizard_z_steps),
    widget(0, W::text_input, "Printer Profile Name", 5, 425, 310, 25)
        .with(kLabelTopLeft | kRedText | kWhenChanged)
        .on(cb_wizard_name)
        .keep(K::printer_wizard_name),
    widget(0, W::button, "Create\nPrinter", 5, 460, 125, 55).with(kBold).size(20).on(cb_create_printer),
    widget(0, W::button, "Cancel\nPrinter", 190, 460, 125, 55).with(kBold).size(20).on(cb_hide_window),
};

// The material wizard, whose rows all sit at depth 0. Only the family choice has its own callback
// (cb_material_family); its seven entries end with "Other". The label-less explanation box is
// placed right of the family choice at x 160, level with it. Its text says that the family choice
// sets the initial temperature, fans and PreloadVE. The temperature, bed and diameter inputs get
// no start value here. The "In Extruder" check list is given no entries in this table.
const WidgetRow kMaterialWizardRows[] = {
    widget(0, W::box, kWizardIntro[1], 5, 5, 310, 50).with(kLabelInsideTop),
    widget(0, W::choice, "Material\nFamily", 10, 70, 100, 25)
        .with(kLabelTopLeft)
        .choices("PLA|ABS / ASA|HIPS|PET-G|Nylon|TPU / TPE|Other")
        .on(cb_material_family)
        .keep(K::material_wizard_family),
    widget(0, W::box, "@<- Sets initial temp,\nfans, PreloadVE", 160, 57, 150, 50),
    widget(0, W::value_input, "Print Temperature [C]", 10, 110, 50, 20)
        .with(kLabelRight)
        .keep(K::material_wizard_temperature),
    widget(0, W::value_input, "Bed Temperature [C]", 10, 145, 50, 20)
        .with(kLabelRight)
        .keep(K::material_wizard_bed),
    widget(0, W::value_input, "Filament Diameter [mm]", 10, 180, 50, 20)
        .with(kLabelRight)
        .keep(K::material_wizard_diameter),
    widget(0, W::check, "Heated Chamber (affects fan)", 10, 215, 210, 20).keep(K::material_wizard_chamber),
    widget(0, W::check_list, "In Extruder", 230, 135, 85, 85)
        .with(kLabelTopLeft)
        .keep(K::material_wizard_extruders),
    widget(0, W::text_input, "Material Profile Name", 5, 260, 310, 25)
        .with(kLabelTopLeft | kRedText | kWhenChanged)
        .on(cb_wizard_name)
        .keep(K::material_wizard_name),
    widget(0, W::button, "Create\nMaterial", 5, 295, 125, 55).with(kBold).size(20).on(cb_create_material),
    widget(0, W::button, "Cancel\nMaterial", 190, 295, 125, 55).with(kBold).size(20).on(cb_hide_window),
};

// The style wizard, the shortest of the four. Apart from the shared name callback and the Create
// and Cancel buttons, none of its rows has a callback. The print type choice has five entries in a
// fixed order, from "Default - 20%" to "Solid - 100%". The nozzle input's label spans two lines
// because of the embedded newline.
const WidgetRow kStyleWizardRows[] = {
    widget(0, W::box, kWizardIntro[2], 5, 5, 310, 50).with(kLabelInsideTop),
    widget(0, W::choice, "Print Type - % Infill (other features)", 10, 80, 300, 25)
        .with(kLabelTopLeft)
        .choices("Default - 20%|Draft - 10% (coarse layers)|Strong - 25% (thick walls)|Fine - 20% (fine "
                 "layers)|Solid - 100%")
        .keep(K::style_wizard_type),
    widget(0, W::value_input, "Nozzle Diameter [mm]\n(used for extrusion width)", 10, 120, 50, 20)
        .with(kLabelRight)
        .keep(K::style_wizard_nozzle),
    widget(0, W::text_input, "Style Profile Name", 5, 170, 310, 25)
        .with(kLabelTopLeft | kRedText | kWhenChanged)
        .on(cb_wizard_name)
        .keep(K::style_wizard_name),
    widget(0, W::button, "Create\nStyle", 5, 205, 125, 55).with(kBold).size(20).on(cb_create_style),
    widget(0, W::button, "Cancel\nStyle", 190, 205, 125, 55).with(kBold).size(20).on(cb_hide_window),
};

// The support wizard. The support type choice has three entries and the skirt or brim choice has
// three. Each entry's second line is indented inside the label text, which is why those two
// choices are 40 and 45 high rather than 25. The raft, large-parts and many-parts checks carry no
// callbacks; they are only kept for later reading.
const WidgetRow kSupportWizardRows[] = {
    widget(0, W::box, kWizardIntro[3], 5, 5, 310, 50).with(kLabelInsideTop),
    widget(0, W::choice, "Support Type", 10, 80, 300, 40)
        .with(kLabelTopLeft)
        .choices(
            "No Support|Same Material as Object\n     (Single Extruder)|Soluble or Breakaway\n     (Another "
            "Extruder)")
        .keep(K::support_wizard_type),
    widget(0, W::value_input, "Nozzle Diameter [mm]", 10, 130, 50, 20)
        .with(kLabelRight)
        .keep(K::support_wizard_nozzle),
    widget(0, W::choice, "Skirt or Brim", 10, 175, 300, 45)
        .with(kLabelTopLeft)
        .choices("None\n    (neither skirt nor brim)|Skirt\n    (not attached to the part)|Brim\n    "
                 "(touches part, "
                 "keeps it from lifting)")
        .keep(K::support_wizard_brim),
    widget(0, W::check, "Use a Raft", 10, 230, 90, 20).keep(K::support_wizard_raft),
    widget(0, W::check, "Large Parts", 10, 255, 95, 20).keep(K::support_wizard_large),
    widget(0, W::check, "Many Parts", 10, 280, 95, 20).keep(K::support_wizard_many),
    widget(0, W::text_input, "Support Profile Name", 5, 325, 310, 25)
        .with(kLabelTopLeft | kRedText | kWhenChanged)
        .on(cb_wizard_name)
        .keep(K::support_wizard_name),
    widget(0, W::button, "Create\nSupport", 5, 360, 125, 55).with(kBold).size(20).on(cb_create_support),
    widget(0, W::button, "Cancel\nSupport", 190, 360, 125, 55).with(kBold).size(20).on(cb_hide_window),
};

}  // namespace

// Each accessor returns a span over one of the constant tables above. The span's length comes from
// the array's own size, so adding or removing a row needs no other change here. The tables have
// static storage, so the returned spans stay valid for the whole run of the program.
std::span<const WidgetRow> tuning_wizard_rows() {
    return kTuningRows;
}
std::span<const WidgetRow> printer_wizard_rows() {
    return kPrinterWizardRows;
}
std::span<const WidgetRow> material_wizard_rows() {
    return kMaterialWizardRows;
}
std::span<const WidgetRow> style_wizard_rows() {
    return kStyleWizardRows;
}
std::span<const WidgetRow> support_wizard_rows() {
    return kSupportWizardRows;
}
