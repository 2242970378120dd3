// Settings tags: the text each settings widget carries as its user data.
//
// A tag is an INI key alone ("layer_thickness_mm"), or a key, a vertical bar, a level digit and a reset
// code ("max_layer_thickness_mm|1t0"). The key binds the widget to a profile setting; the level is the
// lowest experience level (0 Basic, 1 Intermediate, 2 Expert) at which the widget is active, and the code
// says what forcing defaults sets while the widget is above the chosen level. These are pure text rules.
#pragma once

#include <string_view>

// What forcing defaults does to a widget above the chosen level.
enum class ResetKind {
    none,       // no bar, an empty code or "x": left alone
    check_off,  // "c": check button off
    check_on,   // "s": check button on
    item,       // "o" and an item index: select that item
    text,       // "t" and a text: put that text
    computed,   // "f": a default computed from other settings
    value,      // anything else: the number at the start of the code
};

struct SettingsTag {
    std::string_view key;  // the part before the bar (the whole tag without one)
    bool has_level = false;
    int level = 0;  // 0 without a bar
    ResetKind reset = ResetKind::none;
    std::string_view reset_text;  // the text of "t"
    double reset_number = 0;      // the value of a number code, the item index of "o"
};

// Splits a tag (null or empty gives an empty key). A bar followed by no digit keeps level 0 and reads the
// rest as the code. Numbers are read in the "C" locale, as much of a number as the code starts with
// ("1-1" is level 1 with value -1; "1100" level 1 with value 100; "o" with no digits selects item 0).
SettingsTag parse_settings_tag(const char* tag);

// True when the widget tag binds `key`: the whole key part must equal the key, ignoring the case of
// letters. A null tag never binds.
bool widget_key_matches(const char* tag, std::string_view key);
