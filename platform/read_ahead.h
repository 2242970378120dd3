// Reading ahead: hints that let a loop over scattered lookups have several reads of memory under way at
// once, instead of waiting on each in turn. A hint changes no result; the speed trick `prefetch`
// (platform/speed_tricks.h) switches every one of them off.
#pragma once

#include "platform/simd_lanes.h"
#include "platform/speed_tricks.h"

class ReadAhead {
  public:
    // Whether the hints are given (read once).
    static bool on() {
        static const bool hints = speed_trick_on(SpeedTrick::prefetch);
        return hints;
    }

    // The storage at `at` is read soon: the processor is asked to bring its cache line in meanwhile.
    // (Always inline: a call to a function of hints alone counts as free of effects and is dropped.)
    __attribute__((always_inline)) static void soon(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
        if (!on()) return;
        __builtin_prefetch(at);
        // An empty statement the compiler must keep, for the same reason.
        __asm__ volatile("" : : "r"(at));
#else
        (void)at;
#endif
    }

#if defined(PLYVANDER_SIMD_X86)
    // The two values at `v` as the lanes of a vector, read one at a time: values written just before, one
    // by one, and still on their way to memory are each read as they were written, where a wider read
    // would wait until they all got there. (With the hints off: one read of both.)
    static __m128d two_one_by_one(const double* v) {
        if (!on()) return _mm_loadu_pd(v);
        __m128d low = _mm_load_sd(v);
#if defined(__GNUC__) || defined(__clang__)
        __asm__("" : "+x"(low));  // keeps the compiler from making the two reads one
#endif
        return _mm_loadh_pd(low, v + 1);
    }
#endif
};
