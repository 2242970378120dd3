// Processor features: what the processor this program runs on can do beyond the instructions every build
// of it may use. Asked once each; false where the processor cannot be asked (callers then take their plain
// paths, which give the same results). Inline: vector code asks between blocks of work.
#pragma once

#include "platform/simd_lanes.h"

#if defined(PLYVANDER_SIMD_X86)
#include <cpuid.h>
#endif

// Whether the processor runs the 256-bit integer vector instructions (AVX2).
inline bool processor_has_avx2() {
#if defined(PLYVANDER_SIMD_X86)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Whether it also converts between single and half precision in vectors (F16C).
inline bool processor_has_avx2_f16c() {
#if defined(PLYVANDER_SIMD_X86)
    // F16C: bit 29 of ECX in the processor's feature leaf 1.
    static const bool has = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        return processor_has_avx2() && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
    }();
    return has;
#else
    return false;
#endif
}
