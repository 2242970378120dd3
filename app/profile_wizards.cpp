/*
 * Turns a wizard's answers into a new profile in the same order for each kind. First the typed
 * answers are checked against the settings they become. Then the record is filled by the kind's
 * apply_wizard and the settings it makes are checked. Then the name is cleaned and checked, and
 * only after all that is the record linked to the current profiles and appended by store. Every
 * refusal is shown at once and returns the input to focus, with no list or file changed. The last
 * two functions work out the material wizard's temperature presets.
 */
#include "app/profile_wizards.h"

#include <cassert>
#include <initializer_list>
#include <optional>

#include "app/profile_kinds.h"
#include "app/profile_names.h"
#include "platform/user_interface.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"

namespace {

// Cleans and checks the typed name; reports a refusal. The cleaned name, or nothing.
std::optional<std::string> accepted_name(int kind, const std::string& typed) {
    // The name is cleaned before it is checked, so the refusal, the message and the stored profile
    // all use the cleaned text rather than the typed one.
    const std::string name = sanitise_profile_name(typed);
    const std::string kind_text(profile_kind_text(kind));
    switch (const NameRefusal refusal = profile_name_refusal(kind, name)) {
        case NameRefusal::none:
            return name;
        case NameRefusal::empty:
            show_message("Please enter a " + kind_text + " Profile name.");
            return std::nullopt;
        case NameRefusal::exists:
            show_message("The " + kind_text + " Profile '" + name +
                         "' already exists, please choose another name.");
            return std::nullopt;
        // Any refusal other than an empty or existing name gets its words from
        // name_refusal_message; the two cases above use wording that names the profile kind.
        default:
            show_message(name_refusal_message(refusal, name));
            return std::nullopt;
    }
}

// An answer that a setting of the new profile takes as it is typed.
struct TypedAnswer {
    WizardInput input;
    // Compared as typed, with no change of unit, against the limits of the setting named by key.
    float value;
    const char* key;  // the setting it becomes
};

// Every wizard refusal starts with the kind's name and the reason, then puts the detail on a line
// of its own.
void say_refused(int kind, const char* why, const std::string& line) {
    show_message("No " + std::string(profile_kind_text(kind)) + " Profile was created: " + why + "\n" + line);
}

// Says the first answer whose setting a slice would refuse, with the slice's words: "Print Temperature [C]
// = 99999 (a printer takes 0 to 600)". The input to focus; none when every answer is taken.
template <class Profile>
WizardInput refused_answer(std::initializer_list<TypedAnswer> answers, const WizardContext& context) {
    for (const TypedAnswer& answer : answers) {
        const SettingRow<Profile>* row = find_setting_row(Profile::settings_table(), answer.key);
        // The key must be in the kind's settings table; the row is dereferenced below with no
        // further check.
        assert(row && "every checked answer becomes a setting of its profile");
        // An empty result means a slice takes the value as it is. Otherwise the loop stops at this
        // answer, so later answers are neither checked nor reported.
        const std::optional<TakenValues> taken = values_taken_instead(*row, answer.value);
        if (!taken) continue;
        // The input's label is preferred; a missing callback or an empty label falls back to the
        // setting key, such as "temperature_C".
        std::string name = context.input_label ? context.input_label(answer.input) : std::string();
        if (name.empty()) name = answer.key;
        say_refused(profile_kind_number<Profile>(), "a slice would refuse this value.",
                    name + " = " + format_float_text(answer.value) + " (" + taken_values_text(*taken) + ")");
        return answer.input;
    }
    return WizardInput::none;
}

// Says the first setting of the new record that a slice would refuse, made from the answers rather than
// typed (a nozzle of 90 mm makes an infill line of 112.5 mm); true when there is one.
template <class Profile>
bool refuses_made_settings(const Profile& record, const WizardContext& context) {
    // Only the first refusal is reported, but any refusal at all stops the profile from being
    // made.
    const std::vector<SettingRefusal> refused = setting_refusals(record);
    if (refused.empty()) return false;
    constexpr int kKind = profile_kind_number<Profile>();
    say_refused(
        kKind, "a slice would refuse a setting these answers make.",
        context.setting_text ? context.setting_text(kKind, refused.front()) : refusal_text(refused.front()));
    return true;
}

// Appends the named record as its kind's current profile, under the toolkit lock, and saves outside
// start-up.
template <class Profile>
WizardResult store(Profile& record, const std::string& name, std::vector<Profile>& list, int& current,
                   const WizardContext& context) {
    // Both names are set before the record is copied into the list, so the stored profile carries
    // the accepted name.
    record.section_name = name;
    record.display_name = name;
    {
        // The list and its current index change together under the lock. For example, a list of
        // three profiles gets the new one at index 3, which becomes current.
        ToolkitLock lock;
        list.push_back(record);
        current = static_cast<int>(list.size()) - 1;
    }
    if (!context.during_startup) save_profiles(context.settings_folder);
    // The result says created whether or not a save was made.
    return {true, WizardInput::none};
}

}  // namespace

WizardResult create_printer_profile(const PrinterWizardAnswers& a, const WizardContext& context) {
    // The six lengths are checked in this order, and the first one refused gets the focus.
    const WizardInput refused =
        refused_answer<PrinterProfile>({{WizardInput::nozzle, a.nozzle_diameter_mm, "nozzle_dia_1"},
                                        {WizardInput::bed_x, a.bed_x_mm, "bed_size_x_mm"},
                                        {WizardInput::bed_y, a.bed_y_mm, "bed_size_y_mm"},
                                        {WizardInput::bed_z, a.bed_z_mm, "bed_size_z_mm"},
                                        {WizardInput::nozzle_bore, a.nozzle_bore_length_mm, "nozzle_len_1"},
                                        {WizardInput::drive_length, a.drive_length_mm, "drive_len_1"}},
                                       context);
    if (refused != WizardInput::none) return {false, refused};
    // Steps of 1 or fewer per mm ask for the usual resolution.
    if (a.xy_steps_per_mm > 1 &&
        refused_answer<PrinterProfile>({{WizardInput::xy_steps, a.xy_steps_per_mm, "xy_steps_per_mm"}},
                                       context) != WizardInput::none)
        return {false, WizardInput::xy_steps};

    PrinterProfile record;
    // Every answer goes into apply_wizard, including the extruder count and firmware type, which
    // none of the checks above looks at.
    record.apply_wizard(a.extruder_count, a.firmware_type, a.bed_x_mm, a.bed_y_mm, a.bed_z_mm,
                        a.origin_in_centre, a.round_bed, a.xy_steps_per_mm, a.z_steps_per_mm,
                        a.nozzle_diameter_mm, a.nozzle_bore_length_mm, a.drive_length_mm);
    // Made settings are checked before the name, so a bad name is only reported once the values
    // pass; no single input is to blame here, so nothing gets the focus.
    if (refuses_made_settings(record, context)) return {false, WizardInput::none};
    const std::optional<std::string> name = accepted_name(kPrinterProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    // The new printer records the profiles of the other three kinds that are current now.
    record.MRU_style = current_profile_name(style_profiles, current_style);
    record.MRU_support = current_profile_name(support_profiles, current_support);
    record.MRU_material = current_profile_name(material_profiles, current_material);
    // All four extruder material names take the current material, whatever the extruder count.
    record.ext_1_mat_name = record.ext_2_mat_name = record.ext_3_mat_name = record.ext_4_mat_name =
        record.MRU_material;
    return store(record, *name, printer_profiles, current_printer, context);
}

WizardResult create_material_profile(const MaterialWizardAnswers& a, const WizardContext& context) {
    const WizardInput refused = refused_answer<MaterialProfile>(
        {{WizardInput::print_temperature, a.print_temperature_C, "temperature_C"},
         {WizardInput::filament_diameter, a.filament_diameter_mm, "fiber_dia_mm"},
         {WizardInput::bed_temperature, a.bed_temperature_C, "bed_C"}},
        context);
    if (refused != WizardInput::none) return {false, refused};
    MaterialProfile record;
    record.apply_wizard(a.family.c_str(), a.filament_diameter_mm, a.print_temperature_C, a.bed_temperature_C,
                        a.heated_chamber);
    // A refused made setting sends the focus to the print temperature input.
    if (refuses_made_settings(record, context)) return {false, WizardInput::print_temperature};
    const std::optional<std::string> name = accepted_name(kMaterialProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    // Without a current printer no link is made, but the material is still stored.
    if (PrinterProfile* printer = current_profile_in(printer_profiles, current_printer)) {
        printer->MRU_material = *name;
        std::string* const loaded[4] = {&printer->ext_1_mat_name, &printer->ext_2_mat_name,
                                        &printer->ext_3_mat_name, &printer->ext_4_mat_name};
        // Ticks beyond the fourth are ignored, and a shorter list leaves the remaining extruders
        // as they were; for example, ticks {true, false} change only extruder 1.
        for (std::size_t i = 0; i < a.in_extruder.size() && i < 4; ++i) {
            if (a.in_extruder[i]) *loaded[i] = *name;
        }
    }
    return store(record, *name, material_profiles, current_material, context);
}

WizardResult create_style_profile(const StyleWizardAnswers& a, const WizardContext& context) {
    // The nozzle answer is checked as the extrusion width setting it becomes.
    if (refused_answer<StyleProfile>({{WizardInput::nozzle, a.nozzle_diameter_mm, "extrusion_width_mm"}},
                                     context) != WizardInput::none)
        return {false, WizardInput::nozzle};
    StyleProfile record;
    record.apply_wizard(a.nozzle_diameter_mm, a.print_type);
    if (refuses_made_settings(record, context)) return {false, WizardInput::nozzle};
    const std::optional<std::string> name = accepted_name(kStyleProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    // The current printer's MRU_style takes the new name before the style is stored.
    if (PrinterProfile* printer = current_profile_in(printer_profiles, current_printer))
        printer->MRU_style = *name;
    return store(record, *name, style_profiles, current_style, context);
}

WizardResult create_support_profile(const SupportWizardAnswers& a, const WizardContext& context) {
    // The support wizard's nozzle is the width of the upper raft's lines.
    if (refused_answer<SupportProfile>({{WizardInput::nozzle, a.nozzle_diameter_mm, "raft_hi_width_mm"}},
                                       context) != WizardInput::none)
        return {false, WizardInput::nozzle};
    SupportProfile record;
    record.apply_wizard(a.nozzle_diameter_mm, a.support_type, a.use_raft, a.large_parts, a.many_parts,
                        a.skirt_or_brim);
    if (refuses_made_settings(record, context)) return {false, WizardInput::nozzle};
    const std::optional<std::string> name = accepted_name(kSupportProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    if (PrinterProfile* printer = current_profile_in(printer_profiles, current_printer))
        printer->MRU_support = *name;
    return store(record, *name, support_profiles, current_support, context);
}

bool family_print_temperature(int family_item, float& print_temperature_C) {
    // Indexed by family item; the bounds check below keeps the index inside these seven entries.
    static constexpr float kTemperatures[] = {195, 235, 230, 230, 245, 225, 235};
    // An out-of-range item leaves print_temperature_C unchanged and returns false.
    if (family_item < 0 || family_item > 6) return false;
    print_temperature_C = kTemperatures[family_item];
    return true;
}

int family_bed_temperature(double print_temperature_C) {
    // For example, 200 gives 50, and 195 gives 43.75, which the cast truncates to 43.
    const double bed = 1.25 * print_temperature_C - 200;
    // The test also rejects NaN, and values outside int's range, so the cast below is always
    // defined; all of these give 0.
    if (!(bed > -2147483648.0 && bed < 2147483648.0)) return 0;
    return static_cast<int>(bed);
}
