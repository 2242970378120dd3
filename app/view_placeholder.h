// The area where the 3D view goes. Until the view draws there it stays empty; like the view, it reports
// the end of each frame it draws, which keeps the docked settings window under the main window.
#pragma once

#include <FL/Fl_Box.H>

#include <functional>

class ViewPlaceholder : public Fl_Box {
  public:
    ViewPlaceholder(int x, int y, int w, int h, const char* label = nullptr) : Fl_Box(x, y, w, h, label) {}

    void draw() override {
        Fl_Box::draw();
        if (frame_drawn) frame_drawn();
    }

    std::function<void()> frame_drawn;
};
