// The layout of a shown window, judged as a person looking at it would: every visible widget and every
// label (measured with the toolkit's own text measure at the font and size it is drawn with, placed where
// the toolkit draws it; app/label_geometry.h, by whose rules the program also fits translated texts) must
// lie inside its window and its parent group and on no other widget or label, and every text must fit
// the box it is drawn in: inside labels, the shown text of inputs and outputs,
// the values of value sliders and counters, every item of a choice, the labels of a row of tabs and of a
// menu bar. The widget trees are walked as they stand, so widgets added later are judged too.
//
// The rows of a tree must fit its width (the toolkit's trees scroll up and down, not sideways).
//
// Every text of an active widget must also read against what it is drawn on: labels, the texts of
// inputs and outputs, the shown item of a choice and the titles of a menu bar reach a contrast ratio of
// at least 4.5, large text 3 (relative luminances of the colours the widgets draw with, sRGB made linear,
// as the usual guidance for text asks). A label inside a widget that fills its box is drawn on the
// widget's colour (a pressed button's on its selection colour, in the colour the toolkit then gives it);
// any other label on the colour of the nearest enclosing group or window that fills its box. Inactive
// widgets are drawn greyed on purpose and are not judged for contrast.
//
// Not judged: the contents of browsers and text editors and the rows of trees up and down (they scroll),
// the texts of password fields and of word-wrapping multi-line fields, where the children of a scrolling
// group lie (they scroll), the labels of tabs, and window titles. A measured text may reach 2 pixels past
// its box at the bottom: its height includes the gap below its last line. Touching is not overlapping.
#pragma once

#include <string>
#include <vector>

#include "app/label_geometry.h"

class Fl_Widget;
class Fl_Window;

using LayoutRect = PixelRect;

struct LayoutProblem {
    enum class Kind {
        overlap,   // a widget or label lies on another (`other` names it)
        outside,   // a widget or label lies outside its window or parent group (`other` names that)
        text_cut,  // a text does not fit the box it is drawn in
        contrast,  // a text does not stand out enough from what it is drawn on
    };
    Kind kind = Kind::overlap;
    std::string widget;  // the widget, named by its label or its kind and place
    std::string other;   // the other widget or the group (empty for a cut text)
    std::string detail;  // what, with the rectangles in window pixels
};

// Every problem of the window's visible widgets.
std::vector<LayoutProblem> check_layout(Fl_Window* window);

// A widget's name in problems: its label with line breaks as "\n" and symbols kept, or, without a
// label, its kind and its place ("choice at 500,570").
std::string layout_name(const Fl_Widget* widget);

// The rectangle of the widget's label as the toolkit draws it (w = 0 when it draws none), in window
// pixels.
LayoutRect label_rect(const Fl_Widget* widget);

// The contrast ratio of two toolkit colours (1 to 21), from their relative luminances.
double contrast_ratio(unsigned int colour_a, unsigned int colour_b);

// The least contrast ratio a text must reach, and large text (24 pixels, or bold from 19).
inline constexpr double kLeastTextContrast = 4.5;
inline constexpr double kLeastLargeTextContrast = 3.0;

// "overlap", "outside", "text cut" or "contrast".
const char* kind_name(LayoutProblem::Kind kind);
