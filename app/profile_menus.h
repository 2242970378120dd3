// The profile lists as the menus show them: the sort of the four lists, the printer's remembered style,
// support and material, and the item texts of every profile choice and link list.
//
// Item texts are built here without the toolkit; `menu_label_text` protects a text for the toolkit's menu
// add, which would otherwise read "/" as a submenu, "\" as an escape, "&" as a mnemonic and a leading "_"
// as a divider, so that item k is always profile k whatever the names hold. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Sorts the style, support, material and printer lists by display name, case ignored; each kind's current
// profile stays current (for materials the last profile of that name).
void sort_profile_lists();

// Makes the current printer's remembered style, support and material current when a profile of that name
// exists; otherwise the printer remembers the current one.
void resolve_linked_profiles();

// A text as the toolkit's menu add must receive it to show it as it is: "/", "\\", "&" and a leading "_"
// protected, and cut to `kMaxMenuLabelBytes` first, since the toolkit builds each item's path in a buffer
// of fixed size.
inline constexpr std::size_t kMaxMenuLabelBytes = 400;
std::string menu_label_text(std::string_view text);
// The text an item label shows ("&&" drawn as "&"): what a choice's selected item says.
std::string menu_item_plain_text(std::string_view label);

// One link list: its entries and which of them are ticked.
struct LinkList {
    std::vector<std::string> items;
    std::vector<bool> ticked;
};

// Every profile choice's items, from the lists and the current printer.
struct ProfileMenuTexts {
    std::vector<std::string> printer_items;   // "Printer Name": name padded, two blanks, date
    std::vector<std::string> printer_quick;   // "Printer Profile": the names
    std::vector<std::string> material_items;  // "Material Name": link mark or extruder tags, name, date
    std::vector<std::string> extruder_material_items;  // "Extruder 1 Material" ...: the names
    std::vector<std::string> style_items, style_quick;
    std::vector<std::string> support_items, support_quick;
    LinkList linked_materials, linked_styles, linked_supports;
};

// The item texts of the current lists (Part of the profile menus' rebuild).
ProfileMenuTexts profile_menu_texts();
