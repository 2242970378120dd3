// Widget animation on a clock the test sets: where tweens put their widgets, replacement of a running
// tween, the refresh of the touched parents, and the idle stepping that runs only while tweens exist.
#include "app/widget_tweens.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Widgets are plain rectangles; the parent of widget `w` is `parents[w]` when set.
class FakeHost : public TweenHost {
  public:
    // The last rectangle that resize gave each widget.
    std::map<void*, WidgetRect> rects;
    // A widget with no entry here is its own refresh target.
    std::map<void*, void*> parents;
    // Every refresh call, in order, so the tests can count them.
    std::vector<void*> refreshed;
    // One entry per set_stepping call, so the tests see each switch of idle stepping on or off,
    // not only the final state.
    std::vector<bool> stepping_changes;

    void resize(void* widget, const WidgetRect& rect) override { rects[widget] = rect; }
    // Returns the widget's parent when one is set, else the widget itself.
    void* refresh_target(void* widget) override {
        auto it = parents.find(widget);
        return it == parents.end() ? widget : it->second;
    }
    void refresh(void* widget) override { refreshed.push_back(widget); }
    void set_stepping(bool active) override { stepping_changes.push_back(active); }
};

// The animator reads `now` through a lambda that captures it by reference, so the tests move time
// just by changing it.
struct Clock {
    double now = 100.0;
};

// These globals serve only for their distinct addresses as widget keys; their values are never
// read.
int widget_a, widget_b, group;
void* const A = &widget_a;
void* const B = &widget_b;

// One table row. An `expected` of all -1 is the sentinel placed before the step, meaning the step
// must not resize the widget. `left` is the count that step_tweens returns.
struct TweenCase {
    const char* name;
    double duration;
    bool smooth;
    double elapsed;  // time since the start when stepped
    WidgetRect expected;
    int left;  // tweens left after the step
};

// From (0, 0, 100, 400) to (20, 40, 300, 0).
const TweenCase kTweenCases[] = {
    {"LinearAQuarterOfTheWay", 1.0, false, 0.25, {5, 10, 150, 300}, 1},
    {"SmoothHalfWayMovesHalf", 2.0, true, 1.0, {10, 20, 200, 200}, 1},
    {"SmoothQuarterIsEased", 1.0, true, 0.25, {3, 6, 131, 338}, 1},
    {"DurationZeroArrivesAtOnce", 0.0, false, 0.001, {20, 40, 300, 0}, 0},
    {"NegativeDurationIsZero", -5.0, true, 0.001, {20, 40, 300, 0}, 0},
    {"PastTheEndArrives", 0.1, false, 7.0, {20, 40, 300, 0}, 0},
    {"BeforeTheStartUnmoved", 1.0, false, -0.5, {-1, -1, -1, -1}, 1},
    {"AtTheStartUnmoved", 1.0, false, 0.0, {-1, -1, -1, -1}, 1},
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const TweenCase& c, std::ostream* out) {
    *out << c.name;
}

class TweenTable : public ::testing::TestWithParam<TweenCase> {};

// Every case runs from (0, 0, 100, 400) to (20, 40, 300, 0). The eased quarter-way row fits the
// fraction 3t² − 2t³ = 0.15625 at t = 0.25. For example, the height is 400 − 400 × 0.15625 =
// 337.5, which rounds to 338.
TEST_P(TweenTable, Step) {
    const TweenCase& c = GetParam();
    FakeHost host;
    Clock clock;
    WidgetAnimator animator(host, [&clock] { return clock.now; });
    const WidgetRect untouched{-1, -1, -1, -1};
    // The sentinel shows whether the step resized A at all.
    host.rects[A] = untouched;
    animator.add_tween(make_tween(A, {0, 0, 100, 400}, {20, 40, 300, 0}, clock.now, c.duration, c.smooth));
    clock.now += c.elapsed;
    EXPECT_EQ(animator.step_tweens(), c.left);
    EXPECT_EQ(host.rects[A], c.expected);
}

// The row's name becomes the test's name suffix, so every name must be unique and made only of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(WidgetTweens, TweenTable, ::testing::ValuesIn(kTweenCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WidgetTweens, ASecondTweenForAWidgetReplacesTheFirstInPlace) {
    FakeHost host;
    Clock clock;
    WidgetAnimator animator(host, [&clock] { return clock.now; });
    animator.add_tween(make_tween(A, {0, 0, 10, 10}, {100, 0, 10, 10}, clock.now, 1.0, false));
    animator.add_tween(make_tween(B, {0, 0, 10, 10}, {0, 100, 10, 10}, clock.now, 1.0, false));
    clock.now += 0.5;
    // Halfway through its 1 s tween, A is at x 50 of 100.
    animator.step_tweens();
    EXPECT_EQ(host.rects[A], (WidgetRect{50, 0, 10, 10}));
    // The new tween starts where its own start rectangle says and keeps A's place in the list.
    animator.add_tween(make_tween(A, {50, 0, 10, 10}, {0, 0, 10, 10}, clock.now, 1.0, false));
    // Replacing A's tween keeps two tweens, with A still first.
    ASSERT_EQ(animator.tweens().size(), 2u);
    EXPECT_EQ(animator.tweens()[0].widget, A);
    EXPECT_EQ(animator.tweens()[0].to, (WidgetRect{0, 0, 10, 10}));
    // The new tween started at the moment of replacement, so 0.5 s of its 1 s move A from 50
    // halfway to 0, which is 25. B's tween started 1 s ago, so it arrives and is removed.
    clock.now += 0.5;
    animator.step_tweens();
    EXPECT_EQ(host.rects[A], (WidgetRect{25, 0, 10, 10}));
    EXPECT_EQ(host.rects[B], (WidgetRect{0, 100, 10, 10}));  // B finished
    EXPECT_EQ(animator.tweens().size(), 1u);
}

TEST(WidgetTweens, SteppingRunsOnlyWhileTweensExist) {
    FakeHost host;
    Clock clock;
    WidgetAnimator animator(host, [&clock] { return clock.now; });
    // Stepping with no tweens neither switches idle stepping nor refreshes anything.
    EXPECT_EQ(animator.step_tweens(), 0);
    EXPECT_TRUE(host.stepping_changes.empty());
    EXPECT_TRUE(host.refreshed.empty());
    animator.add_tween(make_tween(A, {0, 0, 1, 1}, {0, 0, 2, 2}, clock.now, 1.0, false));
    animator.add_tween(make_tween(B, {0, 0, 1, 1}, {0, 0, 2, 2}, clock.now, 2.0, false));
    // The first tween turns stepping on once; the second does not repeat the call.
    EXPECT_EQ(host.stepping_changes, std::vector<bool>{true});
    clock.now += 1.5;
    // After 1.5 s, A's 1 s tween is done and B's 2 s tween is not.
    EXPECT_EQ(animator.step_tweens(), 1);
    EXPECT_EQ(host.stepping_changes, std::vector<bool>{true});
    clock.now += 1.0;
    EXPECT_EQ(animator.step_tweens(), 0);
    // Stepping turns off only when the last tween, B's, has finished.
    EXPECT_EQ(host.stepping_changes, (std::vector<bool>{true, false}));
}

TEST(WidgetTweens, ParentsAreRefreshedOnceEach) {
    FakeHost host;
    host.parents[A] = &group;
    host.parents[B] = &group;
    Clock clock;
    WidgetAnimator animator(host, [&clock] { return clock.now; });
    animator.add_tween(make_tween(A, {0, 0, 1, 1}, {0, 0, 2, 2}, clock.now, 1.0, false));
    animator.add_tween(make_tween(B, {0, 0, 1, 1}, {0, 0, 2, 2}, clock.now, 1.0, false));
    clock.now += 0.5;
    animator.step_tweens();
    // A and B share one parent, which is refreshed once for the step, not once per widget.
    EXPECT_EQ(host.refreshed, std::vector<void*>{&group});
}

TEST(WidgetTweens, FinishPutsEveryWidgetOnItsTarget) {
    FakeHost host;
    Clock clock;
    WidgetAnimator animator(host, [&clock] { return clock.now; });
    // A's tween starts 10 s in the future, yet finishing still puts A on its target.
    animator.add_tween(make_tween(A, {0, 0, 1, 1}, {5, 6, 7, 8}, clock.now + 10, 1.0, true));
    animator.add_tween(make_tween(B, {0, 0, 1, 1}, {1, 2, 3, 4}, clock.now, 1.0, false));
    animator.finish_tweens();
    EXPECT_EQ(host.rects[A], (WidgetRect{5, 6, 7, 8}));
    EXPECT_EQ(host.rects[B], (WidgetRect{1, 2, 3, 4}));
    EXPECT_TRUE(animator.tweens().empty());
    EXPECT_EQ(host.stepping_changes, (std::vector<bool>{true, false}));
    // Neither widget has a parent, so each is refreshed as its own target.
    EXPECT_EQ(host.refreshed.size(), 2u);
}

TEST(WidgetTweens, LongRunningClockKeepsMillisecondSteps) {
    // Ten days of uptime: a single-precision clock would move in steps of about 60 ms here.
    FakeHost host;
    Clock clock;
    clock.now = 864000.0;
    WidgetAnimator animator(host, [&clock] { return clock.now; });
    // A 0.1 s tween over 1000 px.
    animator.add_tween(make_tween(A, {0, 0, 0, 0}, {1000, 0, 0, 0}, clock.now, 0.1, false));
    clock.now += 0.001;
    animator.step_tweens();
    // 0.001 s is 1/100 of the tween, so x must reach 1000 / 100 = 10.
    EXPECT_EQ(host.rects[A].x, 10);
}

}  // namespace
