// The interface texts that no widget shows when start-up fills the interface text table: button captions
// that change while the program runs, the labels and tooltips of model list tiles, the tile menu, status
// formats, prompts, messages and help texts. The program shows them through the translation lookup; the
// table lists them so that the translation template offers them to translators.
#pragma once

#include <span>

class UiTextTable;

// One fixed text; `tooltip` is the tooltip of the widget that will show it, null for a text of its own.
struct FixedUiText {
    const char* text;
    const char* tooltip = nullptr;
};

// The fixed texts in their registration order (a text may come twice).
std::span<const FixedUiText> fixed_ui_texts();

// Registers the fixed texts and the display names of the path types that the colour key shows (types 1
// to 13), none with a target. Returns the number of registrations.
int register_fixed_ui_texts(UiTextTable& table);

// The two speed tables of the status text: with a volume range per path type, and with one volume.
extern const char* const kSpeedTableRangeFormat;
extern const char* const kSpeedTableFormat;

// The Tuning Wizard's help text for each tuned parameter kind (0 none, 1 PreloadVE, 2 destring length,
// 3 temperature, 4 flow rate, 5 the tuning token only).
extern const char* const kTuningHelpTexts[6];

// The help text on using several extruders.
extern const char* const kMultiExtruderHelpText;
