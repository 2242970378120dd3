// Fitting the texts of the program's windows into the room their layout gives them. A translation, or a
// text the program writes while it runs, can be longer than the English the windows were laid out for: a
// label that no longer fits its box, or that runs onto another widget or out of its group, the items of a
// choice wider than the choice, menu titles wider than their bar and tab labels wider than their row are
// drawn in a smaller font, the largest that fits, down to kSmallestFittedSize pixels (a text too long even
// then keeps that size; the labels of a row of tabs too long even then are cut short, each keeping its
// beginning and ending with an ellipsis, never a fragment of the text). Where a label lies and what it may
// not lie on follows app/label_geometry.h, the rules the layout check of the tests judges the windows by;
// widgets on other pages of a row of tabs never show together, and the children of a pack never lie on each
// other (the pack lines them up when it draws), so neither counts.
//
// What is drawn of a window counts, and only where it shows: hidden widgets do not, nor what a scroll
// has scrolled out of its view (a model list's tiles above it stand over the buttons there, undrawn).
//
// The sizes the widgets were built with are remembered, so that a text that fits again (English back) is
// drawn at its own size, and so are the whole texts of the tabs cut short. Widgets that are made anew while
// the program runs (the model list's tiles, the colour key's rows) are not remembered: they are fitted from
// the size they have. Needs an open display to measure texts; without one nothing is done. Main thread only.
#pragma once

#include <FL/Enumerations.H>

#include <map>
#include <set>
#include <string>

class Fl_Tabs;
class Fl_Widget;
class Fl_Window;

inline constexpr Fl_Fontsize kSmallestFittedSize = 8;

class TextFitter {
  public:
    // Remembers the sizes of the widgets under `root` (itself included) as their own, not looking into the
    // `skipped` groups.
    void remember(Fl_Widget* root, const std::set<const Fl_Widget*>& skipped = {});
    // Forgets every remembered size (the windows go).
    void forget_all() {
        own_sizes_.clear();
        cut_labels_.clear();
    }

    // Fits every text of the window (each remembered widget from its own sizes).
    void fit_window(Fl_Window* window);
    // Fits the texts of one widget whose label just changed (from its own sizes when remembered).
    void fit_widget(Fl_Widget* widget);
    // The whole text of a widget's label: what it shows, unless it is a tab label cut short.
    std::string whole_label(const Fl_Widget* widget) const;

  private:
    struct OwnSizes {
        Fl_Fontsize label = 0;
        Fl_Fontsize text = 0;  // a choice's or a menu bar's items; 0 for other widgets
    };
    // A tab's label cut short: the whole text and the text shown instead.
    struct CutLabel {
        std::string whole, shown;
    };
    void restore(Fl_Widget* widget);
    void restore_tree(Fl_Widget* root);
    void fit_items(Fl_Widget* widget);
    void cut_tab_labels(Fl_Tabs* tabs);

    std::map<const Fl_Widget*, OwnSizes> own_sizes_;
    std::map<const Fl_Widget*, CutLabel> cut_labels_;
};

// The program's fitter.
TextFitter& text_fitter();
