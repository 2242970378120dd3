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

#include "app/widget_colours.h"

namespace {

using Rect = LayoutRect;

// A measured text's height includes the gap below its last line, which holds no ink; a text may reach
// this far past its box.
constexpr int kLineGap = 2;

bool empty(const Rect& r) {
    return r.w <= 0 || r.h <= 0;
}

Rect intersection(const Rect& a, const Rect& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
    return {x, y, right - x, bottom - y};
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

Rect inset(const Rect& r, int d) {
    return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d};
}

std::string text_of(const Rect& r) {
    char buffer[64];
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

Rect rect_of(const Fl_Widget* widget) {
    return {widget->x(), widget->y(), widget->w(), widget->h()};
}

// The toolkit keeps whether a label draws its mnemonic in a protected flag; a member pointer reads it.
struct FlagReader : Fl_Widget {
    static bool shortcut_label(const Fl_Widget* widget) {
        unsigned int (Fl_Widget::*flags)() const = &FlagReader::flags;
        return ((widget->*flags)() & SHORTCUT_LABEL) != 0;
    }
};

struct Size {
    int w = 0, h = 0;
};

// The size of a text as the toolkit measures it for drawing: mnemonics as the widget draws them and
// symbols in labels; `wrap` > 0 wraps at that width.
Size measure(const char* text, Fl_Font font, Fl_Fontsize size, bool shortcut, bool symbols, int wrap = 0) {
    if (!text || !*text) return {};
    const char before = fl_draw_shortcut;
    fl_draw_shortcut = shortcut ? 1 : 0;
    fl_font(font, size);
    int w = wrap, h = 0;
    fl_measure(text, w, h, symbols ? 1 : 0);
    fl_draw_shortcut = before;
    return {w, h};
}

// A widget's label as drawn: its text and, above it, its image.
Size measure_label(const Fl_Widget* widget, bool shortcut, bool symbols, int wrap) {
    Size size = measure(widget->label(), widget->labelfont(), widget->labelsize(), shortcut, symbols, wrap);
    if (const Fl_Image* image = const_cast<Fl_Widget*>(widget)->image()) {
        size.w = std::max(size.w, image->w());
        size.h += image->h();
    }
    return size;
}

bool draws_label(const Fl_Widget* widget) {
    const char* label = widget->label();
    if (!label || !*label) return false;
    if (widget->labeltype() == FL_NO_LABEL) return false;
    if (is_window(widget)) return false;  // a title, or a subwindow that draws its own picture
    if (widget->parent() && dynamic_cast<const Fl_Tabs*>(widget->parent())) return false;  // a tab
    return true;
}

// A label that is one symbol and nothing else ("@-42<", "@+2menu").
bool only_symbol(const char* label) {
    if (!label || label[0] != '@' || label[1] == '@') return false;
    for (const char* c = label; *c; ++c)
        if (*c == ' ' || *c == '\n') return false;
    return true;
}

bool label_is_inside(const Fl_Widget* widget) {
    const Fl_Align align = widget->align();
    return (align & FL_ALIGN_INSIDE) || (align & 15) == 0;
}

// Widgets whose own drawing draws a label that is aligned inside them.
bool draws_inside_label(const Fl_Widget* widget) {
    return dynamic_cast<const Fl_Box*>(widget) || dynamic_cast<const Fl_Button*>(widget) ||
           dynamic_cast<const Fl_Progress*>(widget) ||
           (group_of(widget) && !dynamic_cast<const Fl_Scroll*>(widget) &&
            !dynamic_cast<const Fl_Tabs*>(widget));
}

// Where an inside label must fit: the box's inner area (past a check button's mark).
Rect inside_label_area(const Fl_Widget* widget) {
    const Fl_Boxtype box = widget->box();
    if (auto* light = dynamic_cast<const Fl_Light_Button*>(widget)) {
        const int bx = Fl::box_dx(box);
        const int mark = widget->labelsize();
        const int lx = light->down_box() ? bx + 2 + mark + 2 : bx + 2 + mark / 2 + 1 + 2;
        return {widget->x() + lx, widget->y(), widget->w() - lx - bx, widget->h()};
    }
    Rect area{widget->x() + Fl::box_dx(box), widget->y() + Fl::box_dy(box), widget->w() - Fl::box_dw(box),
              widget->h() - Fl::box_dh(box)};
    if (area.w > 11 && (widget->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) {
        area.x += 3;
        area.w -= 6;
    }
    return area;
}

// A text of `size` aligned in `area` as the toolkit aligns it (it may run over the area's edges).
Rect aligned(const Size& size, const Rect& area, Fl_Align align) {
    Rect r{area.x + (area.w - size.w) / 2, area.y + (area.h - size.h) / 2, size.w, size.h};
    if (align & FL_ALIGN_LEFT) r.x = area.x;
    if (align & FL_ALIGN_RIGHT) r.x = area.x + area.w - size.w;
    if (align & FL_ALIGN_TOP) r.y = area.y;
    if (align & FL_ALIGN_BOTTOM) r.y = area.y + area.h - size.h;
    return r;
}

struct LabelPlace {
    Rect drawn;  // where the label is drawn: its text and its image
    Rect fit;    // where it must fit (inside labels), else empty
    bool inside = false;
    std::vector<Rect> parts;  // the text and the image apart (a label without an image: `drawn`)
};

// The image stands above the text, both aligned alike within the label's rectangle.
void split_image(const Fl_Widget* widget, LabelPlace& place) {
    const Fl_Image* image = const_cast<Fl_Widget*>(widget)->image();
    if (!image || empty(place.drawn)) {
        place.parts = {place.drawn};
        return;
    }
    const Rect& d = place.drawn;
    const int text_h = d.h - image->h();
    const Fl_Align a = widget->align();
    auto x_of = [&](int w) {
        if (a & FL_ALIGN_LEFT) return d.x;
        if (a & FL_ALIGN_RIGHT) return d.x + d.w - w;
        return d.x + (d.w - w) / 2;
    };
    place.parts = {{x_of(image->w()), d.y, image->w(), image->h()}};
    const Size text = measure(widget->label(), widget->labelfont(), widget->labelsize(), false, true);
    if (text_h > 0) place.parts.push_back({x_of(text.w), d.y + image->h(), text.w, text_h});
}

LabelPlace label_place(const Fl_Widget* widget) {
    LabelPlace place;
    if (!draws_label(widget)) return place;
    const bool shortcut = FlagReader::shortcut_label(widget);
    const bool symbols = widget->labeltype() == FL_NORMAL_LABEL;
    const Fl_Align align = widget->align();
    const bool wrap = (align & FL_ALIGN_WRAP) != 0;
    if (label_is_inside(widget)) {
        if (!draws_inside_label(widget)) return place;
        place.inside = true;
        place.fit = inside_label_area(widget);
        if (only_symbol(widget->label()) && symbols) {
            // A symbol alone is drawn to fill its box.
            const int side = std::min(place.fit.w, place.fit.h);
            place.drawn = aligned({side, side}, place.fit, align);
            place.parts = {place.drawn};
            return place;
        }
        const Size size = measure_label(widget, shortcut, symbols, wrap ? place.fit.w : 0);
        place.drawn = aligned(size, place.fit, align);
        split_image(widget, place);
        return place;
    }
    // Outside: the parent draws it in the room between the widget and the parent's edge.
    const Fl_Group* parent = widget->parent();
    int wx = 0, wy = 0, pw = 0, ph = 0;
    if (parent) {
        pw = parent->w();
        ph = parent->h();
        if (!is_window(parent)) {
            wx = parent->x();
            wy = parent->y();
        }
    }
    const Rect w = rect_of(widget);
    Rect area = w;
    Fl_Align a = align;
    if ((a & 15) == FL_ALIGN_LEFT_TOP) {
        a = (a & ~15) | FL_ALIGN_TOP_RIGHT;
        area = {wx, w.y, w.x - wx - 3, w.h};
    } else if ((a & 15) == FL_ALIGN_LEFT_BOTTOM) {
        a = (a & ~15) | FL_ALIGN_BOTTOM_RIGHT;
        area = {wx, w.y, w.x - wx - 3, w.h};
    } else if ((a & 15) == FL_ALIGN_RIGHT_TOP) {
        a = (a & ~15) | FL_ALIGN_TOP_LEFT;
        area = {w.x + w.w + 3, w.y, wx + pw - (w.x + w.w + 3), w.h};
    } else if ((a & 15) == FL_ALIGN_RIGHT_BOTTOM) {
        a = (a & ~15) | FL_ALIGN_BOTTOM_LEFT;
        area = {w.x + w.w + 3, w.y, wx + pw - (w.x + w.w + 3), w.h};
    } else if (a & FL_ALIGN_TOP) {
        a ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
        area = {w.x, wy, w.w, w.y - wy};
    } else if (a & FL_ALIGN_BOTTOM) {
        a ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
        area = {w.x, w.y + w.h, w.w, wy + ph - (w.y + w.h)};
    } else if (a & FL_ALIGN_LEFT) {
        a ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
        area = {wx, w.y, w.x - wx - 3, w.h};
    } else if (a & FL_ALIGN_RIGHT) {
        a ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
        area = {w.x + w.w + 3, w.y, wx + pw - (w.x + w.w + 3), w.h};
    }
    const Size size = measure_label(widget, shortcut, symbols, wrap ? std::max(area.w, 1) : 0);
    place.drawn = aligned(size, area, a);
    split_image(widget, place);
    return place;
}

// ---- Contrast ----

// The colour a widget's own text (an input's value, a choice's item) stands on.
Fl_Color text_background(const Fl_Widget* widget) {
    return fills_box(widget) ? widget->color() : colour_behind(widget);
}

struct TextColours {
    Fl_Color text, background;
};

// The colours a label is drawn in and on, as the toolkit draws it.
TextColours label_colours(const Fl_Widget* widget, bool inside) {
    if (!inside || !fills_box(widget)) return {widget->labelcolor(), colour_behind(widget)};
    const auto* button = dynamic_cast<const Fl_Button*>(widget);
    if (button && button->value() && !dynamic_cast<const Fl_Light_Button*>(widget)) {
        // A pressed button: its selection colour, and a label colour the toolkit makes contrast with it.
        const Fl_Color pressed = widget->selection_color();
        return {fl_contrast(widget->labelcolor(), pressed), pressed};
    }
    return {widget->labelcolor(), widget->color()};
}

std::string contrast_detail(const char* what, const TextColours& colours, double ratio) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s colour 0x%08x on 0x%08x: ratio %.2f", what,
                  Fl::get_color(colours.text), Fl::get_color(colours.background), ratio);
    return buffer;
}

const char* kind_of(const Fl_Widget* widget) {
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

// What a widget paints besides its label: nothing for a frameless box or group.
bool has_body(const Fl_Widget* widget) {
    if (is_window(widget)) return true;
    if (group_of(widget) || dynamic_cast<const Fl_Box*>(widget)) return widget->box() != FL_NO_BOX;
    return true;
}

struct Item {
    const Fl_Widget* widget;
    Rect rect;
    bool label;
};

bool is_ancestor(const Fl_Widget* ancestor, const Fl_Widget* widget) {
    for (const Fl_Widget* p = widget->parent(); p; p = p->parent())
        if (p == ancestor) return true;
    return false;
}

class Checker {
  public:
    explicit Checker(Fl_Window* window) : window_(window) {}

    std::vector<LayoutProblem> run() {
        collect(window_);
        check_overlaps();
        return std::move(problems_);
    }

  private:
    void add(LayoutProblem::Kind kind, const Fl_Widget* widget, const Fl_Widget* other, std::string detail) {
        problems_.push_back({kind, layout_name(widget), other ? layout_name(other) : "", std::move(detail)});
    }

    void collect(Fl_Group* group) {
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            if (!child->visible()) continue;
            visit(child, group);
            if (is_window(child)) continue;  // a subwindow draws itself
            if (Fl_Group* inner = group_of(child)) collect(inner);
        }
    }

    void visit(Fl_Widget* widget, Fl_Group* parent) {
        const Rect parent_rect = parent == window_ ? Rect{0, 0, window_->w(), window_->h()} : rect_of(parent);
        const Rect body = rect_of(widget);
        const bool scrolled = dynamic_cast<Fl_Scroll*>(parent) != nullptr;
        if (has_body(widget)) {
            items_.push_back({widget, body, false});
            if (!inside(body, parent_rect) && !scrolled)
                add(LayoutProblem::Kind::outside, widget, parent,
                    text_of(body) + " not in " + text_of(parent_rect));
        }
        const LabelPlace label = label_place(widget);
        if (!empty(label.drawn) && !only_symbol(widget->label()))
            contrast_must_read(widget, "label", label_colours(widget, label.inside), widget->labelfont(),
                               widget->labelsize());
        if (!empty(label.drawn)) {
            for (const Rect& part : label.parts) items_.push_back({widget, part, true});
            if (label.inside) {
                if (label.drawn.w > label.fit.w || label.drawn.h > label.fit.h + kLineGap)
                    add(LayoutProblem::Kind::text_cut, widget, nullptr,
                        "label " + text_of(label.drawn) + " in " + text_of(label.fit));
            } else if (!inside(label.drawn, parent_rect) && !scrolled) {
                add(LayoutProblem::Kind::outside, widget, parent,
                    "label " + text_of(label.drawn) + " not in " + text_of(parent_rect));
            }
        }
        check_texts(widget);
    }

    // Judges an active widget's text in `font` at `size` (inactive widgets are greyed on purpose). Large
    // text, 24 pixels or bold from 19, needs less.
    void contrast_must_read(const Fl_Widget* widget, const char* what, const TextColours& colours,
                            Fl_Font font, Fl_Fontsize size) {
        if (!widget->active_r()) return;
        const bool large = size >= 24 || ((font & FL_BOLD) && size >= 19);
        const double ratio = contrast_ratio(colours.text, colours.background);
        if (ratio >= (large ? kLeastLargeTextContrast : kLeastTextContrast)) return;
        add(LayoutProblem::Kind::contrast, widget, nullptr, contrast_detail(what, colours, ratio));
    }

    // Every shown row of a tree fits its width, left of the vertical scrollbar when that shows.
    void check_tree(Fl_Tree* tree) {
        int right = tree->x() + tree->w() - Fl::box_dx(tree->box());
        if (tree->is_vscroll_visible())
            right -= tree->scrollbar_size() ? tree->scrollbar_size() : Fl::scrollbar_size();
        for (Fl_Tree_Item* item = tree->first(); item; item = tree->next(item)) {
            if (!item->visible_r() || !item->label() || (item == tree->root() && !tree->showroot())) continue;
            if (item->label_w() <= 0) continue;  // not drawn
            // The row's text stands right of its icon, past the icon's and the label's margins.
            int text_x = item->label_x() + tree->labelmarginleft();
            if (const Fl_Image* icon = item->usericon()) text_x += icon->w() + tree->usericonmarginleft();
            const Size size = measure(item->label(), item->labelfont(), item->labelsize(), false, false);
            if (text_x + size.w <= right) continue;
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, " (%d wide from x %d) ends past x %d", size.w, text_x,
                          right);
            add(LayoutProblem::Kind::text_cut, tree, nullptr,
                std::string("tree row '") + item->label() + "'" + buffer);
        }
    }

    void text_must_fit(const Fl_Widget* widget, const char* what, const Size& size, const Rect& area) {
        if (size.w <= area.w && size.h <= area.h + kLineGap) return;
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, " (%dx%d) in %dx%d", size.w, size.h, area.w, area.h);
        add(LayoutProblem::Kind::text_cut, widget, nullptr, std::string(what) + buffer);
    }

    // A text drawn in the font and size given must fit w x h.
    void text_fits(const Fl_Widget* widget, const char* what, const std::string& text, Fl_Font font,
                   Fl_Fontsize size, int w, int h) {
        const Size measured = measure(text.c_str(), font, size, false, false);
        text_must_fit(widget, (std::string(what) + " '" + text + "'").c_str(), measured, {0, 0, w, h});
    }

    static std::string formatted(Fl_Valuator* valuator) {
        char text[128];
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
            const int w = horizontal ? 35 : widget->w(), h = horizontal ? widget->h() : 25;
            text_fits(widget, "value", formatted(slider), slider->textfont(), slider->textsize(),
                      w - Fl::box_dw(box), h - Fl::box_dh(box));
        } else if (auto* counter = dynamic_cast<Fl_Counter*>(widget)) {
            // The value stands between the arrow buttons: two of a fifth of the width each, or four of
            // 15 %.
            const bool simple = counter->type() == FL_SIMPLE_COUNTER;
            const int arrows = simple ? 2 * (widget->w() * 20 / 100) : 4 * (widget->w() * 15 / 100);
            text_fits(widget, "value", formatted(counter), counter->textfont(), counter->textsize(),
                      widget->w() - arrows - Fl::box_dw(box), text_h);
        }
    }

    void check_choice(Fl_Choice* choice) {
        const int dx = Fl::box_dx(FL_DOWN_BOX), dy = Fl::box_dy(FL_DOWN_BOX);
        const int h = choice->h() - 2 * dy;
        const int arrow = Fl::is_scheme("gtk+") || Fl::is_scheme("gleam") ? 20 : (h > 20 ? 20 : h);
        // The shown item is drawn left-aligned 3 pixels in, clipped to the room between the box's left
        // edge and the arrow's (which stands a frame's width in from the right).
        const Rect area{0, 0, choice->w() - arrow - 2 * dx - 6, h - 2};
        const Fl_Menu_Item* items = choice->menu();
        for (int i = 0; items && i < choice->size() - 1; ++i) {
            const Fl_Menu_Item& item = items[i];
            if (!item.label() || !item.visible() || item.submenu()) continue;
            const Fl_Font font = item.labelfont() ? item.labelfont() : choice->textfont();
            const Fl_Fontsize size = item.labelsize() ? item.labelsize() : choice->textsize();
            const Size text = measure(item.label(), font, size, true, true);
            text_must_fit(choice, ("item '" + std::string(item.label()) + "'").c_str(), text, area);
        }
    }

    void check_tabs(Fl_Tabs* tabs) {
        // Each tab is its label's width and 10 pixels, with 2 between tabs; when they need more than
        // the row, the toolkit squeezes them and cuts their labels.
        int needed = Fl::box_dx(tabs->box());
        int strip = 0;
        for (int i = 0; i < tabs->children(); ++i) {
            const Fl_Widget* tab = tabs->child(i);
            const Size size = measure(tab->label(), tab->labelfont(), tab->labelsize(), true, true);
            needed += size.w + 10 + 2;
            strip = std::max(strip, size.h);
            // The strip is the room above the tab's page.
            const int room = tab->y() - tabs->y();
            if (size.h > room) {
                text_must_fit(tab, "tab label", size, {0, 0, size.w, room});
            }
        }
        if (needed > tabs->w()) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "tab labels need %d pixels, the tabs are %d wide", needed,
                          tabs->w());
            add(LayoutProblem::Kind::text_cut, tabs, nullptr, buffer);
        }
        (void)strip;
    }

    void check_menu_bar(Fl_Menu_Bar* bar) {
        const Fl_Menu_Item* items = bar->menu();
        int needed = Fl::box_dx(bar->box());
        for (const Fl_Menu_Item* item = items; item && item->text; item = item->next()) {
            if (!item->visible()) continue;
            const Size size = measure(item->label(), item->labelfont(),
                                      item->labelsize() ? item->labelsize() : bar->textsize(), true, true);
            needed += size.w + 16;
        }
        if (needed > bar->w()) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "menu titles need %d pixels, the bar is %d wide", needed,
                          bar->w());
            add(LayoutProblem::Kind::text_cut, bar, nullptr, buffer);
        }
    }

    void check_overlaps() {
        for (size_t i = 0; i < items_.size(); ++i) {
            for (size_t j = i + 1; j < items_.size(); ++j) {
                const Item& a = items_[i];
                const Item& b = items_[j];
                if (a.widget == b.widget) continue;
                if (overlapping(a, b)) report(a, b);
            }
        }
    }

    static bool overlapping(const Item& a, const Item& b) {
        const Rect common = intersection(a.rect, b.rect);
        if (empty(common)) return false;
        // A group and what lies in it: only the group's label must keep off its children.
        if (is_ancestor(a.widget, b.widget)) return a.label;
        if (is_ancestor(b.widget, a.widget)) return b.label;
        // Something lying within a framed group's inner area (not on its frame) is fine.
        for (const auto& [outer, other] : {std::pair{a, b}, std::pair{b, a}}) {
            if (outer.label || !group_of(outer.widget) || is_window(outer.widget)) continue;
            const int frame = std::max(Fl::box_dx(outer.widget->box()), 1);
            if (inside(other.rect, inset(outer.rect, frame))) return false;
        }
        return true;
    }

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
        for (const char* c = label; *c; ++c) name += *c == '\n' ? std::string("\\n") : std::string(1, *c);
        return name;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s at %d,%d", kind_of(widget), widget->x(), widget->y());
    return buffer;
}

LayoutRect label_rect(const Fl_Widget* widget) {
    return label_place(widget).drawn;
}

double contrast_ratio(unsigned int colour_a, unsigned int colour_b) {
    const double a = relative_luminance(colour_a, toolkit_colour_map);
    const double b = relative_luminance(colour_b, toolkit_colour_map);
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
    return "?";
}

std::vector<LayoutProblem> check_layout(Fl_Window* window) {
    return Checker(window).run();
}
