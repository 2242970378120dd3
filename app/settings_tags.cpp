/*
 * Reads a widget's tag, either "key" or "key|" followed by an optional level digit and a reset
 * code, into its key, level and reset kind; widget_key_matches compares only the part before '|'.
 */
#include "app/settings_tags.h"

#include <cstring>

#include "profiles/profile_ini.h"
#include "profiles/setting_table.h"

SettingsTag parse_settings_tag(const char* tag) {
    SettingsTag parsed;
    if (!tag) return parsed;
    const std::string_view text(tag);
    const size_t bar = text.find('|');
    parsed.key = text.substr(0, bar);
    if (bar == std::string_view::npos) return parsed;
    parsed.has_level = true;
    std::string_view code = text.substr(bar + 1);
    // Only one digit is a level: "infill|2c" gives level 2 and check_off, while "fan|o3" keeps the
    // default level and gives item 3.
    if (!code.empty() && code.front() >= '0' && code.front() <= '9') {
        parsed.level = code.front() - '0';
        code.remove_prefix(1);
    }
    // An empty code or "x" keeps the default reset.
    if (code.empty() || code == "x") return parsed;
    switch (code.front()) {
        case 'c':
            parsed.reset = ResetKind::check_off;
            return parsed;
        case 's':
            parsed.reset = ResetKind::check_on;
            return parsed;
        case 'f':
            parsed.reset = ResetKind::computed;
            return parsed;
        case 'o':
            parsed.reset = ResetKind::item;
            parsed.reset_number = parse_setting_int(code.substr(1));
            return parsed;
        case 't':
            parsed.reset = ResetKind::text;
            parsed.reset_text = code.substr(1);
            return parsed;
        default:
            // Any other first character is read as a number, the whole code included.
            parsed.reset = ResetKind::value;
            parsed.reset_number = parse_setting_float(code);
            return parsed;
    }
}

bool widget_key_matches(const char* tag, std::string_view key) {
    if (!tag) return false;
    const char* bar = std::strchr(tag, '|');
    const std::string_view part =
        bar ? std::string_view(tag, static_cast<size_t>(bar - tag)) : std::string_view(tag);
    return setting_keys_equal(part, key);
}
