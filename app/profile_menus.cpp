/*
 * Sorts the four global profile lists while keeping each kind's current profile, reconciles the
 * current printer's remembered style, support and material with the lists, and builds the item
 * texts of every profile choice and link list. The texts are built in list order, so item k of
 * each vector stands for profile k of its list. menu_label_text escapes a text for the toolkit's
 * menu add, and menu_item_plain_text undoes its "&&" doubling. Every function reads or writes the
 * global lists and current indices, so all of them belong on the same thread.
 */
#include "app/profile_menus.h"

#include <algorithm>

#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"

namespace {

// Imported names show this in the link lists instead of the prefix (a right double angle quote, Latin-1).
constexpr std::string_view kImportedMark = "\xBB ";

// An out-of-range index becomes 0, and so does any index into an empty list, so each caller here
// checks for an empty list before it indexes with the result.
template <class Profile>
int clamped_index(const std::vector<Profile>& list, int index) {
    return index >= 0 && index < static_cast<int>(list.size()) ? index : 0;
}

// Sorts one list by display name ignoring case; the current profile stays current (the first of its name,
// or the last with `last_match`).
template <class Profile>
void sort_list(std::vector<Profile>& list, int& current, bool last_match) {
    if (list.empty()) return;
    current = clamped_index(list, current);
    // The name is copied before sorting because the sort moves the profiles. Afterwards the
    // profile is found again by name, case ignored, not by identity.
    const std::string name = list[static_cast<size_t>(current)].display_name;
    std::stable_sort(list.begin(), list.end(), [](const Profile& a, const Profile& b) {
        return compare_text_ignoring_case(a.display_name, b.display_name) < 0;
    });
    // Example: current "pla" in ["PLA", "abs", "pla"] sorts to ["abs", "PLA", "pla"]. The first
    // match makes index 1 current. With last_match the loop runs on and index 2 becomes current.
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        if (compare_text_ignoring_case(list[static_cast<size_t>(i)].display_name, name) != 0) continue;
        current = i;
        if (!last_match) break;
    }
}

// -1 for an empty list. padded clamps that to width 0.
template <class Profile>
int widest_name(const std::vector<Profile>& list) {
    int widest = -1;
    for (const Profile& profile : list)
        widest = std::max(widest, static_cast<int>(profile.display_name.size()));
    return widest;
}

// A negative width is clamped to 0 before it is made unsigned, so it cannot wrap to a huge width.
std::string padded(std::string text, int width) {
    return pad_to_width(text, static_cast<size_t>(std::max(0, width)));
}

bool imported(const std::string& name) {
    return is_imported_profile_name(name);
}

std::string link_list_name(const std::string& name) {
    return replace_all(name, kImportedProfilePrefix, kImportedMark);
}

// Styles and supports share one layout: a link mark, the name padded, two blanks and the date.
template <class Profile>
void fill_linked_kind(const std::vector<Profile>& list, const std::string& printer,
                      std::vector<std::string>& items, std::vector<std::string>& quick, LinkList& links) {
    const int widest = widest_name(list);
    for (const Profile& profile : list) {
        const bool linked = profile.linked_printers.count(printer) > 0;
        // Imported names get no mark. Other names get the three-character link mark or three
        // blanks, so linked and unlinked names start in the same column.
        const std::string mark = imported(profile.display_name) ? "" : (linked ? "@+ " : "   ");
        quick.push_back(mark + profile.display_name);
        // Names are padded to three more than the longest name, and then two blanks are added, so
        // every date starts in the same column when the font is fixed-width.
        items.push_back(mark + padded(profile.display_name, widest + 3) + "  " + profile.profile_date);
        links.items.push_back(link_list_name(profile.display_name));
        links.ticked.push_back(linked);
    }
}

}  // namespace

void sort_profile_lists() {
    sort_list(style_profiles, current_style, false);
    sort_list(support_profiles, current_support, false);
    sort_list(material_profiles, current_material, true);
    sort_list(printer_profiles, current_printer, false);
}

// Does nothing without printers. Otherwise the current printer's index is clamped to 0 when out of
// range.
void resolve_linked_profiles() {
    if (printer_profiles.empty()) return;
    PrinterProfile& printer =
        printer_profiles[static_cast<size_t>(clamped_index(printer_profiles, current_printer))];
    // A remembered name that is found makes that profile current. Otherwise the printer remembers
    // the current profile's name (index clamped), which also fills an empty remembered name. If
    // the list is empty and the name is not found, the remembered name stays as it was.
    const auto resolve = [](std::string& remembered, auto& list, int& current, auto find) {
        if (!remembered.empty()) {
            const int found = find(remembered, -1);
            if (found >= 0) {
                current = found;
                return;
            }
        }
        if (!list.empty()) remembered = list[static_cast<size_t>(clamped_index(list, current))].display_name;
    };
    resolve(printer.MRU_style, style_profiles, current_style, find_style_profile);
    resolve(printer.MRU_support, support_profiles, current_support, find_support_profile);
    resolve(printer.MRU_material, material_profiles, current_material, find_material_profile);
}

// Backslashes and slashes are escaped anywhere, an underscore only at the start, and "&" is
// doubled. Example: "_PLA/1&2" becomes "\_PLA\/1&&2". The text is cut before it is escaped.
std::string menu_label_text(std::string_view whole_text) {
    // Escaped, the cut text takes at most twice its bytes, well inside the toolkit's 1024.
    const std::string cut = cut_utf8_text(whole_text, kMaxMenuLabelBytes);
    const std::string_view text = cut;
    std::string out;
    out.reserve(text.size() + 4);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == '/' || (c == '_' && i == 0)) {
            out += '\\';
            out += c;
        } else if (c == '&') {
            out += "&&";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes only the "&&" doubling of menu_label_text. Backslash escapes are left as they are.
std::string menu_item_plain_text(std::string_view label) {
    return replace_all(label, "&&", "&");
}

// The current printer (index clamped) decides the link ticks and extruder tags. With no printers
// the tags stay empty, and the links are checked against an empty printer name.
ProfileMenuTexts profile_menu_texts() {
    ProfileMenuTexts texts;
    const PrinterProfile* printer =
        printer_profiles.empty()
            ? nullptr
            : &printer_profiles[static_cast<size_t>(clamped_index(printer_profiles, current_printer))];
    const std::string printer_name = printer ? printer->display_name : std::string();

    const int printer_width = widest_name(printer_profiles);
    for (const PrinterProfile& p : printer_profiles) {
        texts.printer_quick.push_back(p.display_name);
        texts.printer_items.push_back(padded(p.display_name, printer_width) + "  " + p.profile_date);
    }

    // Extruder tags: "Ext1", "Ext1,2" ... for the materials the current printer has loaded.
    std::vector<std::string> tags(material_profiles.size());
    if (printer) {
        const std::string* names[4] = {&printer->ext_1_mat_name, &printer->ext_2_mat_name,
                                       &printer->ext_3_mat_name, &printer->ext_4_mat_name};
        // At most four extruders are read, since there are only four material name fields. A
        // negative count reads none.
        const int extruders = std::clamp(printer->num_extruders, 0, 4);
        for (int e = 0; e < extruders; ++e) {
            const int found = find_material_profile(*names[e], -1);
            if (found < 0) continue;
            std::string& tag = tags[static_cast<size_t>(found)];
            // A name that matches no material is skipped. Example: extruders 1 and 2 both load
            // PLA, so PLA's tag becomes "Ext1" and then "Ext1,2".
            tag += (tag.empty() ? "Ext" : ",") + std::to_string(e + 1);
        }
    }
    // The widest tag sets the width of the left column for every material item.
    int tag_width = 0;
    for (const std::string& tag : tags) tag_width = std::max(tag_width, static_cast<int>(tag.size()));
    const int material_width = widest_name(material_profiles);
    for (size_t m = 0; m < material_profiles.size(); ++m) {
        const MaterialProfile& material = material_profiles[m];
        const bool linked = material.linked_printers.count(printer_name) > 0;
        std::string right = padded(material.display_name, material_width) + "  " + material.profile_date;
        std::string prefix;
        // For an imported material, the imported prefix moves from the front of the name column
        // into the left column, in place of the link mark.
        if (imported(material.display_name)) {
            prefix = std::string(kImportedProfilePrefix);
            right.erase(0, kImportedProfilePrefix.size());
        } else if (linked) {
            prefix = "@+ ";
        }
        if (!tags[m].empty()) prefix += tags[m] + " -";
        // Example: an unlinked PLA tagged "Ext1,2" gets the prefix "Ext1,2 -" (8 characters). With
        // a widest tag of 6, the prefix is padded to 8, and a blank and the name follow.
        texts.material_items.push_back(padded(prefix, tag_width + 2) + " " + right);
        texts.linked_materials.items.push_back(link_list_name(material.display_name));
        texts.linked_materials.ticked.push_back(linked);
        // The extruder choices get plain names with no marks or dates.
        texts.extruder_material_items.push_back(material.display_name);
    }

    fill_linked_kind(style_profiles, printer_name, texts.style_items, texts.style_quick, texts.linked_styles);
    fill_linked_kind(support_profiles, printer_name, texts.support_items, texts.support_quick,
                     texts.linked_supports);
    return texts;
}
