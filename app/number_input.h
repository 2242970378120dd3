// The program's number fields: the toolkit's value input and spinner (their text fields take only the
// characters that can form a number), where a typed text counts only when it reads as a number. A text
// that does not ("", "-", "e", ".") leaves the value as it was; when the user leaves the field or presses
// Return with such a text, the field shows the value again. So a field that is cleared and left keeps its
// value instead of becoming 0.
//
// A number field shows the whole number it holds: a text wider than the field is drawn in a smaller font,
// the largest that fits, down to kSmallestNumberSize pixels; a text too long even then shows its start and
// ends in a mark that it goes on while the user is not typing in it, so that a field never shows a number
// other than its own (99999 cut to "9999"). The value inputs and the text fields of marked numbers ("50%")
// do so.
#pragma once

#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Value_Input.H>

inline constexpr Fl_Fontsize kSmallestNumberSize = 8;

// Fits the text of one field: the size the field was given is its own, and a size set from outside after
// a fitting becomes its own.
class NumberTextFit {
  public:
    // Before the field draws: gives it the largest text size, down to kSmallestNumberSize, at which its
    // text fits inside its frame (of `box`); where not even that one holds it and the user is not typing,
    // the field shows the start of its text.
    void fit(Fl_Input& field, Fl_Boxtype box);
    // After it has drawn: the mark that its text goes on, when the text did not fit and is not being typed.
    void mark_cut_text(Fl_Input& field, Fl_Boxtype box) const;
    bool fits() const { return fits_; }

  private:
    Fl_Fontsize own_size_ = 0;
    Fl_Fontsize fitted_size_ = 0;
    bool fits_ = true;
};

class NumberInput : public Fl_Value_Input {
  public:
    NumberInput(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;
    void draw() override;

  private:
    // The text field's callback (every change): a number is taken as the toolkit takes it.
    static void typed_cb(Fl_Widget*, void* data);
    // Shows the value's text again when the field holds one that is no number.
    void restore_unread_text();

    NumberTextFit fit_;
};

// The text field of a marked number ("50%", "5/"): the number's text fitted as in a value input.
class MarkedNumberInput : public Fl_Input {
  public:
    using Fl_Input::Fl_Input;
    void draw() override;

  private:
    NumberTextFit fit_;
};

// The spinner: a typed number is taken within the spinner's range when the user presses Return or leaves
// the field, as the toolkit's spinner takes it; any other text is replaced by the value.
class NumberSpinner : public Fl_Spinner {
  public:
    NumberSpinner(int x, int y, int w, int h, const char* label = nullptr);

  private:
    static void typed_cb(Fl_Widget* field, void* data);
};
