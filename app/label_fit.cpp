#include "app/label_fit.h"

#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Window.H>

#include <FL/fl_utf8.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/label_geometry.h"
#include "app/toolkit_user_interface.h"

namespace {

// The places a widget lies in: the pages of rows of tabs, of which only one shows at a time, and the
// places of packs, which line up their children when they draw (until then they may all stand at one
// place). Widgets in different places of one row or pack never lie on each other.
using Pages = std::vector<std::pair<const Fl_Widget*, const Fl_Widget*>>;  // the tabs or pack, the child

bool show_together(const Pages& a, const Pages& b) {
    for (const auto& [tabs, page] : a) {
        for (const auto& [other_tabs, other_page] : b) {
            if (tabs == other_tabs && page != other_page) return false;
        }
    }
    return true;
}

// What a window draws: every shown widget's body and label, with the pages it lies on.
class WindowItems {
  public:
    explicit WindowItems(Fl_Window* window) : window_(window) {
        collect(window, {}, {0, 0, window->w(), window->h()});
    }

    // The widgets in the order they were found (parents before their children).
    const std::vector<Fl_Widget*>& widgets() const { return widgets_; }

    // Whether the label of `widget`, as it is drawn now, fits: an inside label its box, any other label
    // its parent (unless the parent scrolls), and neither lies on anything else drawn with it; with
    // `bodies_only` the other labels do not count.
    bool label_fits_now(Fl_Widget* widget, bool bodies_only) const {
        const LabelPlace place = label_place(widget);
        if (is_empty(place.drawn) || only_symbol(widget->label())) return true;
        if (place.inside && !label_fits(place)) return false;
        const Fl_Group* parent = widget->parent();
        if (!place.inside && parent && !dynamic_cast<const Fl_Scroll*>(parent)) {
            const PixelRect room =
                parent == window_ ? PixelRect{0, 0, window_->w(), window_->h()} : rect_of(parent);
            if (!lies_inside(place.drawn, room)) return false;
        }
        const Pages& pages = pages_of(widget);
        const PixelRect shows = clip_of(widget);
        for (const PixelRect& part : place.parts) {
            const DrawnItem label{widget, intersection(part, shows), true};
            if (is_empty(label.rect)) continue;
            for (const Entry& entry : entries_) {
                if (bodies_only && entry.item.label) continue;
                if (entry.item.widget == widget || !show_together(pages, entry.pages)) continue;
                if (items_overlap(label, entry.item)) return false;
            }
        }
        return true;
    }

    // The widget's label was drawn at another size: its label items follow.
    void label_changed(Fl_Widget* widget) {
        const Pages pages = pages_of(widget);
        std::erase_if(entries_, [&](const Entry& e) { return e.item.widget == widget && e.item.label; });
        add_label(widget, pages);
    }

  private:
    struct Entry {
        DrawnItem item;
        Pages pages;
    };

    // `clip`: where the group's children may show (see `child_clip`).
    void collect(Fl_Group* group, const Pages& pages, const PixelRect& clip) {
        const bool tabs = dynamic_cast<Fl_Tabs*>(group) != nullptr;
        const bool places = tabs || dynamic_cast<Fl_Pack*>(group) != nullptr;
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            // Every page of a row of tabs counts, shown or not; other hidden widgets do not.
            if (!child->visible() && !tabs) continue;
            Pages child_pages = pages;
            if (places) child_pages.emplace_back(group, child);
            const PixelRect shows = child_clip(group, child, clip);
            widgets_.push_back(child);
            pages_[child] = child_pages;
            clips_[child] = shows;
            if (has_body(child)) add_item({child, rect_of(child), false}, child_pages);
            add_label(child, child_pages);
            if (child->as_window()) continue;  // a subwindow draws itself
            if (Fl_Group* inner = child->as_group()) collect(inner, child_pages, shows);
        }
    }

    // Only what shows of a thing lies on anything: a part scrolled out of a scroll's view lies on nothing.
    void add_item(DrawnItem item, const Pages& pages) {
        item.rect = intersection(item.rect, clip_of(item.widget));
        if (!is_empty(item.rect)) entries_.push_back({item, pages});
    }

    void add_label(Fl_Widget* widget, const Pages& pages) {
        const LabelPlace place = label_place(widget);
        if (is_empty(place.drawn)) return;
        for (const PixelRect& part : place.parts) add_item({widget, part, true}, pages);
    }

    PixelRect clip_of(const Fl_Widget* widget) const {
        const auto found = clips_.find(widget);
        return found == clips_.end() ? PixelRect{0, 0, window_->w(), window_->h()} : found->second;
    }

    const Pages& pages_of(Fl_Widget* widget) const {
        static const Pages none;
        const auto found = pages_.find(widget);
        return found == pages_.end() ? none : found->second;
    }

    Fl_Window* window_;
    std::vector<Fl_Widget*> widgets_;
    std::map<const Fl_Widget*, Pages> pages_;
    std::map<const Fl_Widget*, PixelRect> clips_;  // where each widget shows
    std::vector<Entry> entries_;
};

// Steps the size down from `start` (through `set_size`) while `fits` does not hold, not below the smallest
// fitted size (nor below `start`).
template <class SetSize, class Fits>
void shrink_until(Fl_Fontsize start, SetSize set_size, Fits fits) {
    const Fl_Fontsize floor = std::min(start, kSmallestFittedSize);
    for (Fl_Fontsize size = start; size > floor && !fits(); --size) set_size(size - 1);
}

// The width of a tab's label as the row of tabs measures it.
int tab_label_width(const Fl_Widget* tab) {
    return measure_text(tab->label(), tab->labelfont(), tab->labelsize(), true, true).w;
}

// What a row of tabs needs besides the widths of its labels (its frame, each tab's margins).
int tabs_needed_width_of_nothing(const Fl_Tabs* tabs) {
    int labels = 0;
    for (int i = 0; i < tabs->children(); ++i) labels += tab_label_width(tabs->child(i));
    return tabs_needed_width(tabs) - labels;
}

// The room of each of `widths` within `total`: what needs no more than an even share gets what it needs,
// the others share what is left evenly.
std::vector<int> shared_room(const std::vector<int>& widths, int total) {
    std::vector<int> rooms(widths.size(), 0);
    std::vector<size_t> open(widths.size());
    for (size_t i = 0; i < open.size(); ++i) open[i] = i;
    for (bool settled = true; settled && !open.empty();) {
        settled = false;
        const int share = total / static_cast<int>(open.size());
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (widths[*it] > share) continue;
            rooms[*it] = widths[*it];
            total -= widths[*it];
            open.erase(it);
            settled = true;
            break;
        }
    }
    for (size_t i : open) rooms[i] = std::max(0, total / static_cast<int>(open.size()));
    return rooms;
}

// The longest beginning of `text` (whole characters, at least the first) that with an ellipsis after it
// measures no wider than `width` in the widget's label font: the beginning of a word says what it is, its
// end alone does not.
std::string cut_short(const Fl_Widget* widget, const std::string& text, int width) {
    constexpr const char* kEllipsis = "\u2026";
    // A symbol the label begins with ("@<") is kept whole: a part of its name draws nothing.
    size_t end = 0;
    if (text.size() > 1 && text[0] == '@' && text[1] != '@') {
        end = text.find(' ');
        if (end == std::string::npos) return text;
    }
    std::string best;
    while (end < text.size()) {
        end += static_cast<size_t>(std::max(1, fl_utf8len1(text[end])));
        std::string candidate = text.substr(0, std::min(end, text.size()));
        // No blank, line break or mnemonic mark right before the ellipsis.
        while (!candidate.empty() && std::strchr(" \n&", candidate.back())) candidate.pop_back();
        if (candidate.empty()) continue;
        candidate += kEllipsis;
        const int w = measure_text(candidate.c_str(), widget->labelfont(), widget->labelsize(), true, true).w;
        if (w > width && !best.empty()) break;
        best = std::move(candidate);
    }
    return best;
}

void fit_label(Fl_Widget* widget, WindowItems& items, bool bodies_only) {
    if (items.label_fits_now(widget, bodies_only)) return;
    shrink_until(
        widget->labelsize(), [&](Fl_Fontsize size) { widget->labelsize(size); },
        [&] { return items.label_fits_now(widget, bodies_only); });
    items.label_changed(widget);
    widget->redraw();
    if (widget->parent()) widget->parent()->redraw();
}

}  // namespace

void TextFitter::fit_items(Fl_Widget* widget) {
    if (auto* tabs = dynamic_cast<Fl_Tabs*>(widget)) {
        if (tabs->children() == 0) return;
        const Fl_Fontsize start = tabs->child(0)->labelsize();
        shrink_until(
            start,
            [&](Fl_Fontsize size) {
                for (int i = 0; i < tabs->children(); ++i) tabs->child(i)->labelsize(size);
            },
            [&] { return tabs_needed_width(tabs) <= tabs->w(); });
        if (tabs_needed_width(tabs) > tabs->w()) cut_tab_labels(tabs);
        return;
    }
    if (auto* bar = dynamic_cast<Fl_Menu_Bar*>(widget)) {
        shrink_until(
            bar->textsize(), [&](Fl_Fontsize size) { bar->textsize(size); },
            [&] { return menu_bar_needed_width(bar) <= bar->w(); });
        return;
    }
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
        shrink_until(
            choice->textsize(), [&](Fl_Fontsize size) { choice->textsize(size); },
            [&] { return widest_choice_item(choice) <= choice_text_area(choice).w; });
    }
}

void TextFitter::cut_tab_labels(Fl_Tabs* tabs) {
    std::vector<int> widths;
    for (int i = 0; i < tabs->children(); ++i) widths.push_back(tab_label_width(tabs->child(i)));
    const std::vector<int> rooms = shared_room(widths, tabs->w() - tabs_needed_width_of_nothing(tabs));
    for (int i = 0; i < tabs->children(); ++i) {
        Fl_Widget* tab = tabs->child(i);
        if (widths[size_t(i)] <= rooms[size_t(i)]) continue;
        CutLabel cut{tab->label(), cut_short(tab, tab->label(), rooms[size_t(i)])};
        tab->copy_label(cut.shown.c_str());
        cut_labels_[tab] = std::move(cut);
    }
    tabs->redraw();
}

void TextFitter::remember(Fl_Widget* root, const std::set<const Fl_Widget*>& skipped) {
    if (!root || skipped.contains(root)) return;
    OwnSizes sizes{root->labelsize(), 0};
    if (auto* menu = dynamic_cast<Fl_Menu_*>(root)) sizes.text = menu->textsize();
    own_sizes_[root] = sizes;
    if (Fl_Group* group = root->as_group()) {
        for (int i = 0; i < group->children(); ++i) remember(group->child(i), skipped);
    }
}

void TextFitter::restore(Fl_Widget* widget) {
    // A cut label gets its whole text back, unless it was labelled anew since.
    if (const auto cut = cut_labels_.find(widget); cut != cut_labels_.end()) {
        if (widget->label() && cut->second.shown == widget->label())
            widget->copy_label(cut->second.whole.c_str());
        cut_labels_.erase(cut);
    }
    const auto found = own_sizes_.find(widget);
    if (found == own_sizes_.end()) return;
    widget->labelsize(found->second.label);
    if (auto* menu = dynamic_cast<Fl_Menu_*>(widget); menu && found->second.text > 0)
        menu->textsize(found->second.text);
}

void TextFitter::restore_tree(Fl_Widget* root) {
    restore(root);
    if (Fl_Group* group = root->as_group()) {
        for (int i = 0; i < group->children(); ++i) restore_tree(group->child(i));
    }
}

void TextFitter::fit_window(Fl_Window* window) {
    if (!window || !toolkit_display_is_open()) return;
    restore_tree(window);
    WindowItems items(window);
    // First against the widgets alone, then against the labels as they now are: two long labels side by
    // side both shrink a little rather than the first one much.
    for (const bool bodies_only : {true, false}) {
        for (Fl_Widget* widget : items.widgets()) {
            if (bodies_only) fit_items(widget);
            fit_label(widget, items, bodies_only);
        }
    }
    window->redraw();
}

void TextFitter::fit_widget(Fl_Widget* widget) {
    if (!widget || !toolkit_display_is_open()) return;
    restore(widget);
    if (Fl_Window* window = widget->window()) {
        WindowItems items(window);
        fit_label(widget, items, false);
    }
    fit_items(widget);
}

std::string TextFitter::whole_label(const Fl_Widget* widget) const {
    const char* label = widget->label();
    const auto cut = cut_labels_.find(widget);
    if (cut != cut_labels_.end() && label && cut->second.shown == label) return cut->second.whole;
    return label ? label : "";
}

TextFitter& text_fitter() {
    static TextFitter fitter;
    return fitter;
}
