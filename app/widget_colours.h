// What a widget's texts are drawn on, read from the widgets themselves: whether a widget paints its whole
// box in its colour, and the colour of what lies behind it. The colour scheme picks the label colours
// with these; the layout check of the tests judges the contrast of what the windows draw with them.
#pragma once

#include <FL/Enumerations.H>

#include "app/colour_scheme.h"

class Fl_Widget;

// The toolkit's colour map as a colour resolver (an index to its 0xRRGGBB00 value).
ToolkitColour toolkit_colour_map(ToolkitColour index);

// Whether a widget paints its whole box in its colour: a window always; a frame or no box lets what lies
// behind it show.
bool fills_box(const Fl_Widget* widget);

// The colour around a widget: that of the nearest enclosing group or window that fills its box, or the
// toolkit's background colour when none does.
Fl_Color colour_behind(const Fl_Widget* widget);
