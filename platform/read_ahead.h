// Reading ahead: hints that let a loop over scattered lookups have several reads of memory under way at
// once, instead of waiting on each in turn, and reads of values written just before that take each value
// from its own write instead of waiting for the writes to reach memory. Neither changes a result; the speed
// tricks `prefetch` and `split_fresh_reads` (platform/speed_tricks.h) switch the one and the other off. A
// loop makes one ReadAhead before it starts (or keeps one with the state it loops over), so that the switches
// are looked at once, not at every read.
#pragma once

#include "platform/simd_lanes.h"
#include "platform/speed_tricks.h"

class ReadAhead {
  public:
    // Hints and reads as the speed tricks say (they are read once per process).
    ReadAhead() : hints_(hints_on()), split_(split_on()) {}

    // The storage at `at` is read soon: the processor is asked to bring its cache line in meanwhile
    // (`prefetch`). (Always inline: a call to a function of hints alone counts as free of effects and is
    // dropped.)
    __attribute__((always_inline)) void soon(const void* at) const {
        if (!hints_) return;
        __builtin_prefetch(at);
        // An empty statement the compiler must keep, for the same reason.
        __asm__ volatile("" : : "r"(at));
    }

#if defined(PLYVANDER_SIMD_X86)
    // The two values at `v` as the lanes of a vector, read one at a time (`split_fresh_reads`): values
    // written just before, one by one, and still on their way to memory are each read as they were
    // written, where a wider read would wait until they all got there. (With the trick off: one read of
    // both.)
    __m128d two_one_by_one(const double* v) const {
        if (!split_) return _mm_loadu_pd(v);
        __m128d low = _mm_load_sd(v);
        __asm__("" : "+x"(low));  // keeps the compiler from making the two reads one
        return _mm_loadh_pd(low, v + 1);
    }
#endif

  private:
    static bool hints_on() {
        static const bool hints = speed_trick_on(SpeedTrick::prefetch);
        return hints;
    }
    static bool split_on() {
        static const bool split = speed_trick_on(SpeedTrick::split_fresh_reads);
        return split;
    }

    bool hints_;
    bool split_;
};
