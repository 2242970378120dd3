/*
 * Records when each new caption is drawn, so that a press can report the caption the user had time
 * to see. On a push the button stores that caption and whether the push was a double click. During
 * the release that runs the callback, press() hands that record back.
 */
#include "app/command_button.h"

#include <FL/Fl.H>

#include "platform/clock.h"

std::function<int64_t()>& CommandButton::clock() {
    static std::function<int64_t()> now = processor_clock_ms;
    return now;
}

bool CommandButton::caption_seen() const {
    return clock()() - drawn_at_ms_ >= kSeeingTime_ms;
}

std::string CommandButton::seen_caption() const {
    // A caption not drawn yet, or drawn just now, has not been seen: the one before it was.
    if (caption_seen() || drawn_before_.empty()) return drawn_;
    return drawn_before_;
}

void CommandButton::draw() {
    const std::string caption = label() ? label() : "";
    if (caption != drawn_) {
        drawn_before_ = drawn_;
        drawn_ = caption;
        drawn_at_ms_ = clock()();
    }
    Fl_Button::draw();
}

int CommandButton::handle(int event) {
    if (event == FL_PUSH) {
        Press press;
        press.caption = drawn_.empty() ? (label() ? label() : "") : seen_caption();
        press.second_click = Fl::event_clicks() > 0;
        press.first_caption = pushed_.caption;
        pushed_ = press;
    }
    if (event != FL_RELEASE) return Fl_Button::handle(event);
    // The callback runs inside Fl_Button's release handling; the flag makes press() return the
    // push recorded earlier instead of the caption shown now.
    releasing_ = true;
    const int used = Fl_Button::handle(event);
    releasing_ = false;
    return used;
}

CommandButton::Press CommandButton::press() const {
    if (releasing_) return pushed_;
    return {label() ? label() : "", false, {}};
}
