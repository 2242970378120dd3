// A copy of the four profile lists and their current indices, for tests that check that a refused command
// left the lists as they were, or that put the lists back after reading the settings folder into them.
#pragma once

#include <vector>

#include "profiles/profile_lists.h"

struct ListsCopy {
    std::vector<PrinterProfile> printers = printer_profiles;
    std::vector<MaterialProfile> materials = material_profiles;
    std::vector<StyleProfile> styles = style_profiles;
    std::vector<SupportProfile> supports = support_profiles;
    int indices[4] = {current_printer, current_material, current_style, current_support};
    bool operator==(const ListsCopy&) const = default;
    // Puts the copied lists and indices back.
    void restore() const {
        printer_profiles = printers;
        material_profiles = materials;
        style_profiles = styles;
        support_profiles = supports;
        current_printer = indices[0];
        current_material = indices[1];
        current_style = indices[2];
        current_support = indices[3];
    }
};
