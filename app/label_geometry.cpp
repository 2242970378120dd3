/*
 * Works out where the toolkit draws a widget's label, a choice's items, a row of tabs' labels and
 * a menu bar's titles, and whether two drawn things lie on each other. label_place asks
 * draws_label and label_is_inside, then takes its room either from inside_label_area or from the
 * space between the widget and its parent's edge, measures the text through measure_label and
 * measure_text, aligns it with aligned and splits off an image with split_image. items_overlap
 * builds on intersection, is_ancestor, inset and lies_inside. The only state shared with the
 * toolkit is its global mnemonic flag, which measure_text sets for one measure and then restores.
 */
#include "app/label_geometry.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace {

// The toolkit's type queries are not const.
Fl_Group* group_of(const Fl_Widget* widget) {
    return const_cast<Fl_Widget*>(widget)->as_group();
}
bool is_window(const Fl_Widget* widget) {
    return const_cast<Fl_Widget*>(widget)->as_window() != nullptr;
}

// Shrinks the rectangle by `d` on every side: {10, 10, 50, 20} with d = 2 gives {12, 12, 46, 16}.
PixelRect inset(const PixelRect& r, int d) {
    return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d};
}

// Starts at the widget's parent, so a widget is never its own ancestor.
bool is_ancestor(const Fl_Widget* ancestor, const Fl_Widget* widget) {
    for (const Fl_Widget* p = widget->parent(); p; p = p->parent())
        if (p == ancestor) return true;
    return false;
}

// The toolkit keeps whether a label draws its mnemonic in a protected flag; a member pointer reads it.
struct FlagReader : Fl_Widget {
    static bool shortcut_label(const Fl_Widget* widget) {
        // Taking the address through the derived class is what makes the protected member
        // reachable; the pointer's type names Fl_Widget, so it can be applied to any widget.
        unsigned int (Fl_Widget::*flags)() const = &FlagReader::flags;
        return ((widget->*flags)() & SHORTCUT_LABEL) != 0;
    }
};

// A widget's label as drawn: its text and, above it, its image.
TextSize measure_label(const Fl_Widget* widget, bool shortcut, bool symbols, int wrap) {
    // The image widens the label to its own width and adds its height: a 40x14 text under a 16x16
    // image measures 40x30.
    TextSize size =
        measure_text(widget->label(), widget->labelfont(), widget->labelsize(), shortcut, symbols, wrap);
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
    // Tab labels are drawn by the row of tabs and are measured by tabs_needed_width instead.
    if (widget->parent() && dynamic_cast<const Fl_Tabs*>(widget->parent())) return false;  // a tab
    return true;
}

bool label_is_inside(const Fl_Widget* widget) {
    const Fl_Align align = widget->align();
    // The low four bits hold the side; 0 is the centred alignment, which is drawn inside.
    return (align & FL_ALIGN_INSIDE) || (align & 15) == 0;
}

// Widgets whose own drawing draws a label that is aligned inside them.
bool draws_inside_label(const Fl_Widget* widget) {
    // For the scroll and tabs groups excluded here, label_place returns an empty place when the
    // label is aligned inside.
    return dynamic_cast<const Fl_Box*>(widget) || dynamic_cast<const Fl_Button*>(widget) ||
           dynamic_cast<const Fl_Progress*>(widget) ||
           (group_of(widget) && !dynamic_cast<const Fl_Scroll*>(widget) &&
            !dynamic_cast<const Fl_Tabs*>(widget));
}

// Where an inside label must fit: the box's inner area (past a check button's mark).
PixelRect inside_label_area(const Fl_Widget* widget) {
    const Fl_Boxtype box = widget->box();
    if (auto* light = dynamic_cast<const Fl_Light_Button*>(widget)) {
        const int bx = Fl::box_dx(box);
        const int mark = widget->labelsize();
        // With a labelsize of 14, a box_dx of 2 and a down box, lx = 2 + 2 + 14 + 2 = 20, so the
        // text room is w - 22 wide.
        const int lx = light->down_box() ? bx + 2 + mark + 2 : bx + 2 + mark / 2 + 1 + 2;
        return {widget->x() + lx, widget->y(), widget->w() - lx - bx, widget->h()};
    }
    PixelRect area{widget->x() + Fl::box_dx(box), widget->y() + Fl::box_dy(box),
                   widget->w() - Fl::box_dw(box), widget->h() - Fl::box_dh(box)};
    // A left- or right-aligned text keeps 3 pixels off each side, so an inner width of 100 leaves
    // 94.
    if (area.w > 11 && (widget->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) {
        area.x += 3;
        area.w -= 6;
    }
    return area;
}

// A text of `size` aligned in `area` as the toolkit aligns it (it may run over the area's edges).
PixelRect aligned(const TextSize& size, const PixelRect& area, Fl_Align align) {
    // Centred unless told otherwise; a text wider than the area gets a negative offset and runs
    // over both edges (70 wide in 50 starts 10 to the left).
    PixelRect r{area.x + (area.w - size.w) / 2, area.y + (area.h - size.h) / 2, size.w, size.h};
    if (align & FL_ALIGN_LEFT) r.x = area.x;
    // When both LEFT and RIGHT are set, RIGHT wins because it is applied last; the same holds for
    // BOTTOM over TOP.
    if (align & FL_ALIGN_RIGHT) r.x = area.x + area.w - size.w;
    if (align & FL_ALIGN_TOP) r.y = area.y;
    if (align & FL_ALIGN_BOTTOM) r.y = area.y + area.h - size.h;
    return r;
}

// The image stands above the text, both aligned alike within the label's rectangle.
void split_image(const Fl_Widget* widget, LabelPlace& place) {
    const Fl_Image* image = const_cast<Fl_Widget*>(widget)->image();
    // Without an image, or with nothing drawn, the label is a single part.
    if (!image || is_empty(place.drawn)) {
        place.parts = {place.drawn};
        return;
    }
    const PixelRect& d = place.drawn;
    // measure_label added the image height to `drawn`, so what is left is the text's height.
    const int text_h = d.h - image->h();
    const Fl_Align a = widget->align();
    auto x_of = [&](int w) {
        if (a & FL_ALIGN_LEFT) return d.x;
        if (a & FL_ALIGN_RIGHT) return d.x + d.w - w;
        return d.x + (d.w - w) / 2;
    };
    place.parts = {{x_of(image->w()), d.y, image->w(), image->h()}};
    const TextSize text =
        measure_text(widget->label(), widget->labelfont(), widget->labelsize(), false, true);
    // A label whose image takes the whole height gets only the image part.
    if (text_h > 0) place.parts.push_back({x_of(text.w), d.y + image->h(), text.w, text_h});
}

}  // namespace

// Zero-sized rectangles count as empty, and so do the negative sizes intersection returns for
// rectangles apart.
bool is_empty(const PixelRect& r) {
    return r.w <= 0 || r.h <= 0;
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
    // {0,0,10,10} and {10,0,10,10} give x = 10 and right = 10, a width of 0: rectangles that touch
    // share nothing.
    return {x, y, right - x, bottom - y};
}

// Shared edges count as inside.
bool lies_inside(const PixelRect& inner, const PixelRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

PixelRect rect_of(const Fl_Widget* widget) {
    return {widget->x(), widget->y(), widget->w(), widget->h()};
}

PixelRect child_clip(const Fl_Group* group, const Fl_Widget* child, const PixelRect& clip) {
    if (const auto* scroll = dynamic_cast<const Fl_Scroll*>(group)) {
        // A scroll's own bars are drawn over its whole rectangle, not only its view.
        if (child == &scroll->scrollbar || child == &scroll->hscrollbar)
            return intersection(clip, rect_of(scroll));
        const Fl_Boxtype box = scroll->box();
        PixelRect view{scroll->x() + Fl::box_dx(box), scroll->y() + Fl::box_dy(box),
                       scroll->w() - Fl::box_dw(box), scroll->h() - Fl::box_dh(box)};
        // The view is the inner box less each visible bar, shifted past a bar on the left or top:
        // a scroll 200 wide with box_dw 4 and a 16-pixel bar on the right keeps 180.
        if (scroll->scrollbar.visible()) {
            view.w -= scroll->scrollbar.w();
            if (scroll->scrollbar.align() & FL_ALIGN_LEFT) view.x += scroll->scrollbar.w();
        }
        if (scroll->hscrollbar.visible()) {
            view.h -= scroll->hscrollbar.h();
            if (scroll->hscrollbar.align() & FL_ALIGN_TOP) view.y += scroll->hscrollbar.h();
        }
        return intersection(clip, view);
    }
    if (const_cast<Fl_Group*>(group)->clip_children()) return intersection(clip, rect_of(group));
    return clip;
}

bool draws_shortcut(const Fl_Widget* widget) {
    return FlagReader::shortcut_label(widget);
}

// The size of a text as the toolkit measures it for drawing: mnemonics as the widget draws them and
// symbols in labels; `wrap` > 0 wraps at that width.
TextSize measure_text(const char* text, Fl_Font font, Fl_Fontsize size, bool shortcut, bool symbols,
                      int wrap) {
    if (!text || !*text) return {};
    // The mnemonic flag is global, so it is restored afterwards so that later drawing keeps its
    // own setting.
    const char before = fl_draw_shortcut;
    fl_draw_shortcut = shortcut ? 1 : 0;
    fl_font(font, size);
    int w = wrap, h = 0;
    // fl_measure reads `w` as the wrap width (0 means no wrapping) and writes the measured size
    // back into `w` and `h`.
    fl_measure(text, w, h, symbols ? 1 : 0);
    fl_draw_shortcut = before;
    return {w, h};
}

// A label that is one symbol and nothing else ("@-42<", "@+2menu").
bool only_symbol(const char* label) {
    // "@@" escapes a literal '@'; any space or line break means text follows the symbol.
    if (!label || label[0] != '@' || label[1] == '@') return false;
    for (const char* c = label; *c; ++c)
        if (*c == ' ' || *c == '\n') return false;
    return true;
}

LabelPlace label_place(const Fl_Widget* widget) {
    LabelPlace place;
    // With no drawn label, `drawn` stays empty, `inside` stays false and there are no parts.
    if (!draws_label(widget)) return place;
    const bool shortcut = draws_shortcut(widget);
    // Only a normal label reads "@" sequences as symbols.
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
        const TextSize size = measure_label(widget, shortcut, symbols, wrap ? place.fit.w : 0);
        place.drawn = aligned(size, place.fit, align);
        split_image(widget, place);
        return place;
    }
    // Outside: the parent draws it in the room between the widget and the parent's edge.
    const Fl_Group* parent = widget->parent();
    int wx = 0, wy = 0, pw = 0, ph = 0;
    // A window's children are placed relative to the window, so its origin counts as 0; without a
    // parent the room's far edges are 0.
    if (parent) {
        pw = parent->w();
        ph = parent->h();
        if (!is_window(parent)) {
            wx = parent->x();
            wy = parent->y();
        }
    }
    const PixelRect w = rect_of(widget);
    PixelRect area = w;
    Fl_Align a = align;
    // Corner alignments put the label beside the widget, with the alignment turned to hug it:
    // LEFT_TOP becomes a top-right text in the room from the parent's left edge to 3 pixels short
    // of the widget.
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
        // The flip makes the text hug the widget: a widget at y = 100 in a parent at y = 40 gets a
        // room 60 high whose text is bottom-aligned at y = 100.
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
    // The wrap width is kept at 1 or more, since 0 would turn wrapping off.
    const TextSize size = measure_label(widget, shortcut, symbols, wrap ? std::max(area.w, 1) : 0);
    place.drawn = aligned(size, area, a);
    split_image(widget, place);
    return place;
}

bool label_fits(const LabelPlace& place) {
    // Only inside labels are judged here; outside or undrawn ones always pass.
    if (!place.inside || is_empty(place.drawn)) return true;
    // The height may overrun by the line gap: a 16-high text in a room 14 high fits.
    return place.drawn.w <= place.fit.w && place.drawn.h <= place.fit.h + kTextLineGap;
}

bool has_body(const Fl_Widget* widget) {
    if (is_window(widget)) return true;
    // Other widgets always paint a body.
    if (group_of(widget) || dynamic_cast<const Fl_Box*>(widget)) return widget->box() != FL_NO_BOX;
    return true;
}

bool items_overlap(const DrawnItem& a, const DrawnItem& b) {
    if (a.widget == b.widget) return false;
    const PixelRect common = intersection(a.rect, b.rect);
    if (is_empty(common)) return false;
    // A group and what lies in it: only the group's label must keep off its children.
    if (is_ancestor(a.widget, b.widget)) return a.label;
    if (is_ancestor(b.widget, a.widget)) return b.label;
    // Something lying within a framed group's inner area (not on its frame) is fine.
    for (const auto& [outer, other] : {std::pair{a, b}, std::pair{b, a}}) {
        if (outer.label || !group_of(outer.widget) || is_window(outer.widget)) continue;
        // The frame is taken as at least 1 pixel: a group {0,0,100,50} with box_dx 2 has the inner
        // area {2,2,96,46}.
        const int frame = std::max(Fl::box_dx(outer.widget->box()), 1);
        if (lies_inside(other.rect, inset(outer.rect, frame))) return false;
    }
    return true;
}

PixelRect choice_text_area(const Fl_Choice* choice) {
    const int dx = Fl::box_dx(FL_DOWN_BOX), dy = Fl::box_dy(FL_DOWN_BOX);
    const int h = choice->h() - 2 * dy;
    // The arrow is 20 wide under the gtk+ and gleam schemes; otherwise it is the inner height,
    // capped at 20.
    const int arrow = Fl::is_scheme("gtk+") || Fl::is_scheme("gleam") ? 20 : (h > 20 ? 20 : h);
    // The shown item is drawn left-aligned 3 pixels in, clipped to the room between the box's left edge
    // and the arrow's (which stands a frame's width in from the right).
    return {0, 0, choice->w() - arrow - 2 * dx - 6, h - 2};
}

std::vector<ChoiceItemText> choice_item_texts(const Fl_Choice* choice) {
    std::vector<ChoiceItemText> texts;
    const Fl_Menu_Item* items = choice->menu();
    // size() counts the terminating item, which is left out; a choice with no menu gives no texts.
    for (int i = 0; items && i < choice->size() - 1; ++i) {
        const Fl_Menu_Item& item = items[i];
        if (!item.label() || !item.visible() || item.submenu()) continue;
        // A font or size of 0 falls back to the choice's text font or size.
        texts.push_back({item.label(), item.labelfont() ? item.labelfont() : choice->textfont(),
                         item.labelsize() ? item.labelsize() : choice->textsize()});
    }
    return texts;
}

int widest_choice_item(const Fl_Choice* choice) {
    int widest = 0;
    for (const ChoiceItemText& item : choice_item_texts(choice))
        widest = std::max(widest, measure_text(item.text, item.font, item.size, true, true).w);
    return widest;
}

int tabs_needed_width(const Fl_Tabs* tabs) {
    // Each tab is its label's width and 10 pixels, with 2 between tabs.
    int needed = Fl::box_dx(tabs->box());
    for (int i = 0; i < tabs->children(); ++i) {
        const Fl_Widget* tab = tabs->child(i);
        needed += measure_text(tab->label(), tab->labelfont(), tab->labelsize(), true, true).w + 10 + 2;
    }
    return needed;
}

int menu_bar_needed_width(const Fl_Menu_Bar* bar) {
    int needed = Fl::box_dx(bar->box());
    // next() steps over submenu contents; the loop ends at the item with no text.
    for (const Fl_Menu_Item* item = bar->menu(); item && item->text; item = item->next()) {
        if (!item->visible()) continue;
        const Fl_Fontsize size = item->labelsize() ? item->labelsize() : bar->textsize();
        // Each visible title adds its drawn width and 16 pixels.
        needed += measure_text(item->label(), item->labelfont(), size, true, true).w + 16;
    }
    return needed;
}
