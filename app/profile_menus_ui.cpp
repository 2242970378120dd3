// The profile choices and link lists of the main and settings windows, refilled from the profile lists.
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Choice.H>

#include "app/main_ui.h"
#include "app/profile_menus.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"

namespace {

// Refills a choice with `items` (each protected for the menu add) and selects `selected`.
void fill_choice(Fl_Choice* choice, const std::vector<std::string>& items, int selected) {
    // A null choice is skipped. Each item is escaped so slashes, backslashes, ampersands and a
    // leading underscore show as typed, and item k stays profile k.
    if (!choice) return;
    choice->clear();
    for (const std::string& item : items) choice->add(menu_label_text(item).c_str(), 0, nullptr, nullptr, 0);
    if (selected >= 0 && selected < static_cast<int>(items.size())) {
        choice->value(selected);
    } else {
        // An out-of-range selection, such as -1 or any index into an empty list, leaves no item
        // chosen.
        choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
    }
}

// ticked runs parallel to items, one flag per entry. profile_menu_texts pushes both together.
void fill_links(Fl_Check_Browser* list, const LinkList& links) {
    if (!list) return;
    list->clear();
    for (size_t i = 0; i < links.items.size(); ++i)
        list->add(links.items[i].c_str(), links.ticked[i] ? 1 : 0);
}

// Writes 0 back into the global current index when it is out of range, even for an empty list, and
// returns it.
template <class Profile>
int keep_in_range(const std::vector<Profile>& list, int& current) {
    if (current < 0 || current >= static_cast<int>(list.size())) current = 0;
    return current;
}

}  // namespace

// The four name choices use Courier, a fixed-width font, in which the padding of
// profile_menu_texts lines the dates up in one column.
void MainUI::rebuild_profile_menus(bool refill_link_lists) {
    for (Kept slot : {Kept::printer_name_choice, Kept::material_name_choice, Kept::style_name_choice,
                      Kept::support_name_choice})
        widgets.as<Fl_Choice>(slot)->textfont(FL_COURIER);
    // The current indices are brought into range before each choice is filled, so the selection
    // matches what the next profiles_to_widgets call reads.
    const int printer = keep_in_range(printer_profiles, current_printer);
    const ProfileMenuTexts texts = profile_menu_texts();

    fill_choice(widgets.as<Fl_Choice>(Kept::printer_quick_choice), texts.printer_quick, printer);
    fill_choice(widgets.as<Fl_Choice>(Kept::printer_name_choice), texts.printer_items, printer);

    const int material = keep_in_range(material_profiles, current_material);
    fill_choice(widgets.as<Fl_Choice>(Kept::material_name_choice), texts.material_items, material);
    // The extruder choices are left with no item chosen here. The profiles_to_widgets call at the
    // end runs after every refill.
    for (Kept slot : {Kept::ext1_material_choice, Kept::ext2_material_choice, Kept::ext3_material_choice,
                      Kept::ext4_material_choice})
        fill_choice(widgets.as<Fl_Choice>(slot), texts.extruder_material_items, -1);
    if (refill_link_lists)
        fill_links(widgets.as<Fl_Check_Browser>(Kept::linked_materials_list), texts.linked_materials);

    const int style = keep_in_range(style_profiles, current_style);
    fill_choice(widgets.as<Fl_Choice>(Kept::style_quick_choice), texts.style_quick, style);
    fill_choice(widgets.as<Fl_Choice>(Kept::style_name_choice), texts.style_items, style);
    if (refill_link_lists)
        fill_links(widgets.as<Fl_Check_Browser>(Kept::linked_styles_list), texts.linked_styles);

    const int support = keep_in_range(support_profiles, current_support);
    fill_choice(widgets.as<Fl_Choice>(Kept::support_quick_choice), texts.support_quick, support);
    fill_choice(widgets.as<Fl_Choice>(Kept::support_name_choice), texts.support_items, support);
    if (refill_link_lists)
        fill_links(widgets.as<Fl_Check_Browser>(Kept::linked_supports_list), texts.linked_supports);

    profiles_to_widgets(true, nullptr);
}

// Replaces only the labels that differ and redraws a choice only when one changed.
void MainUI::show_profile_dates() {
    // The items of the four name choices show each profile's date; only their texts change (the lists,
    // the selections and the widgets stay as they are).
    const ProfileMenuTexts texts = profile_menu_texts();
    const std::pair<Kept, const std::vector<std::string>*> choices[] = {
        {Kept::printer_name_choice, &texts.printer_items},
        {Kept::material_name_choice, &texts.material_items},
        {Kept::style_name_choice, &texts.style_items},
        {Kept::support_name_choice, &texts.support_items},
    };
    for (const auto& [slot, items] : choices) {
        auto* choice = widgets.as<Fl_Choice>(slot);
        // size() - 1 leaves out the closing null item. A choice whose item count differs from its
        // list is skipped, since its item k would no longer be profile k.
        if (!choice || choice->size() - 1 != static_cast<int>(items->size())) continue;
        bool changed = false;
        for (int i = 0; i < static_cast<int>(items->size()); ++i) {
            const std::string label = menu_label_text((*items)[static_cast<size_t>(i)]);
            const char* shown = choice->text(i);
            if (shown && label == shown) continue;
            choice->replace(i, label.c_str());
            changed = true;
        }
        if (changed) choice->redraw();
    }
}

// The dates are refreshed whether or not the save succeeded. The save's result is what is
// returned.
bool MainUI::save_profile_files() {
    const bool saved = save_profiles(settings_folder);
    show_profile_dates();
    return saved;
}
