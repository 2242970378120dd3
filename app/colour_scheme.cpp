/*
 * Computes the interface's colours from plain numbers, with no toolkit call. Colour-map indices
 * become 0xRRGGBB00 values through the resolver passed in; those values are then mixed, compared
 * by luminance, or taken from presets and tints. scheme_colours picks the background and selection
 * entries and the 3D view's colours from the user's colours, the printer's overrides and any
 * active tint. path_colour_key builds the key's rows, gives each label the colour from
 * readable_text_colour, and adds up their heights for the window.
 */
#include "app/colour_scheme.h"

#include <cmath>
#include <string_view>

#include "app/text_fill.h"
#include "slicing/tool_path.h"
#include "translation/translation_catalogue.h"

namespace {

// A value with any of its top 24 bits set already holds red, green and blue. Otherwise its low
// byte is a colour-map index and goes through `resolve`, so a value with every channel zero is
// read as index 0.
ToolkitColour rgb_of(ToolkitColour colour, ColourResolver resolve) {
    return (colour & 0xffffff00u) ? colour : resolve(colour & 0xffu);
}

// An integer brightness from 0 to 255, with weights of 30, 59 and 11 percent; white gives (255·30
// + 255·59 + 255·11) / 100 = 255.
int luminosity(ToolkitColour rgb) {
    return static_cast<int>(((rgb >> 24) * 30 + ((rgb >> 16) & 255) * 59 + ((rgb >> 8) & 255) * 11) / 100);
}

// Three zero channels would be read as colour-map index 0, so pure black is returned as the map's
// black index instead.
ToolkitColour rgb_colour(int r, int g, int b) {
    if (r == 0 && g == 0 && b == 0) return kToolkitBlack;
    return (static_cast<ToolkitColour>(r) << 24) | (static_cast<ToolkitColour>(g) << 16) |
           (static_cast<ToolkitColour>(b) << 8);
}

// The warning tints: the tint's colour as the selection, and a pale mix of it with white as the background.
constexpr ToolkitColour kTuningTint = 0xffcc0000;
constexpr ToolkitColour kTextureTint = 0xff00ff00;
constexpr float kTintWeight = 0.67f;

constexpr ToolkitColour kUnsupportedTint = 0xff6bb500;

}  // namespace

// Only 7 and the white index resolve to white; every other index, including the black ones,
// resolves to 0, which colour_bytes reads as black.
ToolkitColour default_colour_resolver(ToolkitColour index) {
    if (index == 7 || index == kToolkitWhite) return 0xffffff00;
    return 0;
}

std::array<int, 3> colour_bytes(ToolkitColour colour, ColourResolver resolve) {
    const ToolkitColour rgb = rgb_of(colour, resolve);
    return {static_cast<int>(rgb >> 24), static_cast<int>((rgb >> 16) & 255),
            static_cast<int>((rgb >> 8) & 255)};
}

// Each channel goes through unsigned char, so the float mix is truncated: weight 0.67 with
// channels 255 and 0 gives 170.85, stored as 170.
ToolkitColour colour_average(ToolkitColour c1, ToolkitColour c2, float weight, ColourResolver resolve) {
    const std::array<int, 3> a = colour_bytes(c1, resolve);
    const std::array<int, 3> b = colour_bytes(c2, resolve);
    int mixed[3];
    for (int i = 0; i < 3; ++i) {
        mixed[i] = static_cast<unsigned char>(static_cast<float>(a[i]) * weight +
                                              static_cast<float>(b[i]) * (1 - weight));
    }
    return rgb_colour(mixed[0], mixed[1], mixed[2]);
}

// A luminosity gap of 100 or more keeps `fg`; otherwise only `bg` decides, and a grey of
// luminosity 128 gets black while one of 127 gets white.
ToolkitColour contrast_colour(ToolkitColour fg, ToolkitColour bg, ColourResolver resolve) {
    const int l1 = luminosity(rgb_of(fg, resolve));
    const int l2 = luminosity(rgb_of(bg, resolve));
    if (l1 - l2 > 99 || l2 - l1 > 99) return fg;
    return l2 > 127 ? kToolkitBlack : kToolkitWhite;
}

double relative_luminance(ToolkitColour colour, ColourResolver resolve) {
    double luminance = 0;
    const std::array<int, 3> bytes = colour_bytes(colour, resolve);
    constexpr double kWeights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = bytes[static_cast<size_t>(i)] / 255.0;
        luminance += kWeights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return luminance;
}

// Mid grey 0x80808000: each channel, 128/255 ≈ 0.502, becomes about 0.216 once made linear, which
// is at or above the threshold of about 0.179, so its text is black.
ToolkitColour readable_text_colour(ToolkitColour bg, ColourResolver resolve) {
    const double luminance = relative_luminance(bg, resolve);
    // Ratio on black (L + 0.05) / 0.05 against white 1.05 / (L + 0.05): equal at L = sqrt(0.0525) - 0.05.
    return luminance + 0.05 >= std::sqrt(1.05 * 0.05) ? kToolkitBlack : kToolkitWhite;
}

UserColours preset_colours(ColourPreset preset) {
    switch (preset) {
        case ColourPreset::dark:
            return {0x40404000, 0x80808000, 0x10101000};
        case ColourPreset::blue:
            return {0x46aef200, 0x8bccf700, 0x00000000};
        case ColourPreset::classic:
            return {0xadcc2000, 0xd8d8d800, 0xb2b2b200};
        case ColourPreset::orange:
        default:
            return {0xf28d3400, 0xcccccc00, 0x00000000};
    }
}

SchemeColours scheme_colours(const SchemeInputs& in, ColourResolver resolve) {
    ToolkitColour fore = in.user.foreground;
    ToolkitColour back = in.user.background;
    ToolkitColour back_3d = in.user.background_3d;
    if (in.per_printer) {
        if (in.printer_foreground != 0) fore = in.printer_foreground;
        if (in.printer_background != 0) back = in.printer_background;
        if (in.printer_background_3d != 0) back_3d = in.printer_background_3d;
    }
    SchemeColours out;
    // The tuning tint wins when a tuning test and a texture are both active; the tint replaces
    // only the background and selection, never the 3D view's colours.
    if (in.tuning_kind > 0 || in.texture_depth > 1e-4f) {
        const ToolkitColour tint = in.tuning_kind > 0 ? kTuningTint : kTextureTint;
        out.background = colour_average(tint, 0xffffff00, kTintWeight, resolve);
        out.selection = tint;
    } else {
        out.background = back;
        out.selection = fore;
    }
    out.view_background_3d = back_3d;
    out.view_foreground = fore;
    // `fore` compared with itself has a luminosity gap of 0, so contrast_colour gives black when
    // fore's luminosity is above 127 and white otherwise; the bed's sides mix that result with
    // `fore`.
    out.view_bed_side = colour_average(fore, contrast_colour(fore, fore, resolve), 0.25f, resolve);
    return out;
}

// Selector -1, like by_path_type, falls to the last case: every extruder gets kPerTypeColour.
std::array<ToolkitColour, 4> extruder_path_colours(int selector,
                                                   const std::array<ToolkitColour, 4>& material_colours) {
    if (selector == by_extruder) return kExtruderColours;
    if (selector == by_material) return material_colours;
    return {kPerTypeColour, kPerTypeColour, kPerTypeColour, kPerTypeColour};
}

PathColourKey path_colour_key(int selector, const std::vector<KeyMaterial>& materials) {
    PathColourKey key;
    auto add_row = [&key](std::string label, ToolkitColour colour, int height) {
        KeyRow row;
        row.label = std::move(label);
        row.colour = colour;
        row.label_colour = readable_text_colour(colour);
        row.height_px = height;
        key.rows.push_back(std::move(row));
    };
    if (selector == by_extruder || selector == by_material) {
        for (size_t i = 0; i < materials.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            if (selector == by_extruder) {
                const ToolkitColour colour =
                    i < kExtruderColours.size() ? kExtruderColours[i] : kToolkitBlack;
                add_row(fill_format(tr_label("Extruder %i"), {}, number), colour, 20);
            } else {
                add_row(fill_format(tr_label("'%s' (Ext %i)"), materials[i].name, number),
                        materials[i].colour, 20);
            }
        }
    } else {
        // Every integer from PathType::Pillar to PathType::PrimePillar, both included, gets a row;
        // the display colour's 0..1 channels are scaled by 255 and truncated.
        for (int32_t type = PathType::Pillar; type <= PathType::PrimePillar; ++type) {
            float r = 0, g = 0, b = 0;
            path_display_color(type, r, g, b, 1.0f);
            add_row(
                tr_label(path_type_name(type)),
                rgb_colour(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255)),
                20);
        }
    }
    KeyRow spacer;
    spacer.spacer = true;
    key.rows.push_back(spacer);
    add_row(tr_label("Unsupported Section Tinting\n(on all path types)"), kUnsupportedTint, 40);
    // Two pixels of margin, then each row's height: two extruders give 2 + 20 + 20 + 20 (spacer) +
    // 40 = 102.
    key.height_px = 2;
    for (const KeyRow& row : key.rows) key.height_px += row.height_px;
    return key;
}
