// The program's one widget animator on the window toolkit: tweens resize real widgets, the touched
// parents re-record their child sizes and redraw, and the toolkit's idle callback that advances them is
// registered only while a tween exists. Time is the monotonic processor clock (platform/clock.h) in
// seconds, as a double. Main thread only.
#pragma once

#include "app/widget_tweens.h"

class Fl_Widget;

// The program-wide animator.
WidgetAnimator& widget_animator();

// The idle callback that steps the animator; registered with the toolkit while tweens exist.
void animation_idle_cb(void* data);

// A widget's rectangle.
WidgetRect widget_rect(const Fl_Widget* widget);
