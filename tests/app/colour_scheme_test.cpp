// The colour scheme without windows: the toolkit's colour arithmetic, the colours of the scheme for each
// combination of per-printer colours, tuning test and texture, the view's path colours and the rows of
// the path colour key.
#include "app/colour_scheme.h"

#include <gtest/gtest.h>

#include <set>
// After the test framework: the toolkit's drawing header brings X11's macros along.
#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "app/text_fill.h"
#include "translation/translation_catalogue.h"

namespace {

// The arithmetic agrees with the toolkit's own on colours of every kind, indices included.
TEST(ColourArithmetic, AgreesWithTheToolkit) {
    // Colours in 0xRRGGBB00 form plus two index colours; every pair is tried with four weights,
    // including both ends 0 and 1.
    const ToolkitColour colours[] = {0xf28d3400, 0xcccccc00, 0x0f0f0f00, 0xffcc0000, 0xffffff00, 0x40404000,
                                     0x80808000, 0x0000ff00, 0xff6bb500, 0x01010100, FL_BLACK,   FL_WHITE};
    // Turns an index colour into its RGB value through the toolkit, so the arithmetic can be
    // compared against fl_color_average and fl_contrast.
    auto resolve = [](ToolkitColour index) -> ToolkitColour { return Fl::get_color(index); };
    for (ToolkitColour a : colours) {
        for (ToolkitColour b : colours) {
            for (float weight : {0.0f, 0.25f, 0.67f, 1.0f}) {
                EXPECT_EQ(colour_average(a, b, weight, resolve), fl_color_average(a, b, weight))
                    << std::hex << a << " " << b << " " << weight;
            }
            EXPECT_EQ(contrast_colour(a, b, resolve), fl_contrast(a, b)) << std::hex << a << " " << b;
        }
    }
}

// One scheme row: the inputs and the four colours expected from them.
struct SchemeCase {
    const char* name;
    SchemeInputs in;
    ToolkitColour background, selection, back_3d, fore;
};

// The printer's 3D background is always 0x20202000 here, so results can tell it apart from the
// user's 0x0f0f0f00.
SchemeInputs inputs(bool per_printer, ToolkitColour printer_fore, ToolkitColour printer_back, int tuning,
                    float depth) {
    SchemeInputs in;
    in.per_printer = per_printer;
    in.printer_foreground = printer_fore;
    in.printer_background = printer_back;
    in.printer_background_3d = 0x20202000;
    in.tuning_kind = tuning;
    in.texture_depth = depth;
    return in;
}

// Without per-printer colours the orange defaults hold. With them, a foreground of 0 falls back to
// orange for the selection and foreground while the background still comes from the printer. A
// tuning kind tints yellow and wins over a texture, depth 0.3 tints magenta, and depth 1e-5 counts
// as no texture.
const SchemeCase kSchemeCases[] = {
    {"UserColours", inputs(false, 0x11223300, 0x44556600, 0, 0), 0xcccccc00, 0xf28d3400, 0x0f0f0f00,
     0xf28d3400},
    {"PrinterColours", inputs(true, 0x11223300, 0x44556600, 0, 0), 0x44556600, 0x11223300, 0x20202000,
     0x11223300},
    {"PrinterForegroundUnset", inputs(true, 0, 0x44556600, 0, 0), 0x44556600, 0xf28d3400, 0x20202000,
     0xf28d3400},
    {"TuningTintsYellow", inputs(false, 0, 0, 3, 0), 0xffdc5400, 0xffcc0000, 0x0f0f0f00, 0xf28d3400},
    {"TextureTintsMagenta", inputs(false, 0, 0, 0, 0.3f), 0xff54ff00, 0xff00ff00, 0x0f0f0f00, 0xf28d3400},
    {"TuningWinsOverTexture", inputs(false, 0, 0, 5, 0.3f), 0xffdc5400, 0xffcc0000, 0x0f0f0f00, 0xf28d3400},
    {"TinyDepthIsNoTexture", inputs(false, 0, 0, 0, 1e-5f), 0xcccccc00, 0xf28d3400, 0x0f0f0f00, 0xf28d3400},
};

// Names a failing row by its name instead of dumping its bytes.
void PrintTo(const SchemeCase& c, std::ostream* out) {
    *out << c.name;
}

class SchemeTable : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeTable, Colours) {
    const SchemeCase& c = GetParam();
    const SchemeColours out = scheme_colours(c.in);
    EXPECT_EQ(out.background, c.background) << std::hex << out.background;
    EXPECT_EQ(out.selection, c.selection) << std::hex << out.selection;
    EXPECT_EQ(out.view_background_3d, c.back_3d);
    EXPECT_EQ(out.view_foreground, c.fore);
    // The bed side is always a quarter of the foreground and three quarters of its contrast,
    // whatever the row.
    EXPECT_EQ(out.view_bed_side, colour_average(c.fore, contrast_colour(c.fore, c.fore), 0.25f));
}

INSTANTIATE_TEST_SUITE_P(ColourScheme, SchemeTable, ::testing::ValuesIn(kSchemeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ColourScheme, TuningTintIsPaleYellow) {
    // colour_bytes splits a colour into red, green and blue; the tolerance of 1 allows for
    // rounding.
    const std::array<int, 3> rgb = colour_bytes(scheme_colours(inputs(false, 0, 0, 1, 0)).background);
    EXPECT_NEAR(rgb[0], 255, 1);
    EXPECT_NEAR(rgb[1], 220, 1);
    EXPECT_NEAR(rgb[2], 84, 1);
}

TEST(ColourScheme, BedSideIsAQuarterTowardsTheContrast) {
    // Orange is light: its contrast is black, so the side keeps a quarter of each channel.
    EXPECT_EQ(scheme_colours(SchemeInputs()).view_bed_side, 0x3c230d00u);
    SchemeInputs dark;
    dark.user = preset_colours(ColourPreset::dark);
    // Dark grey 0x40 against white: 0x40 x 0.25 + 255 x 0.75.
    EXPECT_EQ(scheme_colours(dark).view_bed_side, 0xcfcfcf00u);
}

TEST(ColourScheme, Presets) {
    // Each preset gives three user colours, compared as a whole.
    EXPECT_EQ(preset_colours(ColourPreset::orange), (UserColours{0xf28d3400, 0xcccccc00, 0x00000000}));
    EXPECT_EQ(preset_colours(ColourPreset::dark), (UserColours{0x40404000, 0x80808000, 0x10101000}));
    EXPECT_EQ(preset_colours(ColourPreset::blue), (UserColours{0x46aef200, 0x8bccf700, 0x00000000}));
    EXPECT_EQ(preset_colours(ColourPreset::classic), (UserColours{0xadcc2000, 0xd8d8d800, 0xb2b2b200}));
}

TEST(PathColours, SelectorGivesTheViewsExtruderColours) {
    const std::array<ToolkitColour, 4> materials = {0x11111100, 0x22222200, 0x33333300, 0x44444400};
    // By extruder the fixed extruder colours are used whatever the materials; by material, the
    // materials pass straight through.
    EXPECT_EQ(extruder_path_colours(by_extruder, materials), kExtruderColours);
    EXPECT_EQ(extruder_path_colours(by_material, materials), materials);
    // By path type, and for an unknown selector such as -1, all four extruders get the same value,
    // 255.
    const std::array<ToolkitColour, 4> per_type = {255, 255, 255, 255};
    EXPECT_EQ(extruder_path_colours(by_path_type, materials), per_type);
    EXPECT_EQ(extruder_path_colours(-1, materials), per_type);
}

// ---- The key ----

TEST(PathColourKey, ExtruderRows) {
    // Two materials give two extruder rows, a spacer and the 40 px tinting row; the height is 102
    // here against 62 with no materials, i.e. 20 px per extruder row.
    const PathColourKey key = path_colour_key(by_extruder, {{"PLA", 0x11111100}, {"PETG", 0x22222200}});
    EXPECT_EQ(key.height_px, 102);
    ASSERT_EQ(key.rows.size(), 4u);
    EXPECT_EQ(key.rows[0].label, "Extruder 1");
    EXPECT_EQ(key.rows[0].colour, 0x0000ff00u);
    EXPECT_EQ(key.rows[1].label, "Extruder 2");
    EXPECT_EQ(key.rows[1].colour, 0x00ff0000u);
    EXPECT_TRUE(key.rows[2].spacer);
    EXPECT_EQ(key.rows[3].label, "Unsupported Section Tinting\n(on all path types)");
    EXPECT_EQ(key.rows[3].colour, 0xff6bb500u);
    EXPECT_EQ(key.rows[3].height_px, 40);
}

TEST(PathColourKey, MaterialRowsShowNamesAsWritten) {
    // A name containing "%s" and "@b" must appear exactly as written, since it is filled in as
    // data and not read as a format.
    const PathColourKey key = path_colour_key(by_material, {{"PLA", 0x11111100}, {"50%s @b", 0xeeeeee00}});
    EXPECT_EQ(key.height_px, 102);
    EXPECT_EQ(key.rows[0].label, "'PLA' (Ext 1)");
    EXPECT_EQ(key.rows[0].colour, 0x11111100u);
    // Light text goes on the dark 0x111111 row and black on the pale 0xeeeeee row.
    EXPECT_EQ(key.rows[0].label_colour, kToolkitWhite);  // dark row, light text
    EXPECT_EQ(key.rows[1].label, "'50%s @b' (Ext 2)");
    EXPECT_EQ(key.rows[1].label_colour, kToolkitBlack);
}

// Every row of the path-type key has a colour of its own, and its text is the better of black and white
// on it: black on the raft's red (white would reach a contrast ratio of 4 only), white on navy.
TEST(PathColourKey, PathTypeRowsDifferAndTheirTextsRead) {
    const PathColourKey types = path_colour_key(by_path_type, {});
    std::set<ToolkitColour> colours;
    // Spacer rows carry no colour and are skipped; insert().second is false for a repeated colour.
    for (const KeyRow& row : types.rows)
        if (!row.spacer) {
            EXPECT_TRUE(colours.insert(row.colour).second) << row.label;
        }
    EXPECT_EQ(types.rows[1].label, "Raft Path");
    EXPECT_EQ(types.rows[1].label_colour, kToolkitBlack);
    EXPECT_EQ(types.rows[6].label, "Solid Path");
    EXPECT_EQ(types.rows[6].label_colour, kToolkitWhite);
    struct Case {
        ToolkitColour background, text;
    };
    for (const Case& c :
         {Case{0xff000000, kToolkitBlack}, Case{0x0000ff00, kToolkitWhite}, Case{0xcccccc00, kToolkitBlack},
          Case{0x80808000, kToolkitBlack}, Case{0x40404000, kToolkitWhite}, Case{0x00ff0000, kToolkitBlack}})
        EXPECT_EQ(readable_text_colour(c.background), c.text) << std::hex << c.background;
    // The luminances behind the choice: sRGB made linear, green weighing most.
    EXPECT_DOUBLE_EQ(relative_luminance(kToolkitBlack), 0.0);
    EXPECT_NEAR(relative_luminance(kToolkitWhite), 1.0, 1e-12);
    // Mid grey 0x80 is 0.5 in sRGB but about 0.216 once made linear; red alone weighs 0.2126 and
    // green 0.7152.
    EXPECT_NEAR(relative_luminance(0x80808000), 0.2158605, 1e-6);
    EXPECT_NEAR(relative_luminance(0xff000000), 0.2126, 1e-12);
    EXPECT_NEAR(relative_luminance(0x00ff0000), 0.7152, 1e-12);
}

TEST(PathColourKey, PathTypeRowsAndTheEmptyPrinter) {
    // The path-type key always has 14 rows and 302 px, whatever the materials; with no materials
    // the other two modes still have 62 px.
    const PathColourKey types = path_colour_key(by_path_type, {{"PLA", 0}});
    EXPECT_EQ(types.height_px, 302);
    ASSERT_EQ(types.rows.size(), 14u);
    EXPECT_EQ(types.rows[0].label, "Pillar Path");
    EXPECT_EQ(types.rows[11].label, "Prime Pillar Path");
    EXPECT_EQ(path_colour_key(by_extruder, {}).height_px, 62);
    EXPECT_EQ(path_colour_key(by_material, {}).height_px, 62);
}

TEST(PathColourKey, LabelsAreTranslated) {
    // Translations are global; they are cleared at the end, and since only EXPECT checks come
    // before, that always runs.
    install_translations({{"Extruder %i", "Extrusor %i"}, {"Pillar Path", "Pfeiler"}});
    // "Extruder %i" is translated first and then filled with the number.
    EXPECT_EQ(path_colour_key(by_extruder, {{"", 0}}).rows[0].label, "Extrusor 1");
    EXPECT_EQ(path_colour_key(by_path_type, {}).rows[0].label, "Pfeiler");
    clear_translations();
}

TEST(FillFormat, FillsTextAndNumberAsData) {
    // %s takes the text and %i or %d the number, and %% becomes %. Inserted text is not scanned
    // again, so "%s%n" lands as written; a lone trailing % and the unknown %f and %x stay as they
    // are.
    EXPECT_EQ(fill_format("'%s' (Ext %i)", "PLA", 2), "'PLA' (Ext 2)");
    EXPECT_EQ(fill_format("1%% to 100%%", ""), "1% to 100%");
    EXPECT_EQ(fill_format("%s and %s", "%s%n", 0), "%s%n and %s");
    EXPECT_EQ(fill_format("Extruder %d%", {}, 4), "Extruder 4%");
    EXPECT_EQ(fill_format("%f %x", "a"), "%f %x");
}

}  // namespace
