/*
 * Computes tween positions and drives them through a TweenHost. make_tween fixes a tween's times,
 * and tween_rect interpolates its rectangle. The animator keeps one tween per widget, steps or
 * finishes them all, and refreshes each touched parent once. The host's stepping is switched on
 * when the list grows from empty and off when it empties, so list changes go through add_tween or
 * set_list.
 */
#include "app/widget_tweens.h"

#include <algorithm>
#include <set>

WidgetTween make_tween(void* widget, WidgetRect from, WidgetRect to, double start_s, double duration_s,
                       bool smooth) {
    WidgetTween tween;
    tween.widget = widget;
    tween.smooth = smooth;
    tween.start_s = start_s;
    tween.from = from;
    tween.to = to;
    // A negative duration counts as zero, and the inverse of 1 avoids dividing by zero. End then
    // equals start, so step_tweens leaves the widget alone while now <= start and puts it straight
    // on its target at any later time.
    const double duration = std::max(duration_s, 0.0);
    tween.end_s = start_s + duration;
    tween.inverse_duration = duration > 0 ? 1.0 / duration : 1.0;
    return tween;
}

WidgetRect tween_rect(const WidgetTween& tween, double now_s) {
    if (now_s <= tween.start_s) return tween.from;
    if (now_s >= tween.end_s) return tween.to;
    double t = (now_s - tween.start_s) * tween.inverse_duration;
    // Smoothstep eases both ends: t = 0.25 becomes 0.0625 * 2.5 = 0.15625, while t = 0.5 stays
    // 0.5.
    if (tween.smooth) t = t * t * (3 - 2 * t);
    // The added 0.5 makes truncation round to nearest for non-negative results; for example, 10 to
    // 20 at t = 0.25 gives 10.5 + 2.5 = 13.
    auto part = [t](int from, int to) { return static_cast<int>(from + 0.5 + (to - from) * t); };
    return {part(tween.from.x, tween.to.x), part(tween.from.y, tween.to.y), part(tween.from.w, tween.to.w),
            part(tween.from.h, tween.to.h)};
}

void WidgetAnimator::add_tween(const WidgetTween& tween) {
    for (WidgetTween& existing : tweens_) {
        if (existing.widget == tween.widget) {
            existing = tween;
            return;
        }
    }
    tweens_.push_back(tween);
    if (tweens_.size() == 1) host_.set_stepping(true);
}

int WidgetAnimator::step_tweens() {
    if (tweens_.empty()) return 0;
    const double now_s = now();
    std::vector<void*> targets;
    std::vector<WidgetTween> staying;
    for (const WidgetTween& tween : tweens_) {
        // The refresh target is taken for every tween, including one not yet started, so its
        // parent is refreshed too.
        targets.push_back(host_.refresh_target(tween.widget));
        if (now_s <= tween.start_s) {
            staying.push_back(tween);
            continue;
        }
        host_.resize(tween.widget, tween_rect(tween, now_s));
        if (now_s < tween.end_s) staying.push_back(tween);
    }
    // Going through set_list lets the host stop stepping once the last tween has finished.
    set_list(std::move(staying));
    refresh(targets);
    return static_cast<int>(tweens_.size());
}

void WidgetAnimator::finish_tweens() {
    if (tweens_.empty()) return;
    std::vector<void*> targets;
    for (const WidgetTween& tween : tweens_) {
        targets.push_back(host_.refresh_target(tween.widget));
        host_.resize(tween.widget, tween.to);
    }
    set_list({});
    refresh(targets);
}

void WidgetAnimator::set_list(std::vector<WidgetTween> tweens) {
    const bool had = !tweens_.empty();
    tweens_ = std::move(tweens);
    if (had && tweens_.empty()) host_.set_stepping(false);
}

void WidgetAnimator::refresh(const std::vector<void*>& targets) {
    // Each touched parent once, in address order.
    for (void* target : std::set<void*>(targets.begin(), targets.end())) host_.refresh(target);
}
