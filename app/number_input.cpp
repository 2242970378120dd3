/*
 * The number fields route their inner text field's callback to a typed_cb that acts only on text
 * number_in_text reads as a number, so any other text leaves the value alone. NumberInput also
 * puts the value's text back when the field loses focus or gets Enter. NumberInput and
 * MarkedNumberInput wrap the toolkit's draw with NumberTextFit: fit shrinks the font before
 * drawing, and mark_cut_text paints "..." afterwards.
 */
#include "app/number_input.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <optional>

#include "profiles/text_helpers.h"

NumberInput::NumberInput(int x, int y, int w, int h, const char* label) : Fl_Value_Input(x, y, w, h, label) {
    // This replaces the value input's own callback on its text field, so every edit goes through
    // typed_cb.
    input.callback(typed_cb, this);
}

void NumberInput::typed_cb(Fl_Widget*, void* data) {
    auto& self = *static_cast<NumberInput*>(data);
    const std::optional<double> typed = number_in_text(self.input.value());
    // Not (yet) a number: the value stays, and so does the text while the user types on.
    if (!typed) return;
    // What the toolkit's value input does with a number: whole steps take the whole part.
    const double step = self.step();
    // With a step of 1, a typed 2.7 becomes 2; with a step of 0.5 or 0, it stays 2.7.
    const double value = (step - std::floor(step)) > 0.0 || step == 0.0 ? *typed : std::trunc(*typed);
    // An unchanged value sets nothing and calls nothing back unless the widget asks for
    // FL_WHEN_NOT_CHANGED.
    if (value == self.value() && !(self.when() & FL_WHEN_NOT_CHANGED)) return;
    self.set_value(value);
    self.set_changed();
    if (self.when()) self.do_callback();
}

void NumberInput::restore_unread_text() {
    // Text that reads as a number is left as typed, so "1.50" is not rewritten.
    if (number_in_text(input.value())) return;
    char text[128];
    format(text);
    input.value(text);
    // Puts the cursor at the end with nothing selected.
    input.position(input.size(), 0);
}

int NumberInput::handle(int event) {
    // The text is restored before the toolkit handles the event, so the toolkit sees the value's
    // text.
    if (event == FL_UNFOCUS) restore_unread_text();
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter))
        restore_unread_text();
    return Fl_Value_Input::handle(event);
}

namespace {

// The room a text field keeps beside its text: it scrolls a text that comes closer to its edge.
constexpr int kTextMargin_px = 4;
constexpr const char* kGoesOnMark = "...";

bool typing_in(const Fl_Input& field) {
    return Fl::focus() == &field;
}

}  // namespace

void NumberTextFit::fit(Fl_Input& field, Fl_Boxtype box) {
    // A textsize that differs from the last fitted size was set from outside, so it becomes the
    // field's own size.
    if (own_size_ == 0 || field.textsize() != fitted_size_) own_size_ = field.textsize();
    // A 60 px wide field whose frame takes 4 px leaves 52 px of room.
    const int room = field.w() - Fl::box_dw(box) - kTextMargin_px;
    const char* text = field.value();
    Fl_Fontsize size = own_size_;
    // Tries one pixel size smaller each round. A starting size at or below kSmallestNumberSize is
    // tried once and kept.
    for (;; --size) {
        fl_font(field.textfont(), size);
        if (fl_width(text) <= room || size <= kSmallestNumberSize) break;
    }
    fitted_size_ = size;
    field.textsize(size);
    // Measured with the font the loop left set, which is the final size.
    fits_ = fl_width(text) <= room;
    if (!fits_ && !typing_in(field)) field.position(0, 0);
}

void NumberTextFit::mark_cut_text(Fl_Input& field, Fl_Boxtype box) const {
    if (fits_ || typing_in(field)) return;
    fl_font(field.textfont(), field.textsize());
    const int mark_w = static_cast<int>(fl_width(kGoesOnMark)) + 2;
    const int x = field.x() + field.w() - Fl::box_dx(box) - mark_w;
    const int y = field.y() + Fl::box_dy(box);
    const int h = field.h() - Fl::box_dh(box);
    const bool active = field.active_r();
    fl_color(active ? field.color() : fl_inactive(field.color()));
    // The background is filled first so the mark covers the cut end of the text.
    fl_rectf(x, y, mark_w, h);
    fl_color(active ? field.textcolor() : fl_inactive(field.textcolor()));
    fl_draw(kGoesOnMark, x, y, mark_w, h, FL_ALIGN_CENTER);
}

void NumberInput::draw() {
    fit_.fit(input, box());
    Fl_Value_Input::draw();
    fit_.mark_cut_text(input, box());
}

void MarkedNumberInput::draw() {
    fit_.fit(*this, box());
    Fl_Input::draw();
    fit_.mark_cut_text(*this, box());
}

NumberSpinner::NumberSpinner(int x, int y, int w, int h, const char* label) : Fl_Spinner(x, y, w, h, label) {
    // The spinner's text field is its first child.
    if (auto* field = children() > 0 ? dynamic_cast<Fl_Input*>(child(0)) : nullptr)
        field->callback(typed_cb, this);
}

void NumberSpinner::typed_cb(Fl_Widget* field, void* data) {
    auto& self = *static_cast<NumberSpinner*>(data);
    const std::optional<double> typed = number_in_text(static_cast<Fl_Input*>(field)->value());
    if (!typed) {
        // Setting the same value again rewrites the field's text.
        self.value(self.value());  // shows the value again
        return;
    }
    self.value(std::min(std::max(*typed, self.minimum()), self.maximum()));
    self.set_changed();
    // Unlike NumberInput, this calls back after every accepted number, whatever when() holds.
    self.do_callback();
}
