/*
 * Passes each event to the normal tab handling first, then calls the one hook stored for that
 * event kind. The tabs' own result is returned, raised to handled only for entering and focus when
 * the matching leave or unfocus hook exists.
 */
#include "app/focus_group_tabs.h"

#include <FL/Fl.H>

int FocusGroupTabs::handle(int event) {
    int result = Fl_Tabs::handle(event);
    Hook hook = nullptr;
    switch (event) {
        case FL_PUSH:
            hook = push_hook;
            break;
        case FL_RELEASE:
            hook = release_hook;
            break;
        case FL_ENTER:
            if (leave_hook) result |= 1;
            hook = enter_hook;
            break;
        case FL_LEAVE:
            hook = leave_hook;
            break;
        case FL_FOCUS:
            if (unfocus_hook) result |= 1;
            hook = focus_hook;
            break;
        case FL_UNFOCUS:
            hook = unfocus_hook;
            break;
        default:
            break;
    }
    // A hook runs after the tabs have handled the event; an event kind with no hook set, or any
    // other event, calls nothing.
    if (hook) hook();
    return result;
}
