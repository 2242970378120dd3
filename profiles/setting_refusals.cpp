#include "profiles/setting_refusals.h"

#include <variant>

#include "profiles/profile_ini.h"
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

// Why a slice with `row` is refused ("a printer takes 0 to 600"); empty when it is not. `held` is the value
// the record holds, which the printer's range is asked of (a value the clamp brought into it is no refusal);
// `written` the value the setting was written as, which the row's demand is asked of when `demanded` (a
// bed of -1 mm stays refused after the clamp made 10 mm of it).
template <class Profile>
std::string refusal_reason(const SettingRow<Profile>& row, double held, double written, bool demanded) {
    const SettingBounds& machine = row.machine;
    // NaN lies in no range.
    if (machine.has_any() && !(held >= machine.min_value && held <= machine.max_value))
        return "a printer takes " + limit_text(machine.min_value) + " to " + limit_text(machine.max_value);
    if (!demanded) return {};
    switch (row.demand) {
        case SettingDemand::above_zero:
            if (written > 0) return {};
            return "a printer takes above 0 to " + limit_text(machine.max_value);
        case SettingDemand::nonzero_length:
            if (written != 0) return {};
            return "a printer takes " + limit_text(machine.min_value) + " to " +
                   limit_text(machine.max_value) + ", but not 0";
        case SettingDemand::printing_temperature:
            if (written >= kLeastPrintingTemperature_C) return {};
            return "an extruder that prints takes " + limit_text(kLeastPrintingTemperature_C) + " to " +
                   limit_text(machine.max_value);
        case SettingDemand::none:
            break;
    }
    return {};
}

template <class Profile>
void add_refusals(std::vector<std::string>& out, const char* kind, const Profile& profile,
                  const ProfileUse& use) {
    for (const std::string& setting : settings_no_printer_takes(profile, use))
        out.push_back(std::string(kind) + " '" + profile.display_name + "': " + setting);
}

}  // namespace

template <class Profile>
std::vector<std::string> settings_no_printer_takes(const Profile& profile, const ProfileUse& use) {
    std::vector<std::string> refused;
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        double held = 0.0;
        if (!number_of(profile, row, held)) continue;
        // The demands of a per-extruder setting hold while its extruder prints.
        const bool demanded =
            use.prints && (row.extruder < 0 || ((use.printing_extruders >> row.extruder) & 1u) != 0);
        const WrittenSetting* written = profile.written_settings.find(row.key, held);
        const std::string reason = refusal_reason(row, held, written ? written->read : held, demanded);
        if (reason.empty()) continue;
        const std::string text = written ? written->text : setting_value_text(profile, row);
        refused.push_back(std::string(row.key) + " = " + shown_value(text) + " (" + reason + ")");
    }
    return refused;
}

template <class Profile>
bool slice_refuses(const SettingRow<Profile>& row, double held, double written) {
    return !refusal_reason(row, held, written, true).empty();
}

template bool slice_refuses(const SettingRow<PrinterProfile>&, double, double);
template bool slice_refuses(const SettingRow<MaterialProfile>&, double, double);
template bool slice_refuses(const SettingRow<StyleProfile>&, double, double);
template bool slice_refuses(const SettingRow<SupportProfile>&, double, double);

template std::vector<std::string> settings_no_printer_takes(const PrinterProfile&, const ProfileUse&);
template std::vector<std::string> settings_no_printer_takes(const MaterialProfile&, const ProfileUse&);
template std::vector<std::string> settings_no_printer_takes(const StyleProfile&, const ProfileUse&);
template std::vector<std::string> settings_no_printer_takes(const SupportProfile&, const ProfileUse&);

std::vector<std::string> settings_no_printer_takes(const PrinterProfile& printer,
                                                   std::span<const MaterialProfile> materials,
                                                   const StyleProfile& style, const SupportProfile& support,
                                                   unsigned printing_extruders) {
    std::vector<std::string> refused;
    ProfileUse printer_use;
    printer_use.printing_extruders = printing_extruders;
    add_refusals(refused, "Printer", printer, printer_use);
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
        add_refusals(refused, "Material", materials[i], material_use);
    }
    add_refusals(refused, "Style", style, {});
    add_refusals(refused, "Support", support, {});
    return refused;
}
