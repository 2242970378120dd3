#include "profiles/setting_refusals.h"

#include <variant>

#include "profiles/profile_ini.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"

namespace {

// The value of an int or float row as a double; nothing for the other types.
template <class Profile>
bool number_of(const Profile& profile, const SettingRow<Profile>& row, double& value) {
    if (const auto* member = std::get_if<int Profile::*>(&row.member)) {
        value = profile.**member;
        return true;
    }
    if (const auto* member = std::get_if<float Profile::*>(&row.member)) {
        value = profile.**member;
        return true;
    }
    return false;
}

// A value as a message shows it: control bytes named, an empty text and one with blanks in quotes.
std::string shown_value(const std::string& text) {
    const bool quoted = text.empty() || text.find_first_of(" \t") != std::string::npos;
    const std::string shown = visible_control_bytes(text);
    return quoted ? "\"" + shown + "\"" : shown;
}

std::string limit_text(double limit) {
    return format_float_text(static_cast<float>(limit));
}

// The values a slice with `row` takes instead, or nothing when it takes this one. `held` is the value the
// record holds, which the printer's range is asked of (a value the clamp brought into it is no refusal);
// `written` the value the setting was written as, which the row's demand is asked of when `demanded` (a
// bed of -1 mm stays refused after the clamp made 10 mm of it).
template <class Profile>
std::optional<TakenValues> taken_instead(const SettingRow<Profile>& row, double held, double written,
                                         bool demanded) {
    const SettingBounds& machine = row.machine;
    // NaN lies in no range.
    if (machine.has_any() && !(held >= machine.min_value && held <= machine.max_value))
        return TakenValues{"a printer", machine.min_value, machine.max_value, false, false};
    if (!demanded) return std::nullopt;
    switch (row.demand) {
        case SettingDemand::above_zero:
            if (written > 0) return std::nullopt;
            return TakenValues{"a printer", 0.0, machine.max_value, true, false};
        case SettingDemand::nonzero_length:
            if (written != 0) return std::nullopt;
            return TakenValues{"a printer", machine.min_value, machine.max_value, false, true};
        case SettingDemand::printing_temperature:
            if (written >= kLeastPrintingTemperature_C) return std::nullopt;
            return TakenValues{"an extruder that prints", kLeastPrintingTemperature_C, machine.max_value,
                               false, false};
        case SettingDemand::none:
            break;
    }
    return std::nullopt;
}

// What the row's bounds make of a value; NaN stays NaN.
double within_bounds(double value, const SettingBounds& bounds) {
    if (value < bounds.min_value) return bounds.min_value;
    if (value > bounds.max_value) return bounds.max_value;
    return value;
}

template <class Profile>
void add_refusals(std::vector<ProfileRefusal>& out, const Profile& profile, const ProfileUse& use) {
    for (SettingRefusal& setting : setting_refusals(profile, use))
        out.push_back({profile_kind_number<Profile>(), profile.display_name, std::move(setting)});
}

}  // namespace

std::string taken_range_text(double low, double high, bool above_low, bool not_zero, std::string_view unit) {
    std::string text = above_low ? "above " : "";
    text += limit_text(low) + " to " + limit_text(high) + std::string(unit);
    if (not_zero) text += ", but not 0";
    return text;
}

std::string taken_values_text(const TakenValues& taken) {
    return std::string(taken.taker) + " takes " +
           taken_range_text(taken.low, taken.high, taken.above_low, taken.not_zero);
}

std::string refusal_text(const SettingRefusal& refusal) {
    return std::string(refusal.key) + " = " + refusal.value_text + " (" + taken_values_text(refusal.taken) +
           ")";
}

std::string refusal_text(const ProfileRefusal& refusal) {
    return std::string(profile_kind_text(refusal.kind)) + " '" + refusal.profile_name +
           "': " + refusal_text(refusal.setting);
}

template <class Profile>
std::vector<SettingRefusal> setting_refusals(const Profile& profile, const ProfileUse& use) {
    std::vector<SettingRefusal> refused;
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        double held = 0.0;
        if (!number_of(profile, row, held)) continue;
        // The demands of a per-extruder setting hold while its extruder prints.
        const bool demanded =
            use.prints && (row.extruder < 0 || ((use.printing_extruders >> row.extruder) & 1u) != 0);
        const WrittenSetting* written = profile.written_settings.find(row.key, held);
        const double value = written ? written->read : held;
        const std::optional<TakenValues> taken = taken_instead(row, held, value, demanded);
        if (!taken) continue;
        const std::string text = written ? written->text : setting_value_text(profile, row);
        refused.push_back({row.key, shown_value(text), value, *taken});
    }
    return refused;
}

template <class Profile>
std::vector<std::string> settings_no_printer_takes(const Profile& profile, const ProfileUse& use) {
    std::vector<std::string> texts;
    for (const SettingRefusal& refusal : setting_refusals(profile, use))
        texts.push_back(refusal_text(refusal));
    return texts;
}

template <class Profile>
bool slice_refuses(const SettingRow<Profile>& row, double held, double written) {
    return taken_instead(row, held, written, true).has_value();
}

template <class Profile>
std::optional<TakenValues> values_taken_instead(const SettingRow<Profile>& row, double value) {
    return taken_instead(row, within_bounds(value, row.bounds), value, true);
}

#define PLYVANDER_REFUSALS_OF(Profile)                                                              \
    template std::vector<SettingRefusal> setting_refusals(const Profile&, const ProfileUse&);       \
    template std::vector<std::string> settings_no_printer_takes(const Profile&, const ProfileUse&); \
    template bool slice_refuses(const SettingRow<Profile>&, double, double);                        \
    template std::optional<TakenValues> values_taken_instead(const SettingRow<Profile>&, double);
PLYVANDER_REFUSALS_OF(PrinterProfile)
PLYVANDER_REFUSALS_OF(MaterialProfile)
PLYVANDER_REFUSALS_OF(StyleProfile)
PLYVANDER_REFUSALS_OF(SupportProfile)
#undef PLYVANDER_REFUSALS_OF

std::vector<ProfileRefusal> profile_refusals(const PrinterProfile& printer,
                                             std::span<const MaterialProfile> materials,
                                             const StyleProfile& style, const SupportProfile& support,
                                             unsigned printing_extruders) {
    std::vector<ProfileRefusal> refused;
    ProfileUse printer_use;
    printer_use.printing_extruders = printing_extruders;
    add_refusals(refused, printer, printer_use);
    for (size_t i = 0; i < materials.size(); ++i) {
        // A material loaded into several extruders is named once, and prints when any of them prints.
        bool named_before = false;
        for (size_t j = 0; j < i; ++j) named_before = named_before || materials[j] == materials[i];
        if (named_before) continue;
        ProfileUse material_use;
        material_use.prints = false;
        for (size_t j = i; j < materials.size() && j < 32; ++j)
            if (materials[j] == materials[i] && ((printing_extruders >> j) & 1u) != 0)
                material_use.prints = true;
        add_refusals(refused, materials[i], material_use);
    }
    add_refusals(refused, style, {});
    add_refusals(refused, support, {});
    return refused;
}

std::vector<std::string> settings_no_printer_takes(const PrinterProfile& printer,
                                                   std::span<const MaterialProfile> materials,
                                                   const StyleProfile& style, const SupportProfile& support,
                                                   unsigned printing_extruders) {
    std::vector<std::string> texts;
    for (const ProfileRefusal& refusal :
         profile_refusals(printer, materials, style, support, printing_extruders))
        texts.push_back(refusal_text(refusal));
    return texts;
}
