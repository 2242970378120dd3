// Reading ahead: hints that let a loop over scattered lookups have several reads of memory under way at
// once, instead of waiting on each in turn. A hint changes no result; the speed trick `prefetch`
// (platform/speed_tricks.h) switches every one of them off. A loop makes one ReadAhead before it starts
// (or keeps one with the state it loops over), so that the switch is looked at once, not at every hint.
#pragma once

#include "platform/speed_tricks.h"

class ReadAhead {
  public:
    // Hints given as the speed trick says (it is read once per process).
    ReadAhead() : on_(hints_on()) {}

    // The storage at `at` is read soon: the processor is asked to bring its cache line in meanwhile.
    // (Always inline: a call to a function of hints alone counts as free of effects and is dropped.)
    __attribute__((always_inline)) void soon(const void* at) const {
        if (!on_) return;
        __builtin_prefetch(at);
        // An empty statement the compiler must keep, for the same reason.
        __asm__ volatile("" : : "r"(at));
    }

  private:
    static bool hints_on() {
        static const bool hints = speed_trick_on(SpeedTrick::prefetch);
        return hints;
    }

    bool on_;
};
