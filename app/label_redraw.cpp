#include "app/label_redraw.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace {

// The anti-aliased edges and the descenders of a text reach a little past its measured box.
constexpr int kEdge_px = 3;

// The box an outside label is placed in, as the toolkit's group places it: beside, above or below the
// widget, reaching to the edge of the group that holds it. `align` becomes the alignment inside that box.
LabelArea outside_label_box(const Fl_Widget& widget, Fl_Align& align) {
    LabelArea box{widget.x(), widget.y(), widget.w(), widget.h()};
    const Fl_Group* parent = widget.parent();
    const bool parent_is_window = !parent || const_cast<Fl_Group*>(parent)->as_window();
    const int px = parent_is_window ? 0 : parent->x(), py = parent_is_window ? 0 : parent->y();
    const int pw = parent ? parent->w() : widget.w(), ph = parent ? parent->h() : widget.h();
    const Fl_Align side = align & 0x0f;
    const auto left_of_widget = [&] {
        box.x = px;
        box.w = widget.x() - box.x - 3;
    };
    const auto right_of_widget = [&] {
        box.x = widget.x() + widget.w() + 3;
        box.w = px + pw - box.x;
    };
    if (side == FL_ALIGN_LEFT_TOP) {
        align = (align & ~0x0f) | FL_ALIGN_TOP_RIGHT;
        left_of_widget();
    } else if (side == FL_ALIGN_LEFT_BOTTOM) {
        align = (align & ~0x0f) | FL_ALIGN_BOTTOM_RIGHT;
        left_of_widget();
    } else if (side == FL_ALIGN_RIGHT_TOP) {
        align = (align & ~0x0f) | FL_ALIGN_TOP_LEFT;
        right_of_widget();
    } else if (side == FL_ALIGN_RIGHT_BOTTOM) {
        align = (align & ~0x0f) | FL_ALIGN_BOTTOM_LEFT;
        right_of_widget();
    } else if (align & FL_ALIGN_TOP) {
        align ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
        box.y = py;
        box.h = widget.y() - box.y;
    } else if (align & FL_ALIGN_BOTTOM) {
        align ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
        box.y = widget.y() + widget.h();
        box.h = py + ph - box.y;
    } else if (align & FL_ALIGN_LEFT) {
        align ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
        left_of_widget();
    } else if (align & FL_ALIGN_RIGHT) {
        align ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
        right_of_widget();
    }
    return box;
}

LabelArea united(const LabelArea& a, const LabelArea& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

}  // namespace

LabelArea drawn_label_area(const Fl_Widget& widget) {
    const char* label = widget.label();
    if (!label || !*label || widget.labeltype() == FL_NO_LABEL) return {};
    Fl_Align align = widget.align();
    const bool inside = (align & 0x0f) == 0 || (align & FL_ALIGN_INSIDE);
    LabelArea box{widget.x(), widget.y(), widget.w(), widget.h()};
    if (!inside) box = outside_label_box(widget, align);
    // The text's own extent, placed in the box as the toolkit places it: a text wider or taller than the
    // box stands out of it on both sides when centred, on the far side otherwise.
    int text_w = (align & FL_ALIGN_WRAP) ? box.w : 0, text_h = 0;
    widget.measure_label(text_w, text_h);
    int x = box.x + (box.w - text_w) / 2, y = box.y + (box.h - text_h) / 2;
    if (align & FL_ALIGN_LEFT) x = box.x;
    if (align & FL_ALIGN_RIGHT) x = box.x + box.w - text_w;
    if (align & FL_ALIGN_TOP) y = box.y;
    if (align & FL_ALIGN_BOTTOM) y = box.y + box.h - text_h;
    return {x - kEdge_px, y - kEdge_px, text_w + 2 * kEdge_px, text_h + 2 * kEdge_px};
}

void relabel_widget(Fl_Widget& widget, const char* text) {
    // Only a shown window has a display to measure texts on (an unattended run has none).
    Fl_Window* window = widget.window();
    const bool shown = window && window->shown();
    const LabelArea before = shown ? drawn_label_area(widget) : LabelArea{};
    widget.copy_label(text);
    widget.redraw();
    if (!shown) return;
    const LabelArea area = united(before, drawn_label_area(widget));
    if (!area.empty()) window->damage(FL_DAMAGE_ALL, area.x, area.y, area.w, area.h);
}
