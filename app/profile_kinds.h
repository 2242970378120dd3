// The four profile kinds as the profile commands and wizards name them: the letter the settings tabs give
// (`selected_profile_kind`) and one visitor over the kind's list and its current index, so that a command
// is written once for all four kinds. The kind text of the dialogs is `profile_kind_text`
// (profiles/settings_folder.h).
#pragma once

#include <string>
#include <string_view>

#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"

// The kind of a settings tab letter ('r' printer, 'a' material, 't' style, 'u' support); 0 for any other.
constexpr int profile_kind_of_letter(char letter) {
    switch (letter) {
        case 'r':
            return kPrinterProfiles;
        case 'a':
            return kMaterialProfiles;
        case 't':
            return kStyleProfiles;
        case 'u':
            return kSupportProfiles;
        default:
            return 0;
    }
}

// Calls `visit(list, current_index)` with the kind's list and its current index (kind 1..4).
template <class Visit>
decltype(auto) visit_profile_list(int kind, Visit&& visit) {
    switch (kind) {
        case kPrinterProfiles:
            return visit(printer_profiles, current_printer);
        case kMaterialProfiles:
            return visit(material_profiles, current_material);
        case kStyleProfiles:
            return visit(style_profiles, current_style);
        default:
            return visit(support_profiles, current_support);
    }
}

// The index of the profile of the kind named `name` (case ignored; the last match), or -1.
inline int find_profile_of_kind(int kind, std::string_view name) {
    switch (kind) {
        case kPrinterProfiles:
            return find_printer_profile(name, -1);
        case kMaterialProfiles:
            return find_material_profile(name, -1);
        case kStyleProfiles:
            return find_style_profile(name, -1);
        default:
            return find_support_profile(name, -1);
    }
}

// The current profile's index brought into its list's range, or -1 for an empty list.
template <class Profile>
int current_index_in(const std::vector<Profile>& list, int index) {
    if (list.empty()) return -1;
    if (index < 0 || index >= static_cast<int>(list.size())) return 0;
    return index;
}

// The display name of the current profile of a list (its index brought into range); empty for an empty
// list.
template <class Profile>
std::string current_profile_name(const std::vector<Profile>& list, int index) {
    const int at = current_index_in(list, index);
    return at < 0 ? std::string() : list[static_cast<std::size_t>(at)].display_name;
}

// The current profile of a list (its index brought into range as above), or null for an empty list.
template <class Profile>
Profile* current_profile_in(std::vector<Profile>& list, int index) {
    const int at = current_index_in(list, index);
    return at < 0 ? nullptr : &list[static_cast<std::size_t>(at)];
}
