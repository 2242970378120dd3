/*
 * Keeps, per setting key, the text a value was written as, with the number it read as and the
 * number held; remember replaces any earlier entry for that key, and find returns an entry only
 * while its held number still matches.
 */
#include "profiles/written_settings.h"

#include <algorithm>

namespace {

// Equal numbers, NaN included (a NaN read stays a NaN held until the clamp replaces it).
bool same_number(double a, double b) {
    // Only a NaN is unequal to itself, so two NaNs count as the same number.
    return a == b || (a != a && b != b);
}

}  // namespace

void WrittenSettings::forget(const char* key) {
    std::erase_if(settings_, [key](const WrittenSetting& setting) { return setting.key == key; });
}

void WrittenSettings::remember(const char* key, std::string_view text, double read, double held) {
    forget(key);
    std::string kept(text.substr(0, kMostWrittenTextBytes));
    // A 50-byte text keeps its first 40 bytes plus "...".
    if (text.size() > kMostWrittenTextBytes) kept += "...";
    settings_.push_back({key, std::move(kept), read, held});
}

void WrittenSettings::clamped(const char* key, double before, double after, std::string_view before_text) {
    const auto found = std::find_if(settings_.begin(), settings_.end(),
                                    [key](const WrittenSetting& setting) { return setting.key == key; });
    // The entry still matches the value before the clamp, so it follows the value to its clamped
    // number.
    if (found != settings_.end() && same_number(found->held, before)) {
        found->held = after;
        return;
    }
    if (found != settings_.end()) settings_.erase(found);
    // A value the clamp left unchanged keeps no entry.
    if (!same_number(before, after)) remember(key, before_text, before, after);
}

const WrittenSetting* WrittenSettings::find(const char* key, double held) const {
    for (const WrittenSetting& setting : settings_)
        if (setting.key == key) return same_number(setting.held, held) ? &setting : nullptr;
    return nullptr;
}
