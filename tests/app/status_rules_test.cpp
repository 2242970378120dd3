/*
 * Checks the status helpers that need no window: numbers read and written with a trailing marker,
 * the infill label for each slider position, extruder roles kept inside the extruder count, the
 * warnings for width, layer thickness and inset, and the text of the profile summary. The tables
 * pair each input with the exact value or text the helper must give, and the comma-locale test
 * checks that the numeric helpers still read and write a full stop.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "app/status_rules.h"

// A trailing marker turns the number negative ("2%" gives -2, "5/" gives -5), spaces before it
// included; text after the marker is ignored ("3%x" gives -3); a marker alone gives -0; unreadable
// text gives 0; exponents are read.
TEST(MarkedNumbers, ReadAndShowTable) {
    const struct {
        const char* text;
        char marker;
        float value;
    } reads[] = {
        {"2%", '%', -2},     {"%", '%', -0.0f}, {"0.25", '%', 0.25f}, {"5/", '/', -5}, {"50 %", '%', -50},
        {" 1.5", '%', 1.5f}, {"abc", '%', 0},   {"3%x", '%', -3},     {"7", '/', 7},   {"1e2", '%', 100},
    };
    for (const auto& row : reads) {
        const float value = read_marked_number(row.text, row.marker);
        EXPECT_EQ(value, row.value) << row.text;
        // EXPECT_EQ takes -0 and 0 as equal, so the sign bit is checked apart to tell "%" from
        // "abc".
        EXPECT_EQ(std::signbit(value), std::signbit(row.value)) << row.text;
    }
    // Negative values are written without their sign and with the marker appended; six significant
    // digits are kept, so 1234567 becomes "1.23457e+06", and -0 gives "0%" while 0 gives "0".
    const struct {
        float value;
        char marker;
        const char* text;
    } shows[] = {
        {-2, '%', "2%"},    {0.25f, '%', "0.25"}, {-50, '%', "50%"},     {-5, '/', "5/"},
        {-0.0f, '%', "0%"}, {0, '%', "0"},        {1e-5f, '%', "1e-05"}, {1234567, '%', "1.23457e+06"},
        {0.3f, '%', "0.3"},
    };
    for (const auto& row : shows)
        EXPECT_EQ(format_marked_number(row.value, row.marker), row.text) << row.value;
}

TEST(MarkedNumbers, CommaLocaleChangesNothing) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale installed";
    // Reading and writing keep the full stop; at position 4 of 11 the infill label is 20.0%.
    EXPECT_EQ(read_marked_number("0.25", '%'), 0.25f);
    EXPECT_EQ(format_marked_number(-2.5f, '%'), "2.5%");
    EXPECT_EQ(infill_label(4, 11), "Infill: 20.0%  ");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(StatusRules, InfillLabels) {
    const struct {
        int position;
        const char* label;
    } rows[] = {
        {0, "Infill: 100.0%  "}, {1, "Infill: 50.0%  "}, {2, "Infill: 33.3%  "}, {5, "Infill: 16.7%  "},
        {9, "Infill: 2.5%  "},   {10, "Infill: Hollow"}, {11, "Infill: Vase  "},
    };
    // The last two positions of 11 are named rather than given a percentage, and only "Hollow"
    // lacks the two trailing spaces.
    for (const auto& row : rows) EXPECT_EQ(infill_label(row.position, 11), row.label) << row.position;
}

// A role above the last extruder becomes the last one (3 of 2 gives 1), a negative role becomes 0,
// and with no extruders the result is 0 rather than -1.
TEST(StatusRules, RolesStayWithinTheExtruders) {
    EXPECT_EQ(clamp_extruder_role(3, 2), 1);
    EXPECT_EQ(clamp_extruder_role(1, 2), 1);
    EXPECT_EQ(clamp_extruder_role(-1, 4), 0);
    EXPECT_EQ(clamp_extruder_role(3, 7), 3);
    EXPECT_EQ(clamp_extruder_role(2, 0), 0);
}

TEST(StatusRules, WidthWarnings) {
    const struct {
        float width, thickness, inset;
        bool layer, inset_bad, width_bad;
    } rows[] = {
        {0.5f, 0.25f, 0, false, false, false},    {0.5f, 0.6f, 0, true, false, true},
        {0.5f, 0.25f, -0.1f, false, true, true},  {0.5f, 0.25f, 0.3f, false, true, true},
        {0.5f, 0.5f, 0.25f, false, false, false},
    };
    // In these rows a thickness above the width (0.6 over 0.5) flags the layer, an inset of -0.1
    // or 0.3 flags the inset while 0.25 does not, a thickness equal to the width is accepted, and
    // the width is flagged whenever either of the others is.
    for (const auto& row : rows) {
        const WidthWarnings w = width_warnings(row.width, row.thickness, row.inset);
        EXPECT_EQ(w.layer_thickness, row.layer);
        EXPECT_EQ(w.inset, row.inset_bad);
        EXPECT_EQ(w.extrusion_width, row.width_bad);
    }
}

TEST(StatusRules, SummaryWithTwoExtrudersLengthsAndAnImportedName) {
    SummaryInput input;
    // Each "@>>" in a profile name is shown as the single byte written \xBB.
    input.printer = "@>> Imported Printer";
    input.style = "Fine";
    input.support = "None";
    input.infill = "Infill: 20.0%  ";
    input.extruder_count = 2;
    input.materials = {"PLA", "PVA", "unused", "unused"};
    // Only the first extruder_count slots are listed; 12345.6 mm is shown as "12.346 m" and 12.4
    // mm as "12 mm", and each extruder is followed by the roles assigned to it.
    input.filament_used_mm = {12345.6f, 12.4f, 99, 99};
    input.model_extruder = 0;
    input.raft_extruder = 0;
    input.support_extruder = 1;
    input.interface_extruder = 1;
    const std::string expected =
        "\n  Printer:  \n    '\xBB Imported Printer'     \n\n  Style:  \n    'Fine' - Infill: 20.0%     \n\n"
        "  Support:  \n    'None'     \n\n  Material:  "
        "\n    Ext1 - 'PLA' (12.346 m)     \n^ model,raft ^      "
        "\n    Ext2 - 'PVA' (12 mm)     \n^ support,interface ^      ";
    EXPECT_EQ(profile_summary_text(input), expected);

    input.extruder_count = 1;
    // With one extruder and 0.4 mm of filament used, no length is shown at all.
    input.filament_used_mm = {0.4f, 0, 0, 0};
    EXPECT_EQ(profile_summary_text(input).substr(profile_summary_text(input).find("Ext1")),
              "Ext1 - 'PLA'     ");
    // Every "@>>" is replaced, not only the leading one.
    EXPECT_EQ(shown_profile_name("@>> a @>> b"), "\xBB a \xBB b");
}
