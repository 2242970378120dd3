#include "app/sample_settings.h"

#include <utility>

#include "profiles/profile_lists.h"
#include "profiles/profile_wizard_defaults.h"
#include "profiles/settings_folder.h"

namespace {

constexpr float kNozzle_mm = 0.4f;
constexpr float kBed_mm = 200.0f;
constexpr float kFilament_mm = 1.75f;
constexpr int kFiveDAbsoluteE = 2;  // the printer wizard's firmware item
constexpr float kPlaPrint_C = 195.0f;

template <class Profile>
void name_profile(Profile& profile, const char* name) {
    profile.display_name = name;
    profile.section_name = name;
}

}  // namespace

SampleProfiles sample_profiles() {
    SampleProfiles s;
    s.printer.apply_wizard(1, kFiveDAbsoluteE, kBed_mm, kBed_mm, kBed_mm, false, false, 0, 0, kNozzle_mm, 0,
                           0);
    name_profile(s.printer, "Generic 200mm Printer");
    // The bed temperature follows the print temperature as the material wizard sets it.
    const float bed_C = static_cast<float>(static_cast<int>(1.25f * kPlaPrint_C - 200.0f));
    s.material.apply_wizard(kMaterialFamilyLabels[0], kFilament_mm, kPlaPrint_C, bed_C, false);
    name_profile(s.material, "PLA 1.75mm");
    s.style.apply_wizard(kNozzle_mm, 0);
    name_profile(s.style, "Default 0.4mm");
    s.support.apply_wizard(kNozzle_mm, kNoSupport, false, false, false, kSkirt);
    name_profile(s.support, "Skirt No Support");

    // The links the wizards make: the printer remembers and loads the others.
    s.printer.MRU_style = s.style.display_name;
    s.printer.MRU_support = s.support.display_name;
    s.printer.MRU_material = s.material.display_name;
    s.printer.ext_1_mat_name = s.printer.ext_2_mat_name = s.printer.ext_3_mat_name =
        s.printer.ext_4_mat_name = s.material.display_name;
    return s;
}

bool write_sample_settings(const std::string& settings_folder) {
    auto printers = std::exchange(printer_profiles, {});
    auto materials = std::exchange(material_profiles, {});
    auto styles = std::exchange(style_profiles, {});
    auto supports = std::exchange(support_profiles, {});
    const SampleProfiles samples = sample_profiles();
    printer_profiles = {samples.printer};
    material_profiles = {samples.material};
    style_profiles = {samples.style};
    support_profiles = {samples.support};
    const bool saved = save_profiles(settings_folder);
    printer_profiles = std::move(printers);
    material_profiles = std::move(materials);
    style_profiles = std::move(styles);
    support_profiles = std::move(supports);
    return saved;
}
