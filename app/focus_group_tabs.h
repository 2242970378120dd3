// Tab group that reports pointer and focus events: the settings panel's tabs, which read the settings back
// when the pointer leaves them and refresh the panel when a tab is clicked.
#pragma once

#include <FL/Fl_Tabs.H>

class FocusGroupTabs : public Fl_Tabs {
  public:
    using Hook = void (*)();

    FocusGroupTabs(int x, int y, int w, int h, const char* label = nullptr) : Fl_Tabs(x, y, w, h, label) {}

    // Lets the tabs handle the event, then calls the hook of pushes, releases, entering, leaving, focus and
    // unfocus. With a leave (or unfocus) hook set, entering (or taking the focus) is reported as handled so
    // that the toolkit keeps sending the matching leave (or unfocus) event.
    int handle(int event) override;

    Hook enter_hook = nullptr;
    Hook leave_hook = nullptr;
    Hook focus_hook = nullptr;
    Hook unfocus_hook = nullptr;
    Hook push_hook = nullptr;
    Hook release_hook = nullptr;
};
