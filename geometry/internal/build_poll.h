// Stopping long mesh work on request: reading STL files into a model, welding the mesh and repairing its
// shells count their items and look at the program's Stop request every few thousand of them, so that a
// cancel takes effect within a fraction of a second however large the model is.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/user_interface.h"

class BuildPoll {
  public:
    // `flag`: the Stop request, or null (nothing ever stops). `handle_events`: let the toolkit handle
    // pending events before each look, so that a Stop button can be pressed meanwhile (set while a
    // progress window is shown).
    explicit BuildPoll(const std::atomic<bool>* flag, bool handle_events = false)
        : flag_(flag), handle_events_(handle_events) {}

    // Called once per item of a long step; true once the step must stop (and from then on).
    bool stop_after_item() {
        if ((++items_ & kItemsPerLookMask) != 0) return stopped_;
        return look();
    }
    // Looks at the request now (after letting the toolkit handle events when asked); true once stopped.
    bool look() {
        if (stopped_ || !flag_) return stopped_;
        if (handle_events_) user_interface().process_events();
        stopped_ = flag_->load();
        return stopped_;
    }
    bool stopped() const { return stopped_; }
    void handle_events(bool on) { handle_events_ = on; }

  private:
    // Items between two looks: a few milliseconds of the cheapest step on a large mesh.
    static constexpr uint64_t kItemsPerLookMask = (uint64_t{1} << 15) - 1;

    const std::atomic<bool>* flag_;
    bool handle_events_;
    bool stopped_ = false;
    uint64_t items_ = 0;
};
