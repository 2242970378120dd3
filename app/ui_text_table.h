// The interface text table: every English text that the windows show as a widget label, a tooltip or a
// menu item, with the widgets and menu items that show it, so that a language can be put on the
// interface, English put back, and the translation template written.
//
// Start-up fills the table once: first the texts that no widget shows yet (shown later through the
// translation lookup), then the texts found by walking the widget trees of the windows. A text shown by
// several widgets keeps every one of them, so a translation reaches them all; the template still lists
// each text once. Widgets and menus must outlive the table (the windows live until the program ends).
//
// Menu item texts are changed through their menu (`Fl_Menu_::replace`), which copies the text when the
// menu owns its item texts; otherwise the item points at text the table keeps (the English key, or a copy
// of the translation), never into the catalogue, so no item is left pointing at freed text when the
// catalogue changes. Labels and tooltips are copied into their widgets. Main thread only.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "translation/translation_template.h"

class Fl_Menu_;
class Fl_Widget;

// One widget or menu item that shows a text, or a text that nothing shows yet.
struct UiTextTarget {
    UiTextKind kind = UiTextKind::menu_item;
    Fl_Widget* widget = nullptr;  // kind widget: the widget whose label shows the text (null: none yet)
    Fl_Menu_* menu = nullptr;     // kind menu_item: the menu whose item `item` shows it (null: none yet)
    int item = -1;                // index in the menu's item array
    std::string tooltip;          // kind widget: its English tooltip, empty when it has none

    bool operator==(const UiTextTarget&) const = default;
};

// Everything that shows one English text.
struct UiTextEntry {
    std::vector<UiTextTarget> targets;  // in registration order; each widget or menu item once
    std::string shown;                  // the translation the entry's menu items show (when not English)
};

class UiTextTable {
  public:
    using Entries = std::map<std::string, UiTextEntry, std::less<>>;

    // Forgets every registered text (start-up fills the table again from scratch). English goes back on
    // every target first, so that a new walk registers English texts; the texts that menu items may still
    // point at are kept alive (they are not freed while the table lives).
    void clear();

    // Registers `text` as shown by `target`; a target already registered for the text is replaced.
    // Returns 1 (one registration).
    int register_text(std::string_view text, const UiTextTarget& target);

    // Registers the texts of the widget tree under `widget`: group children first, then the widget's
    // label (with its tooltip); menus in `translatable_menus` (and the main menu bar, marked by its label
    // "menuMain") register their items of two bytes or more. A widget with an empty label or an empty
    // (not null) tooltip registers nothing of its own. Returns the number of registrations made.
    // Groups in `rebuilt_groups` are not entered: the program deletes and remakes their children (and
    // labels them through the translation lookup), so no target may point at them.
    int collect(Fl_Widget& widget, const std::set<Fl_Menu_*>& translatable_menus,
                const std::set<const Fl_Widget*>& rebuilt_groups = {});

    // Puts the English text back on every registered widget label, tooltip and menu item.
    void show_english();
    // Puts the translation (`tr`) of each text on every target; with `tooltips_only`, labels and menu items
    // keep their English text and only tooltips change.
    void show_translation(bool tooltips_only);

    // Loads the catalogue at `path` (empty: none, so English) and shows it: English goes back on every
    // target first, then the loaded translations (tooltips only, when asked). `warned`, when given, tells
    // whether the format check dropped translations. Returns true when at least one translation was taken.
    // A refused file is reported by the catalogue reader and leaves English. The labels the program
    // writes while it runs (`tr_label`) are translated from then on unless `tooltips_only`.
    bool load_po_catalogue(bool tooltips_only, const std::string& path, bool* warned = nullptr);

    // The texts for the translation template, in key order: each target's kind and tooltip, widgets
    // first, so that a text is described as a widget's when a widget shows it.
    std::vector<TemplateText> template_texts() const;
    // Writes the translation template to `path`. Reports a file that cannot be written through the user
    // interface and returns false.
    bool write_template(const std::string& path) const;

    const Entries& entries() const { return entries_; }
    const UiTextEntry* find(std::string_view text) const;
    // The English text registered for item `item` of `menu` (which may show a translation), or null when
    // the table does not hold that item. Code that acts on the chosen item's text reads it here, so a
    // translation never changes what the choice means.
    const char* english_item_text(const Fl_Menu_& menu, int item) const;

  private:
    Entries entries_;
    std::vector<Entries::node_type> retired_;  // cleared entries whose texts menu items may still show
};
