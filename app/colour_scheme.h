// The interface's colours and the path colour key, computed without the window toolkit: which colours
// the toolkit's background and selection entries take (the user's three colours, a printer's override,
// the warning tints while a tuning test or a surface texture is active), the colours handed to the 3D
// view, the four per-extruder path colours of the "Path Type Selector" and the rows of the "Path Color
// Key" window. `MainUI::apply_color_scheme` and `MainUI::fill_path_color_key` put them on the widgets.
//
// Colours are toolkit colours: 0xRRGGBB00, or a colour-map index below 256. The functions here resolve an
// index through the resolver they are given (by default one that knows black and white only); the
// application hands in the toolkit's colour map.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using ToolkitColour = uint32_t;
using ColourResolver = ToolkitColour (*)(ToolkitColour index);

inline constexpr ToolkitColour kToolkitBlack = 56;   // the colour map's black
inline constexpr ToolkitColour kToolkitWhite = 255;  // the colour map's white
inline constexpr ToolkitColour kBackgroundIndex = 49;
inline constexpr ToolkitColour kSelectionIndex = 15;
inline constexpr ToolkitColour kPerTypeColour = 255;  // as a path colour: each path takes its type's colour

// The resolver used without a toolkit: 0 and 56 are black, 7 and 255 white, other indices black.
ToolkitColour default_colour_resolver(ToolkitColour index);

// The toolkit's colour arithmetic, on 0xRRGGBB00 values (indices resolved first):
// weight x c1 + (1 - weight) x c2 per channel, truncated; all-zero channels give the map's black.
ToolkitColour colour_average(ToolkitColour c1, ToolkitColour c2, float weight,
                             ColourResolver resolve = default_colour_resolver);
// `fg` when its luminosity differs from `bg`'s by 100 or more, else black on a light `bg` and white on a
// dark one.
ToolkitColour contrast_colour(ToolkitColour fg, ToolkitColour bg,
                              ColourResolver resolve = default_colour_resolver);
// The relative luminance of a colour (0 black to 1 white): its sRGB channels made linear and weighted
// 0.2126, 0.7152 and 0.0722.
double relative_luminance(ToolkitColour colour, ColourResolver resolve = default_colour_resolver);
// Black or white, whichever reads better on `bg`: the one with the higher contrast ratio of relative
// luminances (sRGB channels made linear), so that a label stays readable on any colour it is drawn on.
ToolkitColour readable_text_colour(ToolkitColour bg, ColourResolver resolve = default_colour_resolver);
// The red, green and blue bytes of a colour.
std::array<int, 3> colour_bytes(ToolkitColour colour, ColourResolver resolve = default_colour_resolver);

// The user's colours and the presets of the "Color Scheme Presets" menu.
struct UserColours {
    ToolkitColour foreground = 0xf28d3400;
    ToolkitColour background = 0xcccccc00;
    ToolkitColour background_3d = 0x0f0f0f00;
    bool operator==(const UserColours&) const = default;
};
enum class ColourPreset { orange, dark, blue, classic };
UserColours preset_colours(ColourPreset preset);

// What decides the scheme.
struct SchemeInputs {
    UserColours user;
    bool per_printer = false;  // "Use Per-Printer Color Scheme"
    // The current printer's overrides; 0 (black) counts as unset.
    ToolkitColour printer_foreground = 0;
    ToolkitColour printer_background = 0;
    ToolkitColour printer_background_3d = 0;
    int tuning_kind = 0;         // the tuning wizard's parameter kind; above 0 tints yellow
    float texture_depth = 0.0f;  // the surface texture's strength; above 1e-4 tints magenta
};

// The colours that follow.
struct SchemeColours {
    ToolkitColour background = 0;  // the colour map's background entry (49)
    ToolkitColour selection = 0;   // the colour map's selection entry (15)
    ToolkitColour view_background_3d = 0;
    ToolkitColour view_foreground = 0;
    ToolkitColour view_bed_side = 0;  // the bed's sides: the foreground a quarter of the way to its contrast
    bool operator==(const SchemeColours&) const = default;
};
SchemeColours scheme_colours(const SchemeInputs& inputs, ColourResolver resolve = default_colour_resolver);

// The "Path Type Selector" items.
enum PathColouring { by_path_type = 0, by_extruder = 1, by_material = 2 };

// The fixed colours of extruders 1..4 when paths are coloured by extruder: blue, green, red, yellow.
inline constexpr std::array<ToolkitColour, 4> kExtruderColours = {0x0000ff00, 0x00ff0000, 0xff000000,
                                                                  0xffff0000};

// The view's four per-extruder path colours for a selector item (-1: none chosen): the fixed extruder
// colours, the extruders' material colours, or 255 for each (paths take their type's colour).
std::array<ToolkitColour, 4> extruder_path_colours(int selector,
                                                   const std::array<ToolkitColour, 4>& material_colours);

// One row of the path colour key.
struct KeyRow {
    std::string label;  // empty for the spacer
    ToolkitColour colour = 0;
    ToolkitColour label_colour = 0;
    int height_px = 20;
    bool spacer = false;  // a blank box without frame
};
struct PathColourKey {
    std::vector<KeyRow> rows;
    int height_px = 0;  // the window's height: the rows and a two-pixel margin
};
// The material loaded in an extruder, as the key shows it.
struct KeyMaterial {
    std::string name;
    ToolkitColour colour = 0;
};
// The key for a selector item: one row per extruder (`materials` holds one entry per extruder of the
// printer) or one per path type from "Pillar Path" to "Prime Pillar Path", then a spacer and the
// unsupported-tint row. Labels are translated.
PathColourKey path_colour_key(int selector, const std::vector<KeyMaterial>& materials);
