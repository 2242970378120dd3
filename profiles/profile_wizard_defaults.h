// The answers of the four profile wizards and the choices they offer.
//
// Each kind's `apply_wizard` (declared with its record) takes a default-constructed record and the
// wizard's answers, overwrites the fields the answers decide and ends with the kind's `clamp_profile`;
// every other field keeps its default. The computation lives in profile_wizard_defaults.cpp; the wizard
// windows check the answers, name the record and store it.
#pragma once

#include <array>

// The material wizard's family list; the label's second character selects the family's values.
constexpr std::array<const char*, 7> kMaterialFamilyLabels = {"PLA",   "ABS / ASA", "HIPS", "PET-G",
                                                              "Nylon", "TPU / TPE", "Other"};

// The style wizard's print types, by index.
constexpr std::array<const char*, 5> kStylePrintTypeLabels = {"Default - 20%", "Draft - 10% (coarse layers)",
                                                              "Strong - 25% (thick walls)",
                                                              "Fine - 20% (fine layers)", "Solid - 100%"};

// The support wizard's support types (index of its choice; -1 when none is chosen).
enum SupportWizardType : int {
    kNoSupport = 0,
    kSameMaterialSupport = 1,  // support of the object's material, one extruder
    kSeparateSupport = 2,      // soluble or breakaway support from another extruder
};

// The support wizard's skirt-or-brim choice (-1 when none is chosen).
enum SupportWizardBrim : int {
    kNoSkirtOrBrim = 0,
    kSkirt = 1,  // not touching the part
    kBrim = 2,   // touching the part
};
