// Stopping long mesh work on request, and telling how far it has come: reading STL files into a model,
// welding the mesh and repairing its shells count their items and look at the program's Stop request every
// few thousand of them, so that a cancel takes effect within a fraction of a second however large the model
// is; at each look the progress of the opening is passed on when someone listens.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "geometry/mesh_progress.h"
#include "platform/threads.h"
#include "platform/user_interface.h"

class BuildPoll {
  public:
    // `flag`: the Stop request, or null (nothing ever stops). `handle_events`: let the toolkit handle
    // pending events before each look, so that a Stop button can be pressed meanwhile (set while a
    // progress window is shown). `progress`: told the opening's progress at each look, or null.
    explicit BuildPoll(const std::atomic<bool>* flag, bool handle_events = false,
                       const OpenProgress* progress = nullptr)
        : flag_(flag), handle_events_(handle_events), progress_(progress && *progress ? progress : nullptr) {}

    // Called once per item of a long step; true once the step must stop (and from then on).
    bool stop_after_item() {
        if ((++items_ & kItemsPerLookMask) != 0) return stopped_;
        return look();
    }
    // Counts `count` items done at once (a step that looks once per block of items).
    void count_items(uint64_t count) { items_ += count; }
    // Looks at the request now (after letting the toolkit handle events when asked); true once stopped.
    bool look() {
        if (stopped_) return true;
        if (progress_) report(false);
        if (!flag_) return false;
        if (handle_events_) user_interface().process_events();
        stopped_ = flag_->load();
        return stopped_;
    }
    bool stopped() const { return stopped_; }
    void handle_events(bool on) { handle_events_ = on; }
    bool handles_events() const { return handle_events_; }

    // A step of the opening begins: it covers `from_percent` to `to_percent` of the whole over about `items`
    // items (counted by stop_after_item and count_items). Its start is reported at once.
    void begin_step(double from_percent, double to_percent, uint64_t items) {
        step_from_ = from_percent;
        step_to_ = to_percent;
        step_first_item_ = items_;
        step_items_ = std::max<uint64_t>(items, 1);
        if (progress_) report(true);
    }

  private:
    // Items between two looks: a few milliseconds of the cheapest step on a large mesh.
    static constexpr uint64_t kItemsPerLookMask = (uint64_t{1} << 15) - 1;

    void report(bool step_start) {
        const double done = std::min(1.0, double(items_ - step_first_item_) / double(step_items_));
        const double percent = std::max(reported_, step_from_ + (step_to_ - step_from_) * done);
        if (!step_start && percent <= reported_) return;
        reported_ = percent;
        (*progress_)(percent, step_start);
    }

    const std::atomic<bool>* flag_;
    bool handle_events_;
    const OpenProgress* progress_;
    bool stopped_ = false;
    uint64_t items_ = 0;
    double step_from_ = 0.0, step_to_ = 0.0, reported_ = -1.0;
    uint64_t step_first_item_ = 0, step_items_ = 1;
};

constexpr size_t kVisitBlockItems = size_t{1} << 14;  // the items of each block of visit_blocks

// Runs visit(first, end) over the items [0, count) in blocks of a few thousand, shared among `threads`
// threads in one step of the thread kit (one thread visits the blocks in order). The calling thread, which
// takes blocks like the others, counts the items done by all of them to `poll` after each block it
// visited and looks at it, about as often in time as a loop calling stop_after_item would; once stopped,
// the blocks not yet begun are passed over. Blocks that write only their own items give the same result
// for any thread count. The toolkit handles no events meanwhile (its handlers must not meet the model while
// other threads change it): a pass takes a fraction of a second. False when `poll` stopped the pass.
template <typename Visit>
bool visit_blocks(size_t count, int threads, BuildPoll& poll, Visit visit) {
    constexpr size_t kBlockItems = kVisitBlockItems;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<uint64_t> done{0};
    std::atomic<bool> stop{poll.stopped()};
    uint64_t counted = 0;
    const bool handles_events = poll.handles_events();
    poll.handle_events(false);
    const auto count_done = [&]() {
        const uint64_t now = done.load();
        poll.count_items(now - counted);
        counted = now;
    };
    run_tasks(std::max(threads, 1), static_cast<int>((count + kBlockItems - 1) / kBlockItems), [&](int b) {
        if (stop.load(std::memory_order_relaxed)) return;
        const size_t first = static_cast<size_t>(b) * kBlockItems;
        const size_t end = std::min(count, first + kBlockItems);
        visit(first, end);
        done += end - first;
        if (std::this_thread::get_id() != caller) return;
        count_done();
        if (poll.look()) stop = true;
    });
    count_done();
    poll.handle_events(handles_events);
    return !stop.load() && !poll.stopped();
}
