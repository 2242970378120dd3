/*
 * Supplies the program's single widget animator: a function-local static host that moves toolkit
 * widgets, paired with a clock that reads the processor clock in seconds. Callers such as
 * animate_settings_panel add tweens. While the animator asks for stepping, the host keeps
 * animation_idle_cb registered, and that callback runs step_tweens on every idle pass. Refreshing
 * a group re-records its children's sizes, so later window resizes start from the tweened
 * geometry.
 */
#include "app/widget_animation.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include "app/main_ui.h"
#include "platform/clock.h"

namespace {

class ToolkitTweenHost : public TweenHost {
  public:
    void resize(void* widget, const WidgetRect& r) override {
        static_cast<Fl_Widget*>(widget)->resize(r.x, r.y, r.w, r.h);
    }
    void* refresh_target(void* widget) override {
        auto* w = static_cast<Fl_Widget*>(widget);
        // The parent is redrawn rather than the widget so the area the widget leaves as it shrinks
        // is repainted too; a widget with no parent refreshes itself.
        return w->parent() ? static_cast<Fl_Widget*>(w->parent()) : w;
    }
    void refresh(void* widget) override {
        auto* w = static_cast<Fl_Widget*>(widget);
        if (Fl_Group* group = w->as_group()) group->init_sizes();
        w->redraw();
    }
    void set_stepping(bool active) override {
        if (active) {
            // The has_idle check keeps a repeated start from adding the callback a second time.
            if (!Fl::has_idle(animation_idle_cb)) Fl::add_idle(animation_idle_cb);
        } else {
            Fl::remove_idle(animation_idle_cb);
        }
    }
};

double clock_seconds() {
    // Ticks divided by ticks per second, in double, so fractions of a second survive.
    return static_cast<double>(processor_clock_ms()) / static_cast<double>(kProcessorClockTicksPerSecond);
}

}  // namespace

WidgetAnimator& widget_animator() {
    static ToolkitTweenHost host;
    static WidgetAnimator animator(host, clock_seconds);
    return animator;
}

void animation_idle_cb(void*) {
    widget_animator().step_tweens();
}

WidgetRect widget_rect(const Fl_Widget* widget) {
    return {widget->x(), widget->y(), widget->w(), widget->h()};
}

void MainUI::animate_settings_panel(double duration_s, bool smooth) {
    Fl_Widget* panel = widgets.get(Kept::upper_group);
    const Fl_Double_Window* main = main_window();
    const WidgetRect from = widget_rect(panel);
    // The panel reaches down to the window's bottom edge.
    const int height = main->h() - from.y;
    // Example: a panel at y 120 in a window 600 high gets height 480; a zero or negative window
    // width or height falls back to the panel's own.
    const WidgetRect to{from.x, from.y, main->w() > 0 ? main->w() : from.w, height > 0 ? height : from.h};
    WidgetAnimator& animator = widget_animator();
    animator.add_tween(make_tween(panel, from, to, animator.now(), duration_s, smooth));
}
