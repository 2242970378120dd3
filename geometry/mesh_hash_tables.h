// The two open-addressing hash tables of mesh building: `PointHashTable` maps a weld cell (three whole
// numbers held in a Vector3d) to the vertices stored in it, `PairHashTable` maps an edge's pair of vertex
// indices to the edge's index.
//
// Both keep a power-of-two slot array (0xFFFFFFFF = empty, else an index into `entries`) and probe
// h, h + 1, h + 3, h + 6, ... (the k-th retry moves k slots on). Entries are only appended, never removed;
// the table doubles when it holds more than three quarters of its slot count. Pointers to entries stay
// valid until the next addition.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vector3d.h"

inline constexpr uint32_t kEmptyHashSlot = 0xFFFFFFFFu;

struct PointEntry {
    Vector3d key;                  // weld cell (cx, cy, cz), whole numbers
    std::vector<uint32_t> values;  // vertex indices, in the order they were added
};

struct PairEntry {
    int32_t a = 0;  // key, first part
    int32_t b = 0;  // key, second part
    uint32_t value = 0;
};

struct PointHashTable {
    std::vector<uint32_t> slots;
    std::vector<PointEntry> entries;

    // Empties the table and sizes the slot array to the smallest power of two >= 2n (at least 1).
    void reset(uint32_t n);
    // The entry of `key`, or null.
    PointEntry* find(const Vector3d& key);
    const PointEntry* find(const Vector3d& key) const;
    // The entry of `key`; a new entry holding `values` when the key is absent (grows the table as needed).
    PointEntry& find_or_add(const Vector3d& key, const std::vector<uint32_t>& values = {});
    // Re-enters every entry into max(2 * entries, n) slots rounded up to a power of two (n = 0: same count).
    void rehash(uint32_t n);
};

struct PairHashTable {
    std::vector<uint32_t> slots;
    std::vector<PairEntry> entries;

    void reset(uint32_t n);
    PairEntry* find(int32_t a, int32_t b);
    const PairEntry* find(int32_t a, int32_t b) const;
    // The entry of (a, b); a new entry with `value` when absent.
    PairEntry& find_or_add(int32_t a, int32_t b, uint32_t value = 0);
    void rehash(uint32_t n);
};

// Hash of a weld cell and of a pair, in wrapping 32-bit arithmetic.
uint32_t weld_cell_hash(const Vector3d& cell);
inline uint32_t pair_hash(int32_t a, int32_t b) {
    return static_cast<uint32_t>(a) + 57u * static_cast<uint32_t>(b);
}
