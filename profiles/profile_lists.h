// The program-wide profile lists: every loaded printer, material, style and support profile, the selected
// entry of each list, and the materials currently loaded in the four extruders.
//
// Profiles are identified by display name. Lookups ignore case (UTF-8 aware, `compare_text_ignoring_case`)
// and blanks at either end of a name (`same_profile_name`); the renaming of references between profiles
// compares byte for byte. Insertion replaces the FIRST profile of the same name, lookup answers the LAST
// match; both agree while names are unique, which insertion keeps true. Main thread only; no locks.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

extern std::vector<PrinterProfile> printer_profiles;
extern std::vector<MaterialProfile> material_profiles;
extern std::vector<StyleProfile> style_profiles;
extern std::vector<SupportProfile> support_profiles;

// Selected entries; 0 at start. Whoever sets an index keeps it within its list.
extern int current_printer;
extern int current_material;  // the material shown in the material settings
extern int current_style;
extern int current_support;

// The material loaded in each extruder (slot 0 = extruder 1), refreshed by the application from the
// current printer's `ext_1_mat_name` .. `ext_4_mat_name`.
extern std::array<MaterialProfile, 4> extruder_materials;

// Index of the LAST profile whose display name names the same profile as `name` (case and blanks at either
// end ignored); `default_index` when none does (also for an empty list).
int find_printer_profile(std::string_view name, int default_index);
int find_material_profile(std::string_view name, int default_index);
int find_style_profile(std::string_view name, int default_index);
int find_support_profile(std::string_view name, int default_index);

// (`PrinterProfile::add_or_replace_profile` and the other kinds' are declared with their records and
// defined with these lists.)

// In every printer, `MRU_material` and `ext_1_mat_name` .. `ext_4_mat_name` equal to `old_name` (byte for
// byte) become `new_name`; returns the number of fields changed.
int rename_material_refs(const std::string& old_name, const std::string& new_name);
// In every printer, `MRU_style` equal to `old_name` becomes `new_name`; returns the number changed.
int rename_style_refs(const std::string& old_name, const std::string& new_name);
// In every printer, `MRU_support` equal to `old_name` becomes `new_name`; returns the number changed.
int rename_support_refs(const std::string& old_name, const std::string& new_name);
// In every material, style and support profile whose `linked_printers` holds `old_name`, replaces it by
// `new_name` (kept once); returns the number of sets changed.
int rename_printer_links(const std::string& old_name, const std::string& new_name);

// Empties the four lists and sets the selected indices to 0 (start-up and tests).
void clear_profile_lists();
