// Changing a widget's label so that nothing of the old text stays on the screen.
//
// The toolkit redraws, for a new label, only the place the new text takes (or the widget itself); a label
// drawn outside its widget, or wider than it, keeps the pixels of a longer old text beside the new one
// ("Layer 5937" for layer 593). Here the window redraws the places of both texts.
#pragma once

class Fl_Widget;

// Where a widget's label text is drawn, in its window's coordinates.
struct LabelArea {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// The rectangle the widget's label covers as the toolkit draws it (inside the widget or beside it, by its
// alignment), a few pixels wider on every side for the anti-aliased edges; empty without a label. It
// measures the text: the display must be open.
LabelArea drawn_label_area(const Fl_Widget& widget);

// Gives the widget a copy of `text` as its label and has its window redraw the old label's and the new
// label's areas (and the widget). Does nothing more when the widget is in no shown window.
void relabel_widget(Fl_Widget& widget, const char* text);
