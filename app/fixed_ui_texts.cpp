/*
 * Holds the English texts the program shows while it runs and registers them with a UI text table.
 * Most live in one static array of entries; a few long ones are kept as named constants so other
 * code can use them too. fixed_ui_texts exposes the array as a read-only view.
 * register_fixed_ui_texts walks the array in order and then adds the name of each path type,
 * summing what every registration returns. Entries that carry a tooltip are registered as widget
 * texts with that tooltip attached.
 */
#include "app/fixed_ui_texts.h"

#include "app/model_container.h"
#include "app/ui_text_table.h"
#include "printjob/model_entry.h"
#include "slicing/tool_path.h"
#include "translation/format_texts.h"

// The speed table with a volume-flow range for each path type. Five rows (Top, Perim, Loops,
// Solid, Sparse) each take a speed in mm/s to two decimals, then a low and a high flow in mm^3/s
// to one decimal. That makes fifteen doubles in row order; for example, 30, 2.5 and 4.0 print as
// "Top:     30.00,  2.5-4.0".
const char* const kSpeedTableRangeFormat =
    "TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f-%1.1f\nPerim:   %1.2f,  %1.1f-%1.1f\nLoops:   %1.2f,  "
    "%1.1f-%1.1f\nSolid:   %1.2f,  %1.1f-%1.1f\nSparse:  %1.2f,  %1.1f-%1.1f";
// The same table with a single flow per row, so it takes ten doubles. The split literal "Solid:  "
// plus " " joins to "Solid:   " with three spaces, which lines the row up with the others.
const char* const kSpeedTableFormat =
    "TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f\nPerim:   %1.2f,  %1.1f\nLoops:   %1.2f,  %1.1f\nSolid:  "
    " "
    "%1.2f,  %1.1f\nSparse:  %1.2f,  %1.1f";

// Six help texts for the tuning wizard. The first is the general text, which explains the
// interpolation from Z = 0 to the top of the tallest model and the "(lo - hi)" range shown. The
// other five each describe one test in this order: PreloadVE, Destring, Temperature, Flow Rate,
// then the mode that only updates the <TUNINGVAL> token.
const char* const kTuningHelpTexts[6] = {
    "\n\nThe Tuning Wizard will linearly interpolate the Parameter chosen by the user as a function of "
    "Z.\n\n'Tune_Value at Z = 0' will be the value of the Parameter on the bottom layers.\n\n'Tune_Value at "
    "Z = top' will be the value of the Parameter on the top layers of the tallest model printed.\n\n\nSelect "
    "a Tuning Parameter to see recommendations specific to that test. A rough recommended range will also "
    "be shown as (lo - hi).",
    "PreloadVE Coefficient [microseconds]\n(0 - 2x Experimental Wizard value)\n\nThe printer profile *must* "
    "have valid values under [Printer]->[Extruder Hardware] for NozDia, NozLen, and DrvLen.\n\nThe model is "
    "a 25 mm cube with rounded vertical corners. The Style has 2 loops (perim 1st), 0 skin, 20% infill, 0 "
    "Seam Depth and Gap, Join-Loop Off, and fixed layer thickness ~= NozDia / 2.\n\nThere should be no "
    "Prime Pillar or Wall. Destring is disabled for this test.\n\nThe ideal PreloadVE value will be slightly "
    "different for thin vs thick layers, so tune it in the center of your desired layer thickness range.",
    "\nDestring Length [mm]\n(0 - 10)\n\nThe model for this test should have multiple tall spires. Three "
    "cylinders of diameter 10 mm and 50 mm tall works well. Run the test destring values from 0 mm up to "
    "the suspected maximum destring length.\n\nDestring tuning should happen after PreloadVE tuning, as a "
    "properly tuned Preload will minimize the amount of destring retraction required to get string-free "
    "prints.",
    "\nTemperature [C]\n(manufacturer's recommendation)\n\nThe printer profile must have the 'Warm Same "
    "Ext' and 'Cool Same Ext' G-code defined.\n\nTry a style profile with 1.5 loops in vase mode, and a skin "
    "thickness ~= 2 layers. Use the same rounded model from the PreloadVE test.\n\nOnce the test is done and "
    "the part cooled, use pliers to check the inter-layer bonding strength at various Z heights.  Pick a Z "
    "value that shows a nice surface quality and good bonding.",
    "\nFlow Rate [mm^3/s]\n(10 - 1)\n\nUse the same model and style profile as that recommended in the "
    "Temperature test.\n\nStart with the faster flow rate at Z = 0, since it will take a long time to print "
    "the solid bottom layers at the lower flow rate.\n\nPick the range where the surface quality looks good. "
    "Make sure the extruder doesn't skip.  Materials like TPU may have a very narrow flow rate range (both "
    "for quality and because the density is flow dependent).",
    "\n<TUNINGVAL>\n\nThis mode does not change the G-code at all, but still updates the <TUNINGVAL> G-code "
    "token so you can use it for various purposes in the 'Every N Layers' G-code (and elsewhere).",
};

// Help for multi-extruder printing. The text names the [Ext Map] tab, the Extruder Mapping window
// and the ordering option, so it must be changed if any of those labels is renamed.
const char* const kMultiExtruderHelpText =
    "MULTI-EXTRUDER - Different extruders can be selected for each major function (the models, the "
    "support, the support interface and the raft) on the [Ext Map] tab, where the material loaded in each "
    "extruder is chosen too.\n\nSingle parts of a model can be given to another extruder in the Extruder "
    "Mapping window.\n\n'Extruder Ordering Optimization' chooses whether the extruders of a layer print in "
    "the order that saves the most time or always in the same order, which leaves each extruder the most "
    "time to cool.";

namespace {

// Each entry holds a text and, when a second string is given, that widget's tooltip. Tooltips are
// also listed again as texts of their own so they get registered as texts too. Several entries are
// printf formats; "%%" stands for a literal percent sign, so "Infill: %1.1f%%  " prints as
// "Infill: 25.0%  " for 25. A replacement text must keep the same conversions in the same order,
// or the values will be formatted wrongly. Some strings appear more than once; each copy is passed
// to register_text as it stands.
const FixedUiText kFixedTexts[] = {
    // Buttons whose captions change while the program runs, with their tooltips.
    {"&Slice", "Generate G-code for all parts on the bed"},
    {"&Save", "Save the G-code to a file"},
    {"&Stop", "Stop the current slicing operation"},
    {"Generate G-code for all parts on the bed"},
    {"Save the G-code to a file"},
    {"Stop the current slicing operation"},
    {"Stop the current saving operation"},
    {"Stop loading the model files"},
    // The controls of a model list tile.
    {"Count", kCountTip},
    {"Height", kHeightTip},
    {"Theta", kAngleTip},
    {"X", kDeleteTip},
    {"Lock\nPaths", kLockTip},
    {kCountTip},
    {kHeightTip},
    {kAngleTip},
    {kDeleteTip},
    {"                    Welcome to Plyvander!\nHow would you characterize your 3D printing experience "
     "level?"},
    {"Revert to original height"},
    {"Reload from file(s)"},
    {"Show mesh-to-extruder map"},
    {"Scale by X"},
    {"Scale X/Y/Z"},
    {"Force Path Angle"},
    {"Lower Mesh in Z"},
    {"Inch -> mm"},
    {"Angle"},
    {"Transform Mesh"},
    {"X => Up"},
    {"Y => Up"},
    {"Flip upside-down"},
    {"Stack vertically"},
    {"Mirror X axis"},
    {"Mirror Y axis"},
    {"Mirror Z axis"},
    {"Restore original orientation"},
    {"Export Slice Debug SDF"},
    {"Delete"},
    {"Infill: %1.1f%%  "},
    {"Infill: Vase  "},
    {"Infill: Hollow"},
    {"Support %1.0f [deg]"},
    {"@< Off [Support: %s] On@>"},
    {"[Precision: %1.0f%%]"},
    {kSpeedTableRangeFormat},
    {kSpeedTableFormat},
    {"Show mesh-to-extruder map"},
    {"Extruder %i"},
    {"Style"},
    {"Support"},
    {"Printer"},
    {"Material"},
    {"Copy"},
    {"Rename"},
    {"Profile"},
    {"Opening the QuickStart PDF failed."},
    {"\n(Note: increasing the oversample resolution will reduce memory usage)"},
    {"WARNING: Slicing may use up to %1.1f MB\n('RAM Warning' is set at %1.1f MB, system has %1.1f RAM)%s"},
    {"Cancel Slicing"},
    {"Continue Slicing"},
    {"Continue, and disable this warning for the rest of the session"},
    {kInsideOutQuestion},
    {"Fix the mistakes"},
    {"Map the hollow spaces as 'Void'"},
    {"Yes"},
    {"No"},
    {"Above 75%% infill, straight sparse infill is recommended...set it?"},
    {"Do you wish to overwrite all four current G-code includes?"},
    {"Cancel"},
    {"No, just prepend"},
    {"Yes, overwrite"},
    {"This will overwrite any settings above this level.\nAre you sure?"},
    {"No, leave the current settings"},
    {"Delete %s Profile '%s'?"},
    {"Copy of "},
    {"What would you like the new %s Profile to be named?"},
    {"Basic"},
    {"Intermediate"},
    {"Expert"},
    {"Please make sure to select a Printer Profile from the settings tabs below.\nHappy Slicing!"},
    {"Use the [Ext Map] tab to map this material to an extruder for printing."},
    {"OK"},
    {"OK, and disable this warning"},
    {"The following INI files are not present (using defaults):"},
    {kSaveFailedText},
    {"Running the post process command:\n\n%s\n\nFailed, returning %i"},
    {"There is no [Warm Same Ext] G-code defined.  Using the following from [Select New Ext & Warm]:\n%s"},
    {"There is no [Cool Same Ext] G-code defined.  Using the following from [Cool & Retire Old Ext]:\n%s"},
    {"There is no [Cool & Retire Old Ext] G-code defined.  Using the following:\n%s"},
    {"There is no [Select New Ext & Warm] G-code defined.  Using the following:\n%s"},
    {"There is no [Prefix] G-code defined.  Using the following:\n%s"},
    {"There is no [Preheat] G-code defined.  Disabling preheat.\n"},
    {"No filename was given."},
    {"STL saved."},
    {"STL save failed."},
    {"No models to save."},
    {"Save failed."},
    {"Save canceled."},
    {"No paths to save."},
    {"Please allow the slicing to finish before exiting."},
    {"Please allow the G-code export to finish before exiting."},
    {"The model(s) could not be sliced with current settings.\nMost likely the walls are thinner than the "
     "extrusion width."},
    {"Slicing Canceled"},
    {"Loading Canceled"},
    {"Please select a valid style."},
    {"Please select a valid printer."},
    {"You must have at least one printer, material, and style defined."},
    {"No valid filename(s) specified"},
    {"Could not open the file '%s'"},
    {"Can not open files of type '%s'\n(%s)"},
    {"There is already a Printer named '%s'"},
    {"There is already a Material named '%s'"},
    {"There is already a Support named '%s'"},
    {"There is already a Style named '%s'"},
    {"Clearing '[X] Force' default settings above current level"},
    {"The percentage must be in the range 1%% to 100%%."},
    {"Saved '%s'.  You can use standard\ngettext tools (like Poedit) to generate a .po file."},
    {"%s\nThank you!"},
    {"Unsupported Section Tinting\n(on all path types)"},
    {"Off"},
    {"Coarse"},
    {"Rough"},
    {"Dense"},
    {"Fine"},
    {"Ultra"},
    {"Size: %1.1f x %1.1f x %1.1f [mm]\nArea: %1.1f [cm^2]\nVolume %1.1f [cm^3]\n\nRight-click for more "
     "functions"},
    {"Enter the scaling factor:"},
    {"Enter the desired count (was %i):"},
    {"Enter the desired rotation in degrees (was %i):"},
    {"Enter the desired vertical count:"},
    {"Enter the desired vertical stride (height = %1.2f):"},
    // Questions, answers, messages and labels of the commands and wizards, shown while the program runs.
    {"Are you sure you  want to enable Joint Layers?\n(This is generally only useful on multi-\n"
     "extruder-single-nozzle prints.)"},
    {"Yes, enable Joint Layers"},
    {"No, each model gets its own"},
    {"Select the STL model of the printer bed."},
    {"Keep Old"},
    {"Keep New"},
    {"Rename Old"},
    {"The printer '%s' already exists with different settings:"},
    {"The material '%s' already exists with different settings:"},
    {"The style '%s' already exists with different settings:"},
    {"The support '%s' already exists with different settings:"},
    {"The printer profile '%s' was imported from a file and asks to run this post-process command:\n\n%s\n\n"
     "Run it?"},
    {"Run"},
    {"Do not run"},
    {"Count is limited to %u copies of one model."},
    {"\"%s\" is not a number; nothing was changed."},
    {"\"%s\" is not a scaling factor above 0; nothing was changed."},
    {"\"%s\" is not three scaling factors other than 0, such as '0.5/1/3.14'; nothing was changed."},
    {"G-code saved as '%s'."},
    {"Last slice took %1.2f seconds."},
    {"Pause after Z: not a number: "},
    {"'%s' (Ext %i)"},
    {"What is the Melt Flow Index?"},
    {"How do you wish to initialize the PreloadVE value:"},
    {"Experimentally"},
    {"Physical Properties"},
    {"Warning: the printer '%s' is not configured for Preload.\n  > Nozzle Diameter and Length, and Drive "
     "Length must be > 0\n  > Currently BfB/CubeX-style firmware does not support Preload"},
    {"Select the output PreloadVE Wizard G-code file"},
    {"Failed to save '%s'"},
    {"What sparse infill percentage (1%% to 100%%) do you want? "},
    {"%s\nat Z = 0 [mm]"},
    {"%s\nat Z = top"},
    {"Best %s value"},
    {"Please select the texture image file"},
    {"'%s' cannot be used as a texture image."},
    {kSaveFailedBriefText},
    {kCheckPermissionsAdvice},
    {kCheckNameAdvice},
    {kShorterNameAdvice},
    {kFolderExistsAdvice},
    {kNotAFolderAdvice},
    {kMakeRoomAdvice},
    {kFileSizeLimitAdvice},
    {kTuningHelpTexts[0]},
    {kTuningHelpTexts[1]},
    {kTuningHelpTexts[2]},
    {kTuningHelpTexts[3]},
    {kTuningHelpTexts[4]},
    {kTuningHelpTexts[5]},
    {kMultiExtruderHelpText},
};

}  // namespace

// A span over the static array. Its length is the array's element count, fixed at compile time,
// and the texts it points to live for the whole run.
std::span<const FixedUiText> fixed_ui_texts() {
    return kFixedTexts;
}

// Registers every fixed text in array order, then the path type names, and returns the sum of the
// values register_text gave back.
int register_fixed_ui_texts(UiTextTable& table) {
    int count = 0;
    for (const FixedUiText& fixed : kFixedTexts) {
        // A fresh target for each entry, so a tooltip set for one entry never carries over to the
        // next one that has none.
        UiTextTarget target;
        // A two-string entry marks its text as a widget text and attaches the tooltip. A
        // one-string entry keeps the default target.
        if (fixed.tooltip) {
            target.kind = UiTextKind::widget;
            target.tooltip = fixed.tooltip;
        }
        count += table.register_text(fixed.text, target);
    }
    // Path type names come from path_type_name rather than from the array, one for each value from
    // Pillar through Travel inclusive, all registered with a default target.
    for (int32_t type = PathType::Pillar; type <= PathType::Travel; ++type)
        count += table.register_text(path_type_name(type), UiTextTarget{});
    // The total covers both passes: the array entries first, then the path type names.
    return count;
}
