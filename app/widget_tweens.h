// Widget animation without the window toolkit: each tween takes one widget from its rectangle to a target
// rectangle over a span of time, linearly or with an ease-in-out curve, and the animator advances all of
// them from one clock. The toolkit side (app/widget_animation.h) resizes the real widgets, refreshes their
// parents and keeps an idle callback registered only while a tween exists, so nothing spins while nothing
// moves. Tests drive the animator with their own host and clock. Main thread only.
#pragma once

#include <functional>
#include <vector>

struct WidgetRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WidgetRect&) const = default;
};

// One animation. Times are seconds of the animator's clock.
struct WidgetTween {
    void* widget = nullptr;
    bool smooth = false;  // ease-in-out t^2 (3 - 2t) when set, linear otherwise
    double start_s = 0;
    WidgetRect from;
    double end_s = 0;
    WidgetRect to;
    double inverse_duration = 1;  // 1 / (end - start), or 1 when the duration is 0
};

// A tween of `widget` from `from` to `to`, starting at `start_s` and lasting max(duration, 0) seconds.
WidgetTween make_tween(void* widget, WidgetRect from, WidgetRect to, double start_s, double duration_s,
                       bool smooth);

// Where a tween's widget stands at `now_s` (before the start: its start rectangle; from the end on: the
// target).
WidgetRect tween_rect(const WidgetTween& tween, double now_s);

// What the animator does to widgets.
class TweenHost {
  public:
    virtual ~TweenHost() = default;
    virtual void resize(void* widget, const WidgetRect& rect) = 0;
    // The widget to refresh after a step: the widget's parent, or the widget itself without one.
    virtual void* refresh_target(void* widget) = 0;
    // Re-records a group's child sizes and redraws the widget.
    virtual void refresh(void* widget) = 0;
    // Called with true when the first tween arrives and with false when the last one is gone.
    virtual void set_stepping(bool active) = 0;
};

class WidgetAnimator {
  public:
    using Clock = std::function<double()>;  // seconds

    WidgetAnimator(TweenHost& host, Clock clock) : host_(host), clock_(std::move(clock)) {}

    // The clock's present time, seconds.
    double now() const { return clock_(); }

    // Replaces the tween of the same widget in place, or appends the tween.
    void add_tween(const WidgetTween& tween);
    // Advances every tween: a tween not yet started leaves its widget alone, a finished one puts it on
    // its target and ends, the others move it part of the way. Refreshes the touched widgets' parents and
    // returns the number of tweens left (0 with none, and then nothing happens).
    int step_tweens();
    // Puts every widget on its target, refreshes and ends all tweens.
    void finish_tweens();

    const std::vector<WidgetTween>& tweens() const { return tweens_; }

  private:
    void refresh(const std::vector<void*>& targets);
    void set_list(std::vector<WidgetTween> tweens);

    TweenHost& host_;
    Clock clock_;
    std::vector<WidgetTween> tweens_;
};
