// XSC32: the small random generator of slicing (an xorshift word, a Weyl sequence and an add-with-carry
// pair). Its whole state is five 32-bit words owned by the caller, so a worker's draws are reproducible
// from the words it was seeded with. The path workers draw four words per layer from their job's
// generator; the layer planner seeds a private state from them for the contour tracer's seam jitter.
#pragma once

#include <cstdint>

struct Xsc32 {
    uint32_t x = 0;  // Weyl sequence
    uint32_t y = 0;  // xorshift word (stays 0 when seeded with 0)
    uint32_t z = 0;  // add-with-carry pair
    uint32_t w = 0;
    uint32_t c = 0;  // carry bit

    bool operator==(const Xsc32&) const = default;

    // A state from four drawn words: x = word 3, y = word 2, z = word 1, w = word 0, carry 0.
    static Xsc32 from_words(const uint32_t words[4]) { return {words[3], words[2], words[1], words[0], 0}; }

    // Advances the state by one step and returns the next output word.
    uint32_t next() {
        y ^= y << 5;
        y ^= y >> 7;
        y ^= y << 22;
        const uint32_t t = z + w + c;
        z = w;
        c = t >> 31;
        w = t & 0x7fffffffu;
        x += 1411392427u;
        return x + y + w;
    }

    // One draw as a value in [-0.5, 0.5): the low 24 bits of the output scaled by 2^-24.
    float next_centered() { return static_cast<float>(next() & 0xffffffu) * 5.960465e-8f - 0.5f; }
};
