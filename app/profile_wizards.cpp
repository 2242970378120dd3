#include "app/profile_wizards.h"

#include <array>

#include "app/profile_kinds.h"
#include "app/profile_names.h"
#include "platform/user_interface.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"

namespace {

// Cleans and checks the typed name; reports a refusal. The cleaned name, or nothing.
std::optional<std::string> accepted_name(int kind, const std::string& typed) {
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
        default:
            show_message(name_refusal_message(refusal, name));
            return std::nullopt;
    }
}

bool refuse_unless_positive(float value, const char* message) {
    if (value > 0) return false;
    show_message(message);
    return true;
}

// Appends the named record as its kind's current profile, under the toolkit lock, and saves outside
// start-up.
template <class Profile>
WizardResult store(Profile& record, const std::string& name, std::vector<Profile>& list, int& current,
                   const WizardContext& context) {
    record.section_name = name;
    record.display_name = name;
    {
        ToolkitLock lock;
        list.push_back(record);
        current = static_cast<int>(list.size()) - 1;
    }
    if (!context.during_startup) save_profiles(context.settings_folder);
    return {true, WizardInput::none};
}

}  // namespace

WizardResult create_printer_profile(const PrinterWizardAnswers& a, const WizardContext& context) {
    if (refuse_unless_positive(a.nozzle_diameter_mm, "You must enter the Nozzle Diameter."))
        return {false, WizardInput::nozzle};
    const std::array<std::pair<float, WizardInput>, 3> bed = {{{a.bed_x_mm, WizardInput::bed_x},
                                                               {a.bed_y_mm, WizardInput::bed_y},
                                                               {a.bed_z_mm, WizardInput::bed_z}}};
    for (const auto& [size, input] : bed) {
        if (refuse_unless_positive(size, "All 3 bed dimensions must be > 0.")) return {false, input};
    }
    const std::optional<std::string> name = accepted_name(kPrinterProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    PrinterProfile record;
    record.apply_wizard(a.extruder_count, a.firmware_type, a.bed_x_mm, a.bed_y_mm, a.bed_z_mm,
                        a.origin_in_centre, a.round_bed, a.xy_steps_per_mm, a.z_steps_per_mm,
                        a.nozzle_diameter_mm, a.nozzle_bore_length_mm, a.drive_length_mm);
    record.MRU_style = current_profile_name(style_profiles, current_style);
    record.MRU_support = current_profile_name(support_profiles, current_support);
    record.MRU_material = current_profile_name(material_profiles, current_material);
    record.ext_1_mat_name = record.ext_2_mat_name = record.ext_3_mat_name = record.ext_4_mat_name =
        record.MRU_material;
    return store(record, *name, printer_profiles, current_printer, context);
}

WizardResult create_material_profile(const MaterialWizardAnswers& a, const WizardContext& context) {
    if (refuse_unless_positive(a.print_temperature_C, "The Print Temperature must be > 0."))
        return {false, WizardInput::print_temperature};
    if (refuse_unless_positive(a.filament_diameter_mm, "The Filament Diameter must be > 0."))
        return {false, WizardInput::filament_diameter};
    const std::optional<std::string> name = accepted_name(kMaterialProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    MaterialProfile record;
    record.apply_wizard(a.family.c_str(), a.filament_diameter_mm, a.print_temperature_C, a.bed_temperature_C,
                        a.heated_chamber);
    if (PrinterProfile* printer = current_profile_in(printer_profiles, current_printer)) {
        printer->MRU_material = *name;
        std::string* const loaded[4] = {&printer->ext_1_mat_name, &printer->ext_2_mat_name,
                                        &printer->ext_3_mat_name, &printer->ext_4_mat_name};
        for (std::size_t i = 0; i < a.in_extruder.size() && i < 4; ++i) {
            if (a.in_extruder[i]) *loaded[i] = *name;
        }
    }
    return store(record, *name, material_profiles, current_material, context);
}

WizardResult create_style_profile(const StyleWizardAnswers& a, const WizardContext& context) {
    if (refuse_unless_positive(a.nozzle_diameter_mm, "The Nozzle Diameter must be > 0."))
        return {false, WizardInput::nozzle};
    const std::optional<std::string> name = accepted_name(kStyleProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    StyleProfile record;
    record.apply_wizard(a.nozzle_diameter_mm, a.print_type);
    if (PrinterProfile* printer = current_profile_in(printer_profiles, current_printer))
        printer->MRU_style = *name;
    return store(record, *name, style_profiles, current_style, context);
}

WizardResult create_support_profile(const SupportWizardAnswers& a, const WizardContext& context) {
    if (refuse_unless_positive(a.nozzle_diameter_mm, "The Nozzle Diameter must be > 0."))
        return {false, WizardInput::nozzle};
    const std::optional<std::string> name = accepted_name(kSupportProfiles, a.name);
    if (!name) return {false, WizardInput::name};

    SupportProfile record;
    record.apply_wizard(a.nozzle_diameter_mm, a.support_type, a.use_raft, a.large_parts, a.many_parts,
                        a.skirt_or_brim);
    if (PrinterProfile* printer = current_profile_in(printer_profiles, current_printer))
        printer->MRU_support = *name;
    return store(record, *name, support_profiles, current_support, context);
}

bool family_print_temperature(int family_item, float& print_temperature_C) {
    static constexpr float kTemperatures[] = {195, 235, 230, 230, 245, 225, 235};
    if (family_item < 0 || family_item > 6) return false;
    print_temperature_C = kTemperatures[family_item];
    return true;
}

int family_bed_temperature(double print_temperature_C) {
    const double bed = 1.25 * print_temperature_C - 200;
    if (!(bed > -2147483648.0 && bed < 2147483648.0)) return 0;
    return static_cast<int>(bed);
}
