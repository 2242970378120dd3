// Where the toolkit draws the texts of a widget and how much room they take, measured with the toolkit's
// own text measure at the font and size they are drawn with: a widget's label (inside its box or beside it,
// with its image), the items of a choice, the labels of a row of tabs and the titles of a menu bar. And
// when two drawn things lie on each other as a person looking at the window would judge it.
//
// The program fits translated texts with these (app/label_fit.h); the layout check of the tests judges
// every window with the same rules. Needs an open display for the measures. Main thread only.
#pragma once

#include <FL/Enumerations.H>

#include <vector>

class Fl_Choice;
class Fl_Group;
class Fl_Menu_Bar;
class Fl_Tabs;
class Fl_Widget;

// A rectangle in window pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

bool is_empty(const PixelRect& r);
PixelRect intersection(const PixelRect& a, const PixelRect& b);
bool lies_inside(const PixelRect& inner, const PixelRect& outer);
PixelRect rect_of(const Fl_Widget* widget);
// Where `group` lets its child `child` show, `clip` being where the group itself shows: a scroll shows
// its children (not its scroll bars) only within its view, inside its frame and off its scroll bars; a
// group that clips its children shows them only within itself; any other group lets them lie anywhere
// within `clip`. What lies outside is not drawn, and lies on nothing.
PixelRect child_clip(const Fl_Group* group, const Fl_Widget* child, const PixelRect& clip);

// A measured text's height includes the gap below its last line, which holds no ink; a text may reach
// this far past its box.
constexpr int kTextLineGap = 2;

struct TextSize {
    int w = 0, h = 0;
};

// The size of a text as the toolkit measures it for drawing: mnemonics ("&") as drawn when `shortcut`,
// symbols ("@->") when `symbols`; `wrap` > 0 wraps at that width.
TextSize measure_text(const char* text, Fl_Font font, Fl_Fontsize size, bool shortcut, bool symbols,
                      int wrap = 0);

// Whether the widget draws its label's mnemonic underlined (instead of the "&").
bool draws_shortcut(const Fl_Widget* widget);
// A label that is one symbol and nothing else ("@-42<", "@+2menu"): it is drawn to fill its box.
bool only_symbol(const char* label);

// Where a widget's label is drawn.
struct LabelPlace {
    PixelRect drawn;  // its text and its image; empty when the widget draws no label
    PixelRect fit;    // inside labels: where it must fit; else empty
    bool inside = false;
    std::vector<PixelRect> parts;  // the text and the image apart (a label without an image: `drawn`)
};
LabelPlace label_place(const Fl_Widget* widget);
// Whether an inside label fits the room of `place`.
bool label_fits(const LabelPlace& place);

// Whether a widget paints anything besides its label (a frameless box or group does not).
bool has_body(const Fl_Widget* widget);

// One drawn thing of a window: a widget's body or its label (or a part of it).
struct DrawnItem {
    const Fl_Widget* widget = nullptr;
    PixelRect rect;
    bool label = false;
};
// Whether two drawn things of different widgets lie on each other: a group's label must keep off the
// group's children, which may otherwise lie on the group; what lies within a framed group's inner area
// lies on nothing of it; touching is not overlapping.
bool items_overlap(const DrawnItem& a, const DrawnItem& b);

// The room in which a choice draws its shown item (between its box's left edge and its arrow).
PixelRect choice_text_area(const Fl_Choice* choice);
// The items of a choice as it draws them: each shown item's text, font and size.
struct ChoiceItemText {
    const char* text = nullptr;
    Fl_Font font = FL_HELVETICA;
    Fl_Fontsize size = FL_NORMAL_SIZE;
};
std::vector<ChoiceItemText> choice_item_texts(const Fl_Choice* choice);
// The width of the widest item of a choice, as drawn.
int widest_choice_item(const Fl_Choice* choice);
// The width a row of tabs needs for the labels of its tabs (the toolkit squeezes them into less and
// cuts the labels).
int tabs_needed_width(const Fl_Tabs* tabs);
// The width a menu bar needs for the titles of its visible menus.
int menu_bar_needed_width(const Fl_Menu_Bar* bar);
