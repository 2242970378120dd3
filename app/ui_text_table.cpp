/*
 * Keeps, for each English text, every place that shows it: widget labels with their tooltips, and
 * items of menus. `collect` walks a widget tree and registers those places through
 * `register_text`. `show_english` and `show_translation` then relabel every registered place from
 * the same entries. `load_po_catalogue` drives them in a fixed order: English first, then the
 * catalogue load, then the translation. Menu items are given pointers into the table's own key
 * strings, so `clear` keeps the removed nodes alive in `retired_` rather than freeing them.
 */
#include "app/ui_text_table.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Menu_Item.H>

#include <algorithm>
#include <cstring>

#include "translation/po_catalogue.h"
#include "translation/translation_catalogue.h"

namespace {

// The main menu bar carries this label (never shown); its items are texts, its label is not.
constexpr const char* kMainMenuMarker = "menuMain";

// Two targets are the same place when they have the same kind and the same widget, or the same
// menu and item index. Two targets with no widget match only when their tooltips are equal.
bool same_place(const UiTextTarget& a, const UiTextTarget& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == UiTextKind::widget)
        return a.widget ? a.widget == b.widget : !b.widget && a.tooltip == b.tooltip;
    return a.menu ? a.menu == b.menu && a.item == b.item : !b.menu;
}

// Whether item `index` of `menu` still exists and shows `english` or `shown` (a menu whose items were
// rebuilt since registration is left alone).
bool item_shows(const Fl_Menu_& menu, int index, std::string_view english, std::string_view shown) {
    // Guards against an index past the end of a menu that has shrunk since it was registered.
    if (index < 0 || index >= menu.size()) return false;
    const char* text = menu.menu()[index].label();
    return text && (english == text || (!shown.empty() && shown == text));
}

int register_menu_items(UiTextTable& table, Fl_Menu_& menu) {
    int count = 0;
    const Fl_Menu_Item* items = menu.menu();
    if (!items) return 0;
    const int size = menu.size();
    for (int i = 0; i < size; ++i) {
        const char* text = items[i].label();
        // Labels shorter than two characters are skipped, so they never enter the table.
        if (!text || std::strlen(text) < 2) continue;
        UiTextTarget target;
        target.kind = UiTextKind::menu_item;
        target.menu = &menu;
        target.item = i;
        count += table.register_text(text, target);
    }
    return count;
}

}  // namespace

void UiTextTable::clear() {
    show_english();
    // Menus that borrow their item texts point at the keys; the nodes keep them where they are.
    while (!entries_.empty()) retired_.push_back(entries_.extract(entries_.begin()));
}

// Always counts 1, even for a text and place already known. Registering the same place again
// overwrites the stored target, which refreshes its tooltip, instead of adding a second one.
int UiTextTable::register_text(std::string_view text, const UiTextTarget& target) {
    auto found = entries_.find(text);
    if (found == entries_.end()) found = entries_.emplace(std::string(text), UiTextEntry{}).first;
    std::vector<UiTextTarget>& targets = found->second.targets;
    const auto same = std::find_if(targets.begin(), targets.end(),
                                   [&](const UiTextTarget& known) { return same_place(known, target); });
    if (same != targets.end()) {
        *same = target;
    } else {
        targets.push_back(target);
    }
    return 1;
}

int UiTextTable::collect(Fl_Widget& widget, const std::set<Fl_Menu_*>& translatable_menus,
                         const std::set<const Fl_Widget*>& rebuilt_groups) {
    int count = 0;
    // A rebuilt group is skipped together with all its children.
    if (rebuilt_groups.contains(&widget)) return 0;
    if (Fl_Group* group = widget.as_group()) {
        for (int i = 0; i < group->children(); ++i)
            count += collect(*group->child(i), translatable_menus, rebuilt_groups);
    }
    const char* label = widget.label();
    if (!label) return count;
    const char* tooltip = widget.tooltip();
    auto* menu = dynamic_cast<Fl_Menu_*>(&widget);
    // The main menu bar keeps its marker label (its tooltip is cleared after every language load).
    if (menu && std::strcmp(label, kMainMenuMarker) == 0) return count + register_menu_items(*this, *menu);
    // A widget with an empty label, or with a tooltip that is present but empty, adds nothing
    // itself, though its children still count.
    if (!*label || (tooltip && !*tooltip)) return count;
    // A translatable menu registers both its items and its own label.
    if (menu && translatable_menus.contains(menu)) count += register_menu_items(*this, *menu);
    UiTextTarget target;
    target.kind = UiTextKind::widget;
    target.widget = &widget;
    if (tooltip) target.tooltip = tooltip;
    return count + register_text(label, target);
}

void UiTextTable::show_english() {
    for (auto& [english, entry] : entries_) {
        for (const UiTextTarget& target : entry.targets) {
            if (target.widget) {
                // Widgets copy the text, so they hold nothing that points into the table.
                target.widget->copy_label(english.c_str());
                if (!target.tooltip.empty()) target.widget->copy_tooltip(target.tooltip.c_str());
            } else if (target.menu && item_shows(*target.menu, target.item, english, entry.shown)) {
                // The menu borrows the key's characters rather than copying them. That borrowing
                // is why `clear` retires nodes instead of freeing them.
                target.menu->replace(target.item, english.c_str());
            }
        }
        // Clearing `shown` after the restore means that a second call leaves menu items that show
        // a translation untouched.
        entry.shown.clear();
    }
}

void UiTextTable::show_translation(bool tooltips_only) {
    // Every menu item points at its English key before the entry's copy of a translation changes.
    show_english();
    for (auto& [english, entry] : entries_) {
        const char* translated = tr(english.c_str());
        // A returned pointer other than the key itself counts as a translation. With
        // `tooltips_only`, labels and menu items keep their English text and only tooltips are
        // translated.
        const bool relabel_items = !tooltips_only && translated != english.c_str();
        if (relabel_items) entry.shown = translated;
        for (const UiTextTarget& target : entry.targets) {
            if (target.widget) {
                if (!tooltips_only) target.widget->copy_label(translated);
                if (!target.tooltip.empty()) target.widget->copy_tooltip(tr(target.tooltip.c_str()));
            } else if (target.menu && relabel_items && item_shows(*target.menu, target.item, english, {})) {
                target.menu->replace(target.item, entry.shown.c_str());
            }
        }
    }
}

bool UiTextTable::load_po_catalogue(bool tooltips_only, const std::string& path, bool* warned) {
    if (warned) *warned = false;
    // The labels the program writes while it runs follow the mode too.
    set_labels_translated(!tooltips_only);
    // English first: nothing may keep showing a translation of the catalogue that is about to go.
    show_english();
    const CatalogueLoad load = load_translation_file(path);
    if (warned) *warned = load.formats_dropped;
    // When the catalogue is not taken, everything stays in English.
    if (load.taken) show_translation(tooltips_only);
    return load.taken;
}

std::vector<TemplateText> UiTextTable::template_texts() const {
    std::vector<TemplateText> texts;
    for (const auto& [english, entry] : entries_) {
        const size_t first = texts.size();
        for (const UiTextTarget& target : entry.targets)
            texts.push_back({english, target.kind, target.tooltip});
        // Within each entry, widget texts come before menu-item texts, and each group keeps its
        // registration order.
        std::stable_partition(texts.begin() + static_cast<std::ptrdiff_t>(first), texts.end(),
                              [](const TemplateText& text) { return text.kind == UiTextKind::widget; });
    }
    return texts;
}

bool UiTextTable::write_template(const std::string& path) const {
    return write_translation_template(path, template_texts());
}

const UiTextEntry* UiTextTable::find(std::string_view text) const {
    const auto found = entries_.find(text);
    return found == entries_.end() ? nullptr : &found->second;
}

// Searches linearly through every entry and returns the first key registered for this menu and
// item. Returns null when the item was never registered.
const char* UiTextTable::english_item_text(const Fl_Menu_& menu, int item) const {
    for (const auto& [english, entry] : entries_) {
        for (const UiTextTarget& target : entry.targets) {
            if (target.menu == &menu && target.item == item) return english.c_str();
        }
    }
    return nullptr;
}
