// A button whose caption names what a press does now: the main window's "Slice", which reads "Stop" while
// a load, a slice or a save runs and "Save" once the models are sliced. The caption can change while the
// user's press is on its way: a load ends before the press is handled, or the first click of a double
// click started a slice that the button now offers to stop. The button tells which caption was pressed:
// the one it showed when the user pressed it, a caption drawn too short a time before the press for a
// person to have seen it counting as not yet seen; and whether the press was the second click of a
// double click. Main thread only.
#pragma once

#include <FL/Fl_Button.H>

#include <cstdint>
#include <functional>
#include <string>

class CommandButton : public Fl_Button {
  public:
    CommandButton(int x, int y, int w, int h, const char* label) : Fl_Button(x, y, w, h, label) {}

    // A caption drawn for less than this before a press was not seen by the one who pressed.
    static constexpr int64_t kSeeingTime_ms = 400;

    struct Press {
        std::string caption;        // the caption the user pressed
        bool second_click = false;  // the second click of a double click
        std::string first_caption;  // then: the caption the first click pressed
    };
    // The press that the callback running now answers: the click whose release runs it, or, when the
    // callback runs otherwise (a shortcut key, a program's call), the caption shown now.
    Press press() const;

    // The caption last drawn, and whether it has been on screen long enough to be seen.
    const std::string& drawn_caption() const { return drawn_; }
    bool caption_seen() const;

    // The clock the seeing time is measured with (ms); a test may hold it.
    static std::function<int64_t()>& clock();

    int handle(int event) override;

  protected:
    void draw() override;

  private:
    std::string seen_caption() const;

    std::string drawn_, drawn_before_;
    int64_t drawn_at_ms_ = 0;
    Press pushed_;            // the last push
    bool releasing_ = false;  // the release of that push is being handled
};
