// The selection of profiles in the profile choices of the main window and the settings panel, the printer
// links, the profile commands Copy, Rename and Delete, and the reference settings commands. The decisions
// and the files are app/profile_commands.h's (the menus' items: app/profile_menus.h); this file reads the
// widgets and makes the windows follow.
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Choice.H>

#include "app/main_ui.h"
#include "app/profile_commands.h"
#include "app/profile_kinds.h"
#include "app/profile_menus.h"
#include "app/program_state.h"
#include "app/widget_callbacks.h"
#include "platform/user_interface.h"

namespace {

// The slots of a kind's widgets.
struct KindSlots {
    Kept panel;
    Kept quick;
    Kept linked_list;
};

// Printers have no link list and materials no quick choice, so those slots are Kept::none. Any
// kind other than printer, material or style, 0 included, gets the support slots.
KindSlots slots_of_kind(int kind) {
    switch (kind) {
        case kPrinterProfiles:
            return {Kept::printer_name_choice, Kept::printer_quick_choice, Kept::none};
        case kMaterialProfiles:
            return {Kept::material_name_choice, Kept::none, Kept::linked_materials_list};
        case kStyleProfiles:
            return {Kept::style_name_choice, Kept::style_quick_choice, Kept::linked_styles_list};
        default:
            return {Kept::support_name_choice, Kept::support_quick_choice, Kept::linked_supports_list};
    }
}

// Moves keyboard focus to the widget's parent, so the choice just used does not keep it. A widget
// with no parent is left as it is.
void focus_back(Fl_Widget* widget) {
    if (widget->parent()) widget->parent()->take_focus();
}

}  // namespace

// An index outside the printer list changes nothing. Both printer choices are set first, so the
// main window and the panel show the same printer before anything is read back.
void MainUI::select_printer(int index) {
    if (index < 0 || index >= static_cast<int>(printer_profiles.size())) return;
    widgets.as<Fl_Choice>(Kept::printer_name_choice)->value(index);
    widgets.as<Fl_Choice>(Kept::printer_quick_choice)->value(index);
    widgets_to_profiles();  // pending edits go to the printer shown so far
    // The new printer's remembered style, support and material become current before the widgets
    // are filled from the profiles.
    current_printer = index;
    resolve_linked_profiles();
    profiles_to_widgets(true, nullptr);
    auto* material = widgets.as<Fl_Choice>(Kept::material_name_choice);
    // A choice's size() counts the menu's closing null item, so size() - 1 is its item count. The
    // material choice is set back to current_material only when that item exists, and this happens
    // before the second fill of the widgets.
    if (current_material >= 0 && current_material < material->size() - 1) material->value(current_material);
    profiles_to_widgets(true, nullptr);
    // The link lists are refilled too, because their ticks and the material tags depend on the
    // current printer.
    rebuild_profile_menus(true);
    refresh_slice_settings();
    // current_index_in gives -1 when there are no support profiles, and then no arrangement is
    // requested. Otherwise the chosen support profile's pillar placement is passed on.
    const int support = current_index_in(support_profiles, current_support);
    if (support >= 0)
        view->request_arrange(false, support_profiles[static_cast<std::size_t>(support)].pillar_placement);
    update_settings_activation();
    apply_color_scheme();
    update_status_texts();
}

// Only the style kind is told apart; any other kind acts on the supports. An out-of-range index
// changes nothing. The slots used here always exist for styles and supports.
void MainUI::select_style_or_support(int kind, int index) {
    const bool style = kind == kStyleProfiles;
    const int count = static_cast<int>(style ? style_profiles.size() : support_profiles.size());
    if (index < 0 || index >= count) return;
    widgets.as<Fl_Choice>(slots_of_kind(kind).panel)->value(index);
    widgets.as<Fl_Choice>(slots_of_kind(kind).quick)->value(index);
    widgets_to_profiles();
    (style ? current_style : current_support) = index;
    profiles_to_widgets(true, nullptr);
    refresh_slice_settings();
    update_settings_activation();
    // The current printer remembers the chosen profile by display name. resolve_linked_profiles
    // looks that name up again when this printer is selected. With no printers, nothing is
    // remembered.
    const int printer = current_index_in(printer_profiles, current_printer);
    if (printer >= 0) {
        PrinterProfile& record = printer_profiles[static_cast<std::size_t>(printer)];
        if (style) {
            record.MRU_style = style_profiles[static_cast<std::size_t>(index)].display_name;
        } else {
            record.MRU_support = support_profiles[static_cast<std::size_t>(index)].display_name;
        }
    }
    view->request_arrange(false, -1000);
}

// Only the index is used. The menus are rebuilt after the fill, so the material items' extruder
// tags follow the new choice.
void MainUI::select_extruder_material(int /*extruder*/, int index) {
    if (index < 0 || index >= static_cast<int>(material_profiles.size())) return;
    widgets_to_profiles();  // stores the chosen name in the extruder's material key
    current_material = index;
    widgets.as<Fl_Choice>(Kept::material_name_choice)->value(index);
    profiles_to_widgets(true, nullptr);
    refresh_slice_settings();
    rebuild_profile_menus(true);
    apply_color_scheme();
}

// Adds the current printer's name to one profile's linked_printers, or removes it. A link list
// passes the clicked entry counted from 0. A link button passes -1 with from_list false, and then
// the kind's current profile, brought into range, is used. With no printer nothing happens. An
// entry outside the list changes no link, but the menus are still rebuilt.
void MainUI::link_profile(int kind, int entry, bool linked, bool from_list) {
    const std::string printer = current_profile_name(printer_profiles, current_printer);
    if (printer.empty()) return;
    visit_profile_list(kind, [&](auto& list, int& current) {
        const int at = from_list ? entry : current_index_in(list, current);
        if (at < 0 || at >= static_cast<int>(list.size())) return;
        auto& record = list[static_cast<std::size_t>(at)];
        // The requires-expression is checked at compile time for each list type. The printer list
        // has no linked_printers, so for it the lambda changes nothing.
        if constexpr (requires { record.linked_printers; }) {  // printers link to no printer
            if (linked) {
                record.linked_printers.insert(printer);
            } else {
                record.linked_printers.erase(printer);
            }
        }
    });
    // A toggle made in a link list leaves the link lists as they are, since the list already shows
    // its tick and refilling would clear it. A toggle from a link button refills them so the lists
    // show the change.
    rebuild_profile_menus(!from_list);
}

namespace {

// After a command changed the lists: every widget that shows them follows.
void follow_profile_command(MainUI& ui) {
    ui.rebuild_profile_menus(true);
    ui.refresh_slice_settings();
    ui.update_status_texts();
    ui.update_settings_activation();
    ui.fill_path_color_key();
    ui.apply_color_scheme();
}

}  // namespace

// A settings tab letter other than the four gives kind 0, and nothing runs. The widgets are read
// back first so the copy includes unsaved edits. If the copy reports no change, the windows are
// left as they are.
void MainUI::copy_profile() {
    const int kind = profile_kind_of_letter(selected_profile_kind);
    if (!kind) return;
    widgets_to_profiles();
    if (!copy_current_profile(kind, settings_folder, settings_lock).changed) return;
    follow_profile_command(*this);
    // After a material copy, current_material is selected the way the material choice selects it.
    // Which profile that index names is left to copy_current_profile.
    if (kind == kMaterialProfiles) select_material(current_material);
}

// Same order as copy: read back, then run the command, then refresh only when something changed.
void MainUI::rename_profile() {
    const int kind = profile_kind_of_letter(selected_profile_kind);
    if (!kind) return;
    widgets_to_profiles();
    if (rename_current_profile(kind, settings_folder, settings_lock).changed) follow_profile_command(*this);
}

void MainUI::delete_profile() {
    const int kind = profile_kind_of_letter(selected_profile_kind);
    if (!kind) return;
    widgets_to_profiles();
    // No read-back after this: the widgets still show the deleted profile until they are refilled.
    if (!delete_current_profile(kind, settings_folder, settings_lock).changed) return;
    follow_profile_command(*this);
    // The first material becomes current as the material choice makes it current: a one-extruder
    // printer loads it (its extruder would otherwise hold the deleted material's empty name). The deletion
    // has said already whether an extruder must be mapped anew.
    if (kind == kMaterialProfiles) select_material(current_material, false);
}

// Restores from the remembered reference folder without asking. Only a restore that reports more
// than zero profiles refreshes the windows.
void MainUI::quick_restore_reference_settings() {
    if (restore_reference_settings(reference_settings_folder, settings_folder) > 0)
        follow_profile_command(*this);
}

// An empty answer from the chooser ends the command. The chosen folder is remembered only when
// restoring from it brought at least one profile.
void MainUI::choose_and_restore_reference_settings() {
    const std::string folder = choose_reference_folder(settings_folder);
    if (folder.empty() || restore_reference_settings(folder, settings_folder) == 0) return;
    reference_settings_folder = folder;
    follow_profile_command(*this);
}

// ---- Callbacks ----

void cb_printer_name(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // Items are added in list order, so the chosen item's index is the printer's index.
    ui->select_printer(static_cast<Fl_Choice*>(widget)->value());
    focus_back(widget);
}

namespace {

// A quick-select choice of the main window selects the same item in the panel's choice and runs its
// callback.
void quick_select(Fl_Widget* widget, Kept panel_slot, void (*select)(Fl_Widget*, void*)) {
    // The panel choice takes the quick choice's index only when that item exists. The panel's
    // callback then runs with the panel as its widget, so the panel keeps focus handling and
    // selection. Example: quick style item 2 sets the panel to 2 and calls cb_style_name, which
    // calls select_style_or_support(style, 2). With no item picked (-1), the panel keeps its value
    // and that profile is selected again.
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    const int index = static_cast<Fl_Choice*>(widget)->value();
    auto* panel = ui->widgets.as<Fl_Choice>(panel_slot);
    if (index >= 0 && index < panel->size() - 1) panel->value(index);
    select(panel, nullptr);
}

}  // namespace

void cb_quick_printer(Fl_Widget* widget, void*) {
    quick_select(widget, Kept::printer_name_choice, cb_printer_name);
}

void cb_style_name(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->select_style_or_support(kStyleProfiles, static_cast<Fl_Choice*>(widget)->value());
    focus_back(widget);
}

void cb_support_name(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->select_style_or_support(kSupportProfiles, static_cast<Fl_Choice*>(widget)->value());
    focus_back(widget);
}

void cb_quick_style(Fl_Widget* widget, void*) {
    quick_select(widget, Kept::style_name_choice, cb_style_name);
}

void cb_quick_support(Fl_Widget* widget, void*) {
    quick_select(widget, Kept::support_name_choice, cb_support_name);
}

void cb_extruder_material(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // Which of the four extruder choices fired is found by comparing widget pointers. A widget
    // that matches none changes nothing, but focus still moves back.
    const Kept slots[4] = {Kept::ext1_material_choice, Kept::ext2_material_choice, Kept::ext3_material_choice,
                           Kept::ext4_material_choice};
    for (int extruder = 1; extruder <= 4; ++extruder) {
        if (ui->widgets.get(slots[extruder - 1]) == widget)
            ui->select_extruder_material(extruder, static_cast<Fl_Choice*>(widget)->value());
    }
    focus_back(widget);
}

// The toggle button's value is the new link state. Passing -1 with from_list false makes
// link_profile act on the current style.
void cb_link_style(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->link_profile(kStyleProfiles, -1, static_cast<Fl_Button*>(widget)->value() != 0, false);
}

void cb_link_support(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->link_profile(kSupportProfiles, -1, static_cast<Fl_Button*>(widget)->value() != 0, false);
}

void cb_link_material(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->link_profile(kMaterialProfiles, -1, static_cast<Fl_Button*>(widget)->value() != 0, false);
}

// Fl_Check_Browser counts entries from 1, so entry 0 means no entry was clicked and is ignored.
// The tick read after the click is the new link state.
void cb_linked_profiles(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    auto* list = static_cast<Fl_Check_Browser*>(widget);
    const int entry = list->value();  // the entry clicked, from 1
    if (entry < 1) return;
    // Printers are left out because they have no link list. The list is told apart by comparing it
    // with each kind's link list widget.
    for (int kind : {kMaterialProfiles, kStyleProfiles, kSupportProfiles}) {
        if (ui->widgets.get(slots_of_kind(kind).linked_list) == widget)
            ui->link_profile(kind, entry - 1, list->checked(entry) != 0, true);
    }
}

void cb_profile_copy(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->copy_profile();
}

void cb_profile_rename(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->rename_profile();
}

void cb_profile_delete(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->delete_profile();
}
