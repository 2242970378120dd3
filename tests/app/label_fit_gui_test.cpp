// Fitting texts into the room the layout gives them, on a small window of its own: a button label, a
// label beside an input that would run onto its neighbour, the items of a choice, the labels of a row of
// tabs and the titles of a menu bar, each made longer than its room, are drawn in a smaller font until
// the layout check finds nothing wrong; put back, each text has its own size again. A text too long for
// any size keeps the smallest one, and what lies on another page of a row of tabs is no obstacle.
#include "app/label_fit.h"

#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>

#include <functional>
#include <string>
#include <utility>

#include "app/label_geometry.h"
#include "support/gui_test_support.h"
#include "support/layout_check.h"

namespace {

class LabelFit : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        window = std::make_unique<Fl_Double_Window>(400, 300);
        bar = new Fl_Menu_Bar(0, 0, 400, 25);
        bar->add("File");
        bar->add("Edit");
        // As the main window's Open and Save: large bold labels.
        button = new Fl_Button(10, 35, 80, 30, "Open");
        button->labelsize(20);
        button->labelfont(FL_BOLD);
        other_button = new Fl_Button(100, 35, 80, 30, "Save");
        other_button->labelsize(20);
        other_button->labelfont(FL_BOLD);
        // Labels left of their inputs; the second input's label must keep off the first input.
        first = new Fl_Input(60, 75, 60, 22, "Width");
        second = new Fl_Input(200, 75, 60, 22, "Loops");
        choice = new Fl_Choice(10, 105, 150, 25);
        choice->add("Fast");
        choice->add("Precise");
        choice->value(0);
        tabs = new Fl_Tabs(10, 140, 300, 150);
        page_a = new Fl_Group(10, 165, 300, 125, "Style");
        // On the first page: an input whose label has room to its left up to the page's edge only.
        on_page = new Fl_Input(150, 180, 80, 22, "Name");
        page_a->end();
        page_b = new Fl_Group(10, 165, 300, 125, "Support");
        // On the other page, where the first page's label would reach: no obstacle.
        new Fl_Input(20, 180, 60, 22);
        page_b->end();
        page_b->hide();
        tabs->end();
        window->end();
        fitter.remember(window.get());
        show_and_wait(window.get());
    }
    void TearDown() override { window.reset(); }

    std::string problems() {
        std::string list;
        for (const LayoutProblem& p : check_layout(window.get()))
            list += std::string(kind_name(p.kind)) + " " + p.widget + " / " + p.other + " " + p.detail + "\n";
        return list;
    }

    TextFitter fitter;
    std::unique_ptr<Fl_Double_Window> window;
    Fl_Menu_Bar* bar = nullptr;
    Fl_Button* button = nullptr;
    Fl_Button* other_button = nullptr;
    Fl_Input* first = nullptr;
    Fl_Input* second = nullptr;
    Fl_Choice* choice = nullptr;
    Fl_Tabs* tabs = nullptr;
    Fl_Group* page_a = nullptr;
    Fl_Group* page_b = nullptr;
    Fl_Input* on_page = nullptr;
};

}  // namespace

TEST_F(LabelFit, LongerTextsShrinkUntilTheyFitAndGrowBackWhenShorter) {
    ASSERT_EQ(problems(), "") << "the window as laid out";
    fitter.fit_window(window.get());
    EXPECT_EQ(button->labelsize(), 20) << "a text that fits keeps its size";

    bar->replace(0, "Datei-und-Projektverwaltung");
    bar->replace(1, "Bearbeitungswerkzeuge-und-Ansichten");
    button->label("Oeffnen!");
    other_button->label("Speichern");
    second->label("Schleifenanzahl");
    choice->replace(1, "Sehr genau, aber langsam");
    page_a->label("Druckstil und Oberflaeche");
    page_b->label("Stuetzmaterial und Haftung");
    on_page->label("Bezeichnung");
    ASSERT_NE(problems(), "") << "the longer texts do not fit as they are";

    fitter.fit_window(window.get());
    window->redraw();
    pump_events(0.05);
    EXPECT_EQ(problems(), "");
    EXPECT_LT(button->labelsize(), 20);
    EXPECT_GE(button->labelsize(), kSmallestFittedSize);
    EXPECT_LT(second->labelsize(), FL_NORMAL_SIZE);
    EXPECT_EQ(first->labelsize(), FL_NORMAL_SIZE) << "its own label still fits";
    EXPECT_LT(choice->textsize(), FL_NORMAL_SIZE);
    EXPECT_LT(page_a->labelsize(), FL_NORMAL_SIZE);
    EXPECT_EQ(page_a->labelsize(), page_b->labelsize()) << "a row of tabs keeps one size";
    EXPECT_LT(bar->textsize(), FL_NORMAL_SIZE);
    // What lies on the hidden page is no obstacle: the label shrank for the page's edge alone.
    const Fl_Fontsize page_label = on_page->labelsize();
    EXPECT_GT(page_label, kSmallestFittedSize);

    // The English back: every text at its own size again.
    bar->replace(0, "File");
    bar->replace(1, "Edit");
    button->label("Open");
    other_button->label("Save");
    second->label("Loops");
    choice->replace(1, "Precise");
    page_a->label("Style");
    page_b->label("Support");
    on_page->label("Name");
    fitter.fit_window(window.get());
    EXPECT_EQ(button->labelsize(), 20);
    EXPECT_EQ(second->labelsize(), FL_NORMAL_SIZE);
    EXPECT_EQ(choice->textsize(), FL_NORMAL_SIZE);
    EXPECT_EQ(page_a->labelsize(), FL_NORMAL_SIZE);
    EXPECT_EQ(bar->textsize(), FL_NORMAL_SIZE);
    EXPECT_EQ(problems(), "");
}

// One label changed while the program runs is fitted on its own; a text too long for any size keeps the
// smallest one.
TEST_F(LabelFit, OneChangedLabelIsFittedOnItsOwn) {
    button->label("Anhalten");
    fitter.fit_widget(button);
    EXPECT_LT(button->labelsize(), 20);
    EXPECT_EQ(problems(), "");
    button->label("Open");
    fitter.fit_widget(button);
    EXPECT_EQ(button->labelsize(), 20);

    button->label("Eine Beschriftung, die auf keinen Knopf dieser Groesse passt");
    fitter.fit_widget(button);
    EXPECT_EQ(button->labelsize(), kSmallestFittedSize);
}

// Only what is drawn where a label is drawn shrinks it: a widget scrolled out of a scroll's view, one of a
// group that clips it away, and a hidden one are not drawn there; one that is drawn there is.
TEST_F(LabelFit, OnlyWhatIsDrawnOverALabelShrinksIt) {
    const struct {
        const char* case_name;
        bool shrinks;
        std::function<Fl_Widget*(const PixelRect&)> make;  // an obstacle (or its holder) where `over` is
    } rows[] = {
        {"drawn over it", true,
         [](const PixelRect& over) {
             auto* box = new Fl_Box(FL_FLAT_BOX, over.x, over.y, over.w, over.h, nullptr);
             return box;
         }},
        {"hidden", false,
         [](const PixelRect& over) {
             auto* box = new Fl_Box(FL_FLAT_BOX, over.x, over.y, over.w, over.h, nullptr);
             box->hide();
             return box;
         }},
        {"scrolled out of a scroll's view", false,
         [](const PixelRect& over) {
             auto* scroll = new Fl_Scroll(200, 200, 150, 60);
             new Fl_Box(FL_FLAT_BOX, over.x, over.y, over.w, over.h, nullptr);
             scroll->end();
             return scroll;
         }},
        {"clipped away by its group", false,
         [](const PixelRect& over) {
             auto* group = new Fl_Group(200, 200, 50, 50);
             new Fl_Box(FL_FLAT_BOX, over.x, over.y, over.w, over.h, nullptr);
             group->end();
             group->clip_children(1);
             return group;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.case_name);
        window->begin();
        Fl_Widget* obstacle = row.make(rect_of(button));
        window->end();
        fitter.fit_window(window.get());
        if (row.shrinks) {
            EXPECT_LT(button->labelsize(), 20);
        } else {
            EXPECT_EQ(button->labelsize(), 20);
        }
        window->remove(obstacle);
        delete obstacle;
    }
}

// Tab labels too long even at the smallest size are cut short: each keeps its beginning and ends with an
// ellipsis, and the row fits; never a fragment of a label's end. Put back, they are whole again.
TEST_F(LabelFit, TabLabelsTooLongForTheSmallestSizeKeepTheirBeginning) {
    const std::string style = "Druckstil und Oberflaechenbeschaffenheit aller Schichten";
    const std::string support = "Stuetzmaterial und Haftung am Druckbett";
    page_a->label(style.c_str());
    page_b->label(support.c_str());
    fitter.fit_window(window.get());
    EXPECT_EQ(page_a->labelsize(), kSmallestFittedSize);
    EXPECT_LE(tabs_needed_width(tabs), tabs->w());
    for (const auto& [page, whole] : {std::pair{page_a, style}, std::pair{page_b, support}}) {
        const std::string shown = page->label();
        SCOPED_TRACE(shown);
        ASSERT_GT(shown.size(), std::string("\u2026").size() + 3);
        EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
        const std::string kept = shown.substr(0, shown.size() - 3);
        EXPECT_EQ(whole.rfind(kept, 0), 0u) << "the beginning of the label";
    }
    window->redraw();
    pump_events(0.05);
    EXPECT_EQ(problems(), "");
    screenshot_window(window.get(), "label_fit_cut_tabs");

    page_a->label("Style");
    page_b->label("Support");
    fitter.fit_window(window.get());
    EXPECT_STREQ(page_a->label(), "Style");
    EXPECT_EQ(page_a->labelsize(), FL_NORMAL_SIZE);
    // Relabelled, the text is whole again too: the fitter gives back only the labels it cut.
    page_a->label(style.c_str());
    fitter.fit_window(window.get());
    page_a->label("Style");
    fitter.fit_window(window.get());
    EXPECT_STREQ(page_a->label(), "Style");
}
