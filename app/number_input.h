// The program's number fields: the toolkit's value input and spinner (their text fields take only the
// characters that can form a number), where a typed text counts only when it reads as a number. A text
// that does not ("", "-", "e", ".") leaves the value as it was; when the user leaves the field or presses
// Return with such a text, the field shows the value again. So a field that is cleared and left keeps its
// value instead of becoming 0.
#pragma once

#include <FL/Fl_Spinner.H>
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

// The spinner: a typed number is taken within the spinner's range when the user presses Return or leaves
// the field, as the toolkit's spinner takes it; any other text is replaced by the value.
class NumberSpinner : public Fl_Spinner {
  public:
    NumberSpinner(int x, int y, int w, int h, const char* label = nullptr);

  private:
    static void typed_cb(Fl_Widget* field, void* data);
};
