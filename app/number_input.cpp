#include "app/number_input.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <algorithm>
#include <cmath>
#include <optional>

#include "profiles/text_helpers.h"

NumberInput::NumberInput(int x, int y, int w, int h, const char* label) : Fl_Value_Input(x, y, w, h, label) {
    input.callback(typed_cb, this);
}

void NumberInput::typed_cb(Fl_Widget*, void* data) {
    auto& self = *static_cast<NumberInput*>(data);
    const std::optional<double> typed = number_in_text(self.input.value());
    // Not (yet) a number: the value stays, and so does the text while the user types on.
    if (!typed) return;
    // What the toolkit's value input does with a number: whole steps take the whole part.
    const double step = self.step();
    const double value = (step - std::floor(step)) > 0.0 || step == 0.0 ? *typed : std::trunc(*typed);
    if (value == self.value() && !(self.when() & FL_WHEN_NOT_CHANGED)) return;
    self.set_value(value);
    self.set_changed();
    if (self.when()) self.do_callback();
}

void NumberInput::restore_unread_text() {
    if (number_in_text(input.value())) return;
    char text[128];
    format(text);
    input.value(text);
    input.position(input.size(), 0);
}

int NumberInput::handle(int event) {
    if (event == FL_UNFOCUS) restore_unread_text();
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter))
        restore_unread_text();
    return Fl_Value_Input::handle(event);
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
        self.value(self.value());  // shows the value again
        return;
    }
    self.value(std::min(std::max(*typed, self.minimum()), self.maximum()));
    self.set_changed();
    self.do_callback();
}
