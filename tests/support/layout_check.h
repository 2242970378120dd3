// The layout of a shown window, judged as a person looking at it would: every visible widget and every
// label (measured with the toolkit's own text measure at the font and size it is drawn with, placed where
// the toolkit draws it) must lie inside its window and its parent group and on no other widget or label,
// and every text must fit the box it is drawn in: inside labels, the shown text of inputs and outputs,
// the values of value sliders and counters, every item of a choice, the labels of a row of tabs and of a
// menu bar. The widget trees are walked as they stand, so widgets added later are judged too.
//
// Not judged: the contents of trees, browsers and text editors (they scroll), the texts of password fields
// and of word-wrapping multi-line fields, where the children of a scrolling group lie (they scroll), and
// window titles. A measured text may reach 2 pixels past its box at the bottom: its height includes the
// gap below its last line. Touching is not overlapping.
#pragma once

#include <string>
#include <vector>

class Fl_Widget;
class Fl_Window;

struct LayoutRect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct LayoutProblem {
    enum class Kind {
        overlap,   // a widget or label lies on another (`other` names it)
        outside,   // a widget or label lies outside its window or parent group (`other` names that)
        text_cut,  // a text does not fit the box it is drawn in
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

// "overlap", "outside" or "text cut".
const char* kind_name(LayoutProblem::Kind kind);
