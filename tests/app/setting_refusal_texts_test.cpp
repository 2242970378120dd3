// The window's words for a refused setting, without a display: the place of a field among the settings
// tabs, and the values taken and the value said as a percent or seconds field is typed.
#include "app/setting_refusal_texts.h"

#include <gtest/gtest.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <limits>

namespace {

TEST(SettingRefusalTexts, ValuesTakenAreSaidAsTheFieldIsTyped) {
    // A negative minimum stands for the percent range of a P or S field. With -1000 to 100, the mm
    // part reads 0 to 100 and the percent part 0 to 1000. The nonzero flag turns "0 to" into
    // "above 0 to".
    const TakenValues layer{"a printer", -1000, 100, false, true};       // nonzero percent-coded length
    const TakenValues max_layer{"a printer", -1000, 100, false, false};  // percent-coded length
    const TakenValues width{"a printer", 0, 100, true, false};           // a width above 0
    const TakenValues hot{"an extruder that prints", 100, 600, false, false};
    // For an S field, -3600 gives "0 to 3600/": the marker is '/' and the unit is seconds.
    const TakenValues layer_time{"a printer", -3600, 3600, false, false};
    const struct {
        TakenValues taken;
        Binding kind;
        const char* said;
    } rows[] = {
        {layer, Binding::P, "a printer takes above 0 to 100 mm, or above 0 to 1000% of the extrusion width"},
        {max_layer, Binding::P, "a printer takes 0 to 100 mm, or 0 to 1000% of the extrusion width"},
        {width, Binding::P, "a printer takes above 0 to 100 mm"},
        {layer_time, Binding::S,
         "a printer takes 0 to 3600 s, or 0 to 3600/ (seconds per mm of layer thickness)"},
        // Other fields say them as the file's refusal does.
        {layer, Binding::F, "a printer takes -1000 to 100, but not 0"},
        {width, Binding::F, "a printer takes above 0 to 100"},
        {hot, Binding::I, "an extruder that prints takes 100 to 600"},
    };
    for (const auto& row : rows) EXPECT_EQ(typed_values_text(row.taken, row.kind), row.said);
}

TEST(SettingRefusalTexts, ValuesAreSaidAsTheFieldShowsThem) {
    const struct {
        const char* written;
        double value;
        Binding kind;
        const char* said;
    } rows[] = {
        {"-0", -0.0, Binding::P, "0%"},
        {"0", 0.0, Binding::P, "0"},
        {"-2000", -2000, Binding::P, "2000%"},
        {"101", 101, Binding::P, "101"},
        {"-5", -5, Binding::S, "5/"},
        {"\"\"", 0, Binding::P, "\"\""},
        {"-1e308", -1e308, Binding::P, "-1e308"},
        {"nan", std::numeric_limits<double>::quiet_NaN(), Binding::P, "nan"},
        {"99999", 99999, Binding::I, "99999"},
    };
    for (const auto& row : rows) {
        SettingRefusal refusal;
        refusal.key = "layer_thickness_mm";
        refusal.value_text = row.written;
        refusal.value = row.value;
        EXPECT_EQ(typed_value_text(refusal, row.kind), row.said) << row.written;
    }
}

TEST(SettingRefusalTexts, AFieldIsPlacedByItsTabsAndItsLabel) {
    // Each FLTK group becomes the current group when it is built, and end() closes it. The widgets
    // below therefore nest as Tabs > Printer > Tabs > Hardware > Bed > inputs, and the end() calls
    // run innermost first.
    Fl_Group panel(0, 0, 400, 300);
    Fl_Tabs tabs(0, 0, 400, 300);
    Fl_Group printer(0, 20, 400, 280, "Printer");
    Fl_Tabs inner(0, 30, 400, 270);
    Fl_Group hardware(0, 50, 400, 250, "Hardware");
    Fl_Group bed(10, 60, 300, 100, "Bed");
    Fl_Value_Input size(100, 70, 40, 20, "Bed Size [mm]  X @<->");
    Fl_Value_Input unlabelled(150, 70, 40, 20);
    bed.end();
    hardware.end();
    inner.end();
    printer.end();
    tabs.end();
    panel.end();
    // Only the groups that sit directly in a Fl_Tabs give a step, so "Bed" is left out. The label
    // loses its "@" symbol and its doubled space.
    EXPECT_EQ(settings_widget_place(&size), "Printer > Hardware > Bed Size [mm] X");
    // A field with no label, or no widget at all, has no place.
    EXPECT_EQ(settings_widget_place(&unlabelled), "");
    EXPECT_EQ(settings_widget_place(nullptr), "");
}

}  // namespace
