// The program's value input: the toolkit's value input (it takes only the characters that can form a
// number), and a typed text counts only when it reads as a number. A text that does not ("", "-", "e",
// "1e") leaves the value as it was; when the user leaves the field or presses Return with such a text,
// the field shows the value again. So a field that is cleared and left keeps its value instead of
// becoming 0.
#pragma once

#include <FL/Fl_Value_Input.H>

class NumberInput : public Fl_Value_Input {
  public:
    NumberInput(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;

  private:
    // The text field's callback (every change): a number is taken as the toolkit takes it.
    static void typed_cb(Fl_Widget*, void* data);
    // Shows the value's text again when the field holds one that is no number.
    void restore_unread_text();
};
