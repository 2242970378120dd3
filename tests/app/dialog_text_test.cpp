/*
 * Checks the text helpers that turn a plain string into an escaped box or button label, a toolkit
 * file chooser filter or a menu item text, and that read a drawn label back as a person sees it.
 * Each row streams its input into any failure, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "app/dialog_text.h"

// Each '@' is doubled in both forms, so '@@' becomes four and '@>>' starts no symbol; '&' is
// doubled only for a button.
TEST(DialogText, LabelsShowAtSignsAndAmpersandsLiterally) {
    // A box draws "&" as it stands; a button reads it as its shortcut mark unless it is doubled.
    const struct {
        const char* text;
        const char* box_label;
        const char* button_label;
    } rows[] = {
        {"", "", ""},
        {"plain 100% %s", "plain 100% %s", "plain 100% %s"},
        {"@home", "@@home", "@@home"},
        {"a@b.stl", "a@@b.stl", "a@@b.stl"},
        {"Save & Quit @>> x", "Save & Quit @@>> x", "Save && Quit @@>> x"},
        {"[Select New Ext & Warm]", "[Select New Ext & Warm]", "[Select New Ext && Warm]"},
        {"@@", "@@@@", "@@@@"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(literal_label_text(row.text), row.box_label) << row.text;
        EXPECT_EQ(literal_button_label_text(row.text), row.button_label) << row.text;
    }
}

// Each line is a name, a tab and a pattern; the pattern is added in brackets unless the name
// already ends with it, a missing name takes the pattern, entries join with tabs and blank lines
// are dropped.
TEST(DialogText, ChooserFiltersTakeTheToolkitForm) {
    const struct {
        const char* filter;
        const char* toolkit;
    } rows[] = {
        {"", ""},
        {"STL Model (*.stl)\t*.stl", "STL Model (*.stl)"},
        {"G-code\t*.gcode", "G-code (*.gcode)"},
        {"STL Model (*.stl)\t*.stl\nAll Files\t*", "STL Model (*.stl)\tAll Files (*)"},
        {"*.plv", "*.plv (*.plv)"},
        {"Projects\t*.plv\n\n", "Projects (*.plv)"},
        {"\t*.ini", "*.ini (*.ini)"},
    };
    for (const auto& row : rows) EXPECT_EQ(toolkit_chooser_filter(row.filter), row.toolkit) << row.filter;
}

// Slashes and backslashes each gain a backslash, so the toolkit adds one item and not a submenu
// path.
TEST(DialogText, MenuItemTextsKeepTheirSlashes) {
    EXPECT_EQ(literal_menu_item_text("Flow Rate [mm^3/s]"), "Flow Rate [mm^3\\/s]");
    EXPECT_EQ(literal_menu_item_text("ABS / ASA"), "ABS \\/ ASA");
    EXPECT_EQ(literal_menu_item_text("a\\b"), "a\\\\b");
    EXPECT_EQ(literal_menu_item_text("Ext 1"), "Ext 1");
}

// Symbol codes with their size prefixes, single '&' marks and trailing spaces vanish, doubled
// marks become one, and line breaks and runs of spaces read as a single space.
TEST(DialogText, LabelsReadAsTheyAreDrawn) {
    const struct {
        const char* label;
        const char* reads;
    } rows[] = {
        {"Layer Thickness", "Layer Thickness"},
        {"Bed Size [mm]  X @<->", "Bed Size [mm] X"},
        {"@2< Stride", "Stride"},
        {"@< Fast             Precise@>", "Fast Precise"},
        {"Nozzle Diameter [mm]\n(used for extrusion width)",
         "Nozzle Diameter [mm] (used for extrusion width)"},
        {">>> Solid Infill &&\n>>> Support*", ">>> Solid Infill & >>> Support*"},
        {"&Slice", "Slice"},
        {"X ", "X"},
        {"a@@b", "a@b"},
        {"@->", ""},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(drawn_label_text(row.label), row.reads) << row.label;
}
