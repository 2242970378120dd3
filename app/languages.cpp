// The interface languages: filling the interface text table, loading a catalogue onto the interface and
// back to English, and the Languages menu commands.
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>

#include "app/fixed_ui_texts.h"
#include "app/label_fit.h"
#include "app/main_ui.h"
#include "app/model_container.h"
#include "app/program_state.h"
#include "platform/user_interface.h"
#include "translation/format_texts.h"
#include "translation/po_catalogue.h"
#include "translation/translation_template.h"

namespace {

constexpr const char* kTooltipsOnlyItem = "Preferences/Languages/Translate Tooltips Only";

}  // namespace

void MainUI::fill_ui_text_table() {
    ui_texts.clear();
    register_fixed_ui_texts(ui_texts);
    for (Fl_Double_Window* window : windows_) collect_ui_texts(window, ui_texts);
}

int MainUI::collect_ui_texts(Fl_Widget* widget, UiTextTable& table) const {
    // The model list's tiles and the colour key's rows are made anew while the program runs and label
    // themselves in the current language.
    const std::set<const Fl_Widget*> rebuilt = {widgets.get(Kept::model_list),
                                                widgets.get(Kept::colour_key_pack)};
    return widget ? table.collect(*widget, translatable_menus, rebuilt) : 0;
}

bool MainUI::load_language(const std::string& path, bool tooltips_only, bool* warned) {
    const bool taken = ui_texts.load_po_catalogue(tooltips_only, path, warned);
    refresh_after_language_change();
    return taken;
}

void MainUI::refresh_after_language_change() {
    // The main menu's marker tooltip is never shown.
    widgets.get(Kept::menu_main)->tooltip(nullptr);
    fill_path_color_key();
    for (ModelContainer* tile : model_tiles()) tile->translate_labels();
    // The boxes whose labels the program writes while it runs got their start-up labels back: they show
    // their figures again (the next settings refresh writes the speeds table in the new language).
    if (!speeds_text_.empty()) widgets.get(Kept::actual_speeds_box)->label(speeds_text_.c_str());
    if (!filament_text_.empty()) widgets.get(Kept::filament_box)->label(filament_text_.c_str());
    if (!time_map_text_.empty()) widgets.get(Kept::time_map_box)->label(time_map_text_.c_str());
    update_status_texts();
    update_layer_readout();
    // The table gave the Slice button the caption it had at start-up: it shows again what it does now
    // (a running slice, save or load keeps its Stop).
    if (driver_running_ || exporting_gcode || loading_model_files_) {
        widgets.get(Kept::slice_button)->copy_label(tr_label("&Stop"));
    } else {
        show_slice_button_state();
    }
    relabel_profile_tabs(selected_tab_kind_text());
    show_profile_name_hints();
    // Texts longer than the English they replace are fitted into their room.
    for (Fl_Double_Window* window : windows_) {
        text_fitter().fit_window(window);
        if (window->shown()) window->redraw();
    }
}

bool MainUI::translate_tooltips_only() const {
    const Fl_Menu_Item* toggle = menu_item(kTooltipsOnlyItem);
    return toggle && toggle->value();
}

void MainUI::restore_language() {
    load_language(language_file, translate_tooltips_only());
}

void MainUI::choose_language_file() {
    FileChooserRequest request;
    request.mode = FileChooserMode::open_one;
    request.title = "Select the language file";
    request.filter = "Plyvander Language File (*.po)\t*.po";
    const std::vector<std::string> chosen = user_interface().choose_files(request);
    if (chosen.empty()) {
        main_window()->redraw();
        return;
    }
    // A file that gives no translation (refused, empty, unreadable) leaves English and the saved setting.
    if (load_language(chosen.front(), translate_tooltips_only())) {
        language_file = chosen.front();
        const char* credit = tr(kTranslationCreditKey);
        if (*credit && std::string_view(credit) != kTranslationCreditKey)
            show_message(format_translated("%s\nThank you!", credit));
    }
    main_window()->redraw();
}

void MainUI::reload_language_file() {
    load_language(language_file, translate_tooltips_only());
}

void MainUI::revert_to_english() {
    language_file.clear();
    load_language(language_file, translate_tooltips_only());
}

void MainUI::save_reference_language_file() {
    const std::string folder = settings_folder.empty() ? std::string(".") : settings_folder;
    const std::string path = translation_template_path(folder);
    if (!ui_texts.write_template(path)) return;
    // The whole path: the user has to find the file in the settings folder.
    show_message(format_translated(
        "Saved '%s'.  You can use standard\ngettext tools (like Poedit) to generate a .po file.",
        path.c_str()));
}
