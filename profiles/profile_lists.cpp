/*
 * Holds the four profile lists and their selected indices, with the operations that look up,
 * insert and rename across them. Lookups scan from the end, so the last name match wins. Insertion
 * clamps the record, then replaces the first match of its name (case ignored) or appends it, which
 * keeps names unique and the two searches in agreement. Printer insertion first turns legacy
 * extruder material indices into names using `material_profiles` as it stands at that call. The
 * rename functions keep by-name references in step after a rename and report how many fields or
 * sets they touched.
 */
#include "profiles/profile_lists.h"

#include "profiles/text_helpers.h"

std::vector<PrinterProfile> printer_profiles;
std::vector<MaterialProfile> material_profiles;
std::vector<StyleProfile> style_profiles;
std::vector<SupportProfile> support_profiles;

int current_printer = 0;
int current_material = 0;
int current_style = 0;
int current_support = 0;

std::array<MaterialProfile, 4> extruder_materials;

namespace {

// Counts down with `i-- > 0` so the unsigned index never wraps below zero. The first hit from the
// end is the last match, and an empty list goes straight to `default_index`.
template <class Profile>
int find_last_by_name(const std::vector<Profile>& list, std::string_view name, int default_index) {
    for (std::size_t i = list.size(); i-- > 0;) {
        if (same_profile_name(list[i].display_name, name)) return static_cast<int>(i);
    }
    return default_index;
}

// Clamps the record, then overwrites the first profile of the same name (case ignored) or appends it.
template <class Profile>
int store_clamped(Profile& record, std::vector<Profile>& list) {
    // The caller's own record is clamped before the copy, so the caller and the stored entry both
    // hold the clamped values.
    record.clamp_profile();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Only case is ignored here; the lookups also ignore blanks at either end of a name.
        if (compare_text_ignoring_case(list[i].display_name, record.display_name) == 0) {
            list[i] = record;
            return static_cast<int>(i);
        }
    }
    // With no match the record goes last, so its index is the new size minus one.
    list.push_back(record);
    return static_cast<int>(list.size()) - 1;
}

// Byte-for-byte match. It returns 1 or 0 so callers can sum the fields changed.
int rename_field(std::string& field, const std::string& old_name, const std::string& new_name) {
    if (field != old_name) return 0;
    field = new_name;
    return 1;
}

template <class Profile>
int rename_links(std::vector<Profile>& list, const std::string& old_name, const std::string& new_name) {
    int changed = 0;
    for (Profile& profile : list) {
        // `erase` returns how many were removed, and 0 means this profile does not link the old
        // printer. Inserting after the erase keeps `new_name` once, even if it was already there.
        if (profile.linked_printers.erase(old_name) == 0) continue;
        profile.linked_printers.insert(new_name);
        ++changed;
    }
    return changed;
}

}  // namespace

int find_printer_profile(std::string_view name, int default_index) {
    return find_last_by_name(printer_profiles, name, default_index);
}

int find_material_profile(std::string_view name, int default_index) {
    return find_last_by_name(material_profiles, name, default_index);
}

int find_style_profile(std::string_view name, int default_index) {
    return find_last_by_name(style_profiles, name, default_index);
}

int find_support_profile(std::string_view name, int default_index) {
    return find_last_by_name(support_profiles, name, default_index);
}

// Only empty extruder names are filled. The legacy value indexes `file_order_materials`, whose
// entry indexes `material_profiles`. For example, ext_material_2 = 1 with file_order_materials =
// {3, 0} gives ext_2_mat_name = material_profiles[0].display_name. A name that is already set, or
// either index out of range, leaves that slot alone.
int PrinterProfile::add_or_replace_profile(const std::vector<int>& file_order_materials) {
    std::string* const names[4] = {&ext_1_mat_name, &ext_2_mat_name, &ext_3_mat_name, &ext_4_mat_name};
    const int legacy_indices[4] = {ext_material_1, ext_material_2, ext_material_3, ext_material_4};
    for (int n = 0; n < 4; ++n) {
        const int legacy = legacy_indices[n];
        if (!names[n]->empty() || legacy < 0 || legacy >= static_cast<int>(file_order_materials.size()))
            continue;
        const int list_index = file_order_materials[legacy];
        if (list_index < 0 || list_index >= static_cast<int>(material_profiles.size())) continue;
        *names[n] = material_profiles[list_index].display_name;
    }
    // The names are filled before storing, so the stored copy carries them.
    return store_clamped(*this, printer_profiles);
}

int MaterialProfile::add_or_replace_profile() {
    return store_clamped(*this, material_profiles);
}

int StyleProfile::add_or_replace_profile() {
    return store_clamped(*this, style_profiles);
}

int SupportProfile::add_or_replace_profile() {
    return store_clamped(*this, support_profiles);
}

int rename_material_refs(const std::string& old_name, const std::string& new_name) {
    int changed = 0;
    for (PrinterProfile& printer : printer_profiles) {
        for (std::string* field : {&printer.MRU_material, &printer.ext_1_mat_name, &printer.ext_2_mat_name,
                                   &printer.ext_3_mat_name, &printer.ext_4_mat_name}) {
            changed += rename_field(*field, old_name, new_name);
        }
    }
    return changed;
}

int rename_style_refs(const std::string& old_name, const std::string& new_name) {
    int changed = 0;
    for (PrinterProfile& printer : printer_profiles)
        changed += rename_field(printer.MRU_style, old_name, new_name);
    return changed;
}

int rename_support_refs(const std::string& old_name, const std::string& new_name) {
    int changed = 0;
    for (PrinterProfile& printer : printer_profiles)
        changed += rename_field(printer.MRU_support, old_name, new_name);
    return changed;
}

int rename_printer_links(const std::string& old_name, const std::string& new_name) {
    return rename_links(material_profiles, old_name, new_name) +
           rename_links(style_profiles, old_name, new_name) +
           rename_links(support_profiles, old_name, new_name);
}

void clear_profile_lists() {
    printer_profiles.clear();
    material_profiles.clear();
    style_profiles.clear();
    support_profiles.clear();
    // `extruder_materials` is left as it was.
    current_printer = current_material = current_style = current_support = 0;
}
