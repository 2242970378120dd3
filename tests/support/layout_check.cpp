/*
 * Checks a window's layout and returns a list of problems. Checker walks the visible widget tree
 * from the window, judging each widget on its own: whether its body and outside label stay within
 * the parent, whether an inside label and the widget's own texts fit, and whether the text colours
 * contrast enough with what they stand on. While walking, it also records each widget's body and
 * label parts, each clipped to the area where it actually shows. After the walk it compares every
 * pair of those records from different widgets for overlap. Problems accumulate in one vector that
 * run hands back, and check_layout builds a fresh Checker for each call.
 */
#include "support/layout_check.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Dial.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Tree_Item.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/label_geometry.h"
#include "app/widget_colours.h"

namespace {

using Rect = PixelRect;
using Size = TextSize;
using Item = DrawnItem;

// Extra height a text may take beyond its area before text_must_fit reports it cut; width gets no
// such slack.
constexpr int kLineGap = kTextLineGap;

bool empty(const Rect& r) {
    return is_empty(r);
}

bool inside(const Rect& inner, const Rect& outer) {
    return lies_inside(inner, outer);
}

std::string text_of(const Rect& r) {
    char buffer[64];
    // Formats as "(x,y wxh)", for example "(10,20 30x40)".
    std::snprintf(buffer, sizeof buffer, "(%d,%d %dx%d)", r.x, r.y, r.w, r.h);
    return buffer;
}

// The toolkit's type queries are not const.
Fl_Group* group_of(const Fl_Widget* widget) {
    return const_cast<Fl_Widget*>(widget)->as_group();
}
bool is_window(const Fl_Widget* widget) {
    return const_cast<Fl_Widget*>(widget)->as_window() != nullptr;
}

Size measure(const char* text, Fl_Font font, Fl_Fontsize size, bool shortcut, bool symbols) {
    return measure_text(text, font, size, shortcut, symbols);
}

// ---- Contrast ----

// The colour a widget's own text (an input's value, a choice's item) stands on.
Fl_Color text_background(const Fl_Widget* widget) {
    // A widget that fills its box puts its text on its own colour; any other widget puts it on
    // whatever colour_behind finds behind it.
    return fills_box(widget) ? widget->color() : colour_behind(widget);
}

struct TextColours {
    Fl_Color text, background;
};

// The colours a label is drawn in and on, as the toolkit draws it.
TextColours label_colours(const Fl_Widget* widget, bool inside) {
    // Labels drawn outside the widget, or on a widget without a filled box, stand on the colour
    // behind the widget.
    if (!inside || !fills_box(widget)) return {widget->labelcolor(), colour_behind(widget)};
    const auto* button = dynamic_cast<const Fl_Button*>(widget);
    // Light buttons (check buttons among them) are left out of the pressed case and keep their
    // normal colours even when set.
    if (button && button->value() && !dynamic_cast<const Fl_Light_Button*>(widget)) {
        // A pressed button: its selection colour, and a label colour the toolkit makes contrast with it.
        const Fl_Color pressed = widget->selection_color();
        return {fl_contrast(widget->labelcolor(), pressed), pressed};
    }
    return {widget->labelcolor(), widget->color()};
}

std::string contrast_detail(const char* what, const TextColours& colours, double ratio) {
    char buffer[160];
    // Fl::get_color turns each toolkit colour into its 0xRRGGBB00 value, so the message shows real
    // colours instead of map indexes.
    std::snprintf(buffer, sizeof buffer, "%s colour 0x%08x on 0x%08x: ratio %.2f", what,
                  Fl::get_color(colours.text), Fl::get_color(colours.background), ratio);
    return buffer;
}

const char* kind_of(const Fl_Widget* widget) {
    // Order matters because later types derive from earlier ones. Windows are groups, so they come
    // first; tabs, scrolls and packs come before plain groups; light buttons before buttons;
    // scrollbars before sliders. A value slider matches the slider test.
    if (is_window(widget)) return "window";
    if (dynamic_cast<const Fl_Tabs*>(widget)) return "tabs";
    if (dynamic_cast<const Fl_Scroll*>(widget)) return "scroll";
    if (dynamic_cast<const Fl_Pack*>(widget)) return "pack";
    if (group_of(widget)) return "group";
    if (dynamic_cast<const Fl_Light_Button*>(widget)) return "check";
    if (dynamic_cast<const Fl_Button*>(widget)) return "button";
    if (dynamic_cast<const Fl_Choice*>(widget)) return "choice";
    if (dynamic_cast<const Fl_Menu_Bar*>(widget)) return "menu bar";
    if (dynamic_cast<const Fl_Value_Input*>(widget)) return "value input";
    if (dynamic_cast<const Fl_Input_*>(widget)) return "input";
    if (dynamic_cast<const Fl_Scrollbar*>(widget)) return "scrollbar";
    if (dynamic_cast<const Fl_Slider*>(widget)) return "slider";
    if (dynamic_cast<const Fl_Dial*>(widget)) return "dial";
    if (dynamic_cast<const Fl_Counter*>(widget)) return "counter";
    if (dynamic_cast<const Fl_Box*>(widget)) return "box";
    return "widget";
}

// Used once per window by check_layout; run moves its problem list out.
class Checker {
  public:
    explicit Checker(Fl_Window* window) : window_(window) {}

    std::vector<LayoutProblem> run() {
        // The window's own rectangle is in window coordinates, so the walk starts at origin 0,0.
        // Overlaps are only checked after every item has been collected.
        collect(window_, {0, 0, window_->w(), window_->h()});
        check_overlaps();
        return std::move(problems_);
    }

  private:
    void add(LayoutProblem::Kind kind, const Fl_Widget* widget, const Fl_Widget* other, std::string detail) {
        // A problem with no second widget carries an empty second name.
        problems_.push_back({kind, layout_name(widget), other ? layout_name(other) : "", std::move(detail)});
    }

    // `clip`: where the group's children show; what a scroll has scrolled out of view lies on nothing.
    void collect(Fl_Group* group, const Rect& clip) {
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            // A hidden child is skipped together with everything inside it.
            if (!child->visible()) continue;
            const Rect shows = child_clip(group, child, clip);
            visit(child, group, shows);
            // A subwindow is still visited as one widget, but its children are not walked here.
            if (is_window(child)) continue;  // a subwindow draws itself
            if (Fl_Group* inner = group_of(child)) collect(inner, shows);
        }
    }

    void add_item(const Fl_Widget* widget, const Rect& rect, bool label, const Rect& clip) {
        const Rect shown = intersection(rect, clip);
        // Parts clipped away entirely are dropped, so a widget scrolled out of view can never
        // overlap anything.
        if (!empty(shown)) items_.push_back({widget, shown, label});
    }

    void visit(Fl_Widget* widget, Fl_Group* parent, const Rect& clip) {
        // The window's children use window coordinates, so the window's own rectangle is taken at
        // 0,0 rather than at its position on screen.
        const Rect parent_rect = parent == window_ ? Rect{0, 0, window_->w(), window_->h()} : rect_of(parent);
        const Rect body = rect_of(widget);
        // Children of a scroll may lie beyond it on purpose, so they are spared the outside checks
        // below.
        const bool scrolled = dynamic_cast<Fl_Scroll*>(parent) != nullptr;
        if (has_body(widget)) {
            add_item(widget, body, false, clip);
            if (!inside(body, parent_rect) && !scrolled)
                add(LayoutProblem::Kind::outside, widget, parent,
                    text_of(body) + " not in " + text_of(parent_rect));
        }
        const LabelPlace label = label_place(widget);
        // Labels made only of symbols are not judged for contrast, but their rectangles still
        // count for overlap and fit.
        if (!empty(label.drawn) && !only_symbol(widget->label()))
            contrast_must_read(widget, "label", label_colours(widget, label.inside), widget->labelfont(),
                               widget->labelsize());
        if (!empty(label.drawn)) {
            for (const Rect& part : label.parts) add_item(widget, part, true, clip);
            // Inside labels are judged on fitting the widget; outside labels on staying within the
            // parent.
            if (label.inside) {
                if (!label_fits(label))
                    add(LayoutProblem::Kind::text_cut, widget, nullptr,
                        "label " + text_of(label.drawn) + " in " + text_of(label.fit));
            } else if (!inside(label.drawn, parent_rect) && !scrolled) {
                add(LayoutProblem::Kind::outside, widget, parent,
                    "label " + text_of(label.drawn) + " not in " + text_of(parent_rect));
            }
        }
        // Runs for every visited widget, whether or not it has a body or a label.
        check_texts(widget);
    }

    // Judges an active widget's text in `font` at `size` (inactive widgets are greyed on purpose). Large
    // text, 24 pixels or bold from 19, needs less.
    void contrast_must_read(const Fl_Widget* widget, const char* what, const TextColours& colours,
                            Fl_Font font, Fl_Fontsize size) {
        if (!widget->active_r()) return;
        // For example, 20-pixel bold text counts as large and is held to kLeastLargeTextContrast,
        // while 20-pixel regular text is held to kLeastTextContrast.
        const bool large = size >= 24 || ((font & FL_BOLD) && size >= 19);
        const double ratio = contrast_ratio(colours.text, colours.background);
        if (ratio >= (large ? kLeastLargeTextContrast : kLeastTextContrast)) return;
        add(LayoutProblem::Kind::contrast, widget, nullptr, contrast_detail(what, colours, ratio));
    }

    // Every shown row of a tree fits its width, left of the vertical scrollbar when that shows.
    void check_tree(Fl_Tree* tree) {
        // The right limit is the tree's right edge minus its box's left inset.
        int right = tree->x() + tree->w() - Fl::box_dx(tree->box());
        if (tree->is_vscroll_visible())
            right -= tree->scrollbar_size() ? tree->scrollbar_size() : Fl::scrollbar_size();
        for (Fl_Tree_Item* item = tree->first(); item; item = tree->next(item)) {
            if (!item->visible_r() || !item->label() || (item == tree->root() && !tree->showroot())) continue;
            // A row with a label but zero label width has not been laid out as drawn, so it is not
            // judged.
            if (item->label_w() <= 0) continue;  // not drawn
            // The row's text stands right of its icon, past the icon's and the label's margins.
            int text_x = item->label_x() + tree->labelmarginleft();
            if (const Fl_Image* icon = item->usericon()) text_x += icon->w() + tree->usericonmarginleft();
            const Size size = measure(item->label(), item->labelfont(), item->labelsize(), false, false);
            // For example, a label whose text starts at x 40 and is 120 wide, with the limit at x
            // 150, ends at 160 and is reported.
            if (text_x + size.w <= right) continue;
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, " (%d wide from x %d) ends past x %d", size.w, text_x,
                          right);
            add(LayoutProblem::Kind::text_cut, tree, nullptr,
                std::string("tree row '") + item->label() + "'" + buffer);
        }
    }

    void text_must_fit(const Fl_Widget* widget, const char* what, const Size& size, const Rect& area) {
        // With a line gap of g, a text 14 high still fits an area 14-g high, but a text one pixel
        // wider than the area never does.
        if (size.w <= area.w && size.h <= area.h + kLineGap) return;
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, " (%dx%d) in %dx%d", size.w, size.h, area.w, area.h);
        add(LayoutProblem::Kind::text_cut, widget, nullptr, std::string(what) + buffer);
    }

    // A text drawn in the font and size given must fit w x h.
    void text_fits(const Fl_Widget* widget, const char* what, const std::string& text, Fl_Font font,
                   Fl_Fontsize size, int w, int h) {
        const Size measured = measure(text.c_str(), font, size, false, false);
        // The area's position is irrelevant because only its size is compared.
        text_must_fit(widget, (std::string(what) + " '" + text + "'").c_str(), measured, {0, 0, w, h});
    }

    static std::string formatted(Fl_Valuator* valuator) {
        char text[128];
        // format writes the text the valuator shows into the buffer.
        valuator->format(text);
        return text;
    }

    void check_texts(Fl_Widget* widget) {
        const Fl_Boxtype box = widget->box();
        // Inputs draw their text 3 pixels in from each side of their box's inside.
        const int text_w = widget->w() - Fl::box_dw(box) - 6, text_h = widget->h() - Fl::box_dh(box);
        if (auto* tabs = dynamic_cast<Fl_Tabs*>(widget)) {
            check_tabs(tabs);
        } else if (auto* tree = dynamic_cast<Fl_Tree*>(widget)) {
            check_tree(tree);
        } else if (auto* bar = dynamic_cast<Fl_Menu_Bar*>(widget)) {
            contrast_must_read(widget, "menu title", {bar->textcolor(), text_background(bar)},
                               bar->textfont(), bar->textsize());
            check_menu_bar(bar);
        } else if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
            const Fl_Menu_Item* shown = choice->mvalue();
            // A shown item with its own non-zero label colour is judged in that colour; otherwise
            // the choice's text colour is used.
            const Fl_Color item_colour =
                shown && shown->labelcolor() ? shown->labelcolor() : choice->textcolor();
            contrast_must_read(widget, "item", {item_colour, text_background(choice)}, choice->textfont(),
                               choice->textsize());
            check_choice(choice);
        } else if (auto* value_input = dynamic_cast<Fl_Value_Input*>(widget)) {
            const Fl_Input& input = value_input->input;
            contrast_must_read(widget, "value", {input.textcolor(), text_background(value_input)},
                               input.textfont(), input.textsize());
            text_fits(widget, "value", input.value(), input.textfont(), input.textsize(), text_w, text_h);
        } else if (auto* input = dynamic_cast<Fl_Input_*>(widget)) {
            contrast_must_read(widget, "text", {input->textcolor(), text_background(input)},
                               input->textfont(), input->textsize());
            // A multi-line field shows every line at the text's line height; one that wraps its words
            // and a password field are not judged.
            if (input->input_type() == FL_SECRET_INPUT) return;
            if (input->input_type() == FL_MULTILINE_INPUT && (input->type() & FL_INPUT_WRAP)) return;
            text_fits(widget, "text", input->value(), input->textfont(), input->textsize(), text_w, text_h);
        } else if (auto* output = dynamic_cast<Fl_Value_Output*>(widget)) {
            contrast_must_read(widget, "value", {output->textcolor(), text_background(output)},
                               output->textfont(), output->textsize());
            text_fits(widget, "value", formatted(output), output->textfont(), output->textsize(), text_w,
                      text_h);
        } else if (auto* slider = dynamic_cast<Fl_Value_Slider*>(widget)) {
            // The value stands in a box of its own: 35 pixels wide left of a horizontal slider, 25 high
            // above a vertical one.
            const bool horizontal = slider->type() == FL_HOR_SLIDER || slider->type() == FL_HOR_NICE_SLIDER ||
                                    slider->type() == FL_HOR_FILL_SLIDER;
            // For a horizontal slider 20 pixels high, the value must fit 35x20 less the box's
            // borders.
            const int w = horizontal ? 35 : widget->w(), h = horizontal ? widget->h() : 25;
            text_fits(widget, "value", formatted(slider), slider->textfont(), slider->textsize(),
                      w - Fl::box_dw(box), h - Fl::box_dh(box));
        } else if (auto* counter = dynamic_cast<Fl_Counter*>(widget)) {
            // The value stands between the arrow buttons: two of a fifth of the width each, or four of
            // 15 %.
            const bool simple = counter->type() == FL_SIMPLE_COUNTER;
            // A simple counter 100 wide loses 2*20 = 40 to its arrows, a normal one 4*15 = 60. The
            // integer division rounds each arrow down: a width of 99 gives 19 per arrow in a
            // simple counter.
            const int arrows = simple ? 2 * (widget->w() * 20 / 100) : 4 * (widget->w() * 15 / 100);
            text_fits(widget, "value", formatted(counter), counter->textfont(), counter->textsize(),
                      widget->w() - arrows - Fl::box_dw(box), text_h);
        }
    }

    void check_choice(Fl_Choice* choice) {
        const Rect area = choice_text_area(choice);
        for (const ChoiceItemText& item : choice_item_texts(choice)) {
            // Every item of the menu is measured, not only the shown one, with shortcut and symbol
            // handling on.
            const Size text = measure(item.text, item.font, item.size, true, true);
            text_must_fit(choice, ("item '" + std::string(item.text) + "'").c_str(), text, area);
        }
    }

    void check_tabs(Fl_Tabs* tabs) {
        // When the tabs need more than the row, the toolkit squeezes them and cuts their labels.
        for (int i = 0; i < tabs->children(); ++i) {
            const Fl_Widget* tab = tabs->child(i);
            const Size size = measure(tab->label(), tab->labelfont(), tab->labelsize(), true, true);
            // The strip is the room above the tab's page.
            const int room = tab->y() - tabs->y();
            // The area is given the label's own width, so only the height can fail here; width is
            // judged for all tabs together below.
            if (size.h > room) text_must_fit(tab, "tab label", size, {0, 0, size.w, room});
        }
        // The width is judged for the row as a whole, since tabs that need more than the row get
        // squeezed and cut together.
        if (const int needed = tabs_needed_width(tabs); needed > tabs->w()) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "tab labels need %d pixels, the tabs are %d wide", needed,
                          tabs->w());
            add(LayoutProblem::Kind::text_cut, tabs, nullptr, buffer);
        }
    }

    void check_menu_bar(Fl_Menu_Bar* bar) {
        if (const int needed = menu_bar_needed_width(bar); needed > bar->w()) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "menu titles need %d pixels, the bar is %d wide", needed,
                          bar->w());
            add(LayoutProblem::Kind::text_cut, bar, nullptr, buffer);
        }
    }

    void check_overlaps() {
        for (size_t i = 0; i < items_.size(); ++i) {
            // Each unordered pair is compared once, so every n² check reports a given pair at most
            // one time.
            for (size_t j = i + 1; j < items_.size(); ++j) {
                const Item& a = items_[i];
                const Item& b = items_[j];
                // A widget's label against its own body, or one label part against another, is not
                // an overlap.
                if (a.widget == b.widget) continue;
                if (overlapping(a, b)) report(a, b);
            }
        }
    }

    static bool overlapping(const Item& a, const Item& b) { return items_overlap(a, b); }

    void report(const Item& a, const Item& b) {
        const Rect common = intersection(a.rect, b.rect);
        add(LayoutProblem::Kind::overlap, a.widget, b.widget,
            std::string(a.label ? "label " : "") + text_of(a.rect) + " and " + (b.label ? "label " : "") +
                text_of(b.rect) + " share " + text_of(common));
    }

    Fl_Window* window_;
    std::vector<Item> items_;
    std::vector<LayoutProblem> problems_;
};

}  // namespace

std::string layout_name(const Fl_Widget* widget) {
    std::string name;
    if (const char* label = widget->label(); label && *label) {
        // Newlines in a label are written as the two characters backslash and n, so a name stays
        // on one line.
        for (const char* c = label; *c; ++c) name += *c == '\n' ? std::string("\\n") : std::string(1, *c);
        return name;
    }
    char buffer[64];
    // Widgets without a label are named by kind and position, for example "button at 10,20".
    std::snprintf(buffer, sizeof buffer, "%s at %d,%d", kind_of(widget), widget->x(), widget->y());
    return buffer;
}

LayoutRect label_rect(const Fl_Widget* widget) {
    // Only the drawn rectangle is returned; the fit area and the parts of the label are dropped.
    return label_place(widget).drawn;
}

double contrast_ratio(unsigned int colour_a, unsigned int colour_b) {
    const double a = relative_luminance(colour_a, toolkit_colour_map);
    const double b = relative_luminance(colour_b, toolkit_colour_map);
    // This is the WCAG contrast ratio: white on black gives (1+0.05)/(0+0.05) = 21. Taking the
    // larger luminance first makes the order of the two colours irrelevant.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

const char* kind_name(LayoutProblem::Kind kind) {
    switch (kind) {
        case LayoutProblem::Kind::overlap:
            return "overlap";
        case LayoutProblem::Kind::outside:
            return "outside";
        case LayoutProblem::Kind::text_cut:
            return "text cut";
        case LayoutProblem::Kind::contrast:
            return "contrast";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

std::vector<LayoutProblem> check_layout(Fl_Window* window) {
    // A fresh Checker per call means no items or problems carry over from one window to the next.
    return Checker(window).run();
}
