/*
 * Answers colour questions from the live widget tree and changes nothing. fills_box decides
 * whether a widget's box paints over what lies behind it. colour_behind walks up the parents until
 * one does.
 */
#include "app/widget_colours.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

ToolkitColour toolkit_colour_map(ToolkitColour index) {
    return Fl::get_color(static_cast<Fl_Color>(index));
}

bool fills_box(const Fl_Widget* widget) {
    // The toolkit's type query is not const.
    if (const_cast<Fl_Widget*>(widget)->as_window()) return true;
    const Fl_Boxtype box = widget->box();
    if (box == FL_NO_BOX) return false;
    // These box types draw only an outline, so a frame counts as not filling, just as no box does.
    for (const Fl_Boxtype frame :
         {FL_UP_FRAME, FL_DOWN_FRAME, FL_THIN_UP_FRAME, FL_THIN_DOWN_FRAME, FL_ENGRAVED_FRAME,
          FL_EMBOSSED_FRAME, FL_BORDER_FRAME, FL_SHADOW_FRAME, FL_ROUNDED_FRAME, FL_OVAL_FRAME})
        if (box == frame) return false;
    return true;
}

Fl_Color colour_behind(const Fl_Widget* widget) {
    for (const Fl_Group* parent = widget->parent(); parent; parent = parent->parent())
        if (fills_box(parent)) return parent->color();
    return FL_BACKGROUND_COLOR;
}
