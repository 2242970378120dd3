/*
 * Implements the two append-only open-addressing tables declared in the header. Both share one
 * probe loop, one slot rebuild and one growth check, written as templates that take each table's
 * hash function. A lookup hashes the key, masks it into the power-of-two slot array and walks
 * slots until it meets the key or an empty slot. `find_or_add` puts the next entry index into that
 * empty slot, appends the entry, then rebuilds the slots once the table is over three quarters
 * full.
 */
#include "geometry/mesh_hash_tables.h"

#include <algorithm>

namespace {

// Smallest power of two >= n, at least 1.
uint32_t slot_count_for(uint64_t n) {
    // The cap at 2^31 keeps the count in uint32_t; e.g. n = 100 gives 128.
    uint64_t count = 1;
    while (count < n) count <<= 1;
    return static_cast<uint32_t>(std::min<uint64_t>(count, uint64_t{1} << 31));
}

// The open-addressing core shared by both tables: `same(i)` tells whether entry i holds the key.
// Returns the slot holding the key, or the empty slot where the search ended.
template <typename Same>
uint32_t probe(const std::vector<uint32_t>& slots, uint32_t hash, Same same) {
    // The mask only works because `slot_count_for` makes the size a power of two. The offsets 1,
    // 2, 3, ... add up to triangular numbers, which reach every slot of such an array, so the loop
    // ends once any slot is empty.
    const uint32_t mask = static_cast<uint32_t>(slots.size()) - 1u;
    uint32_t slot = hash & mask;
    for (uint32_t k = 1;; ++k) {
        const uint32_t index = slots[slot];
        if (index == kEmptyHashSlot || same(index)) return slot;
        slot = (slot + k) & mask;
    }
}

template <typename Table, typename HashOf>
void rehash_table(Table& table, uint32_t n, HashOf hash_of) {
    // e.g. 10 entries, n = 0, 64 slots: max(20, 64) = 64, so the count stays at 64.
    const uint64_t wanted = n == 0 ? table.slots.size() : n;
    table.slots.assign(slot_count_for(std::max<uint64_t>(2 * uint64_t{table.entries.size()}, wanted)),
                       kEmptyHashSlot);
    for (uint32_t i = 0; i < table.entries.size(); ++i) {
        // Keys in `entries` are distinct, so only an empty slot is sought; inserting in entry
        // order keeps each index.
        const uint32_t slot = probe(table.slots, hash_of(table.entries[i]), [](uint32_t) { return false; });
        table.slots[slot] = i;
    }
}

// Grows the table after an addition that left it more than three quarters full.
template <typename Table, typename HashOf>
void grow_if_full(Table& table, HashOf hash_of) {
    // e.g. with 64 slots the 49th entry (49 > 48) doubles the table to 128 slots.
    if (table.entries.size() > table.slots.size() * 3 / 4)
        rehash_table(table, 2 * table.slots.size(), hash_of);
}

uint32_t entry_hash(const PointEntry& entry) {
    return weld_cell_hash(entry.key);
}
uint32_t entry_hash(const PairEntry& entry) {
    return pair_hash(entry.a, entry.b);
}

}  // namespace

uint32_t weld_cell_hash(const Vector3d& cell) {
    // Cells are cast through int32 first, so negative cells wrap; e.g. (1, 2, 0) hashes to 1 + 354
    // = 355.
    const uint32_t cx = static_cast<uint32_t>(static_cast<int32_t>(cell.x));
    const uint32_t cy = static_cast<uint32_t>(static_cast<int32_t>(cell.y));
    const uint32_t cz = static_cast<uint32_t>(static_cast<int32_t>(cell.z));
    return cx + 177u * cy + 1393u * cz;
}

// ---- PointHashTable ----

void PointHashTable::reset(uint32_t n) {
    slots.assign(slot_count_for(2 * uint64_t{n}), kEmptyHashSlot);
    entries.clear();
}

const PointEntry* PointHashTable::find(const Vector3d& key) const {
    // Without slots there is nothing to probe, and an empty array would make the mask wrap.
    if (slots.empty()) return nullptr;
    const uint32_t slot =
        probe(slots, weld_cell_hash(key), [&](uint32_t i) { return entries[i].key == key; });
    return slots[slot] == kEmptyHashSlot ? nullptr : &entries[slots[slot]];
}

PointEntry* PointHashTable::find(const Vector3d& key) {
    return const_cast<PointEntry*>(static_cast<const PointHashTable&>(*this).find(key));
}

PointEntry& PointHashTable::find_or_add(const Vector3d& key, const std::vector<uint32_t>& values) {
    // The first addition sizes the table for 64 entries, which is 128 slots.
    if (slots.empty()) reset(64);
    const uint32_t slot =
        probe(slots, weld_cell_hash(key), [&](uint32_t i) { return entries[i].key == key; });
    if (slots[slot] != kEmptyHashSlot) return entries[slots[slot]];
    // The index is kept for the return: growth refills only `slots`, so `entries[index]` stays
    // right, while `push_back` may move earlier entries.
    const uint32_t index = static_cast<uint32_t>(entries.size());
    slots[slot] = index;
    entries.push_back(PointEntry{key, values});
    grow_if_full(*this, [](const PointEntry& e) { return entry_hash(e); });
    return entries[index];
}

void PointHashTable::rehash(uint32_t n) {
    rehash_table(*this, n, [](const PointEntry& e) { return entry_hash(e); });
}

// ---- PairHashTable ----

void PairHashTable::reset(uint32_t n) {
    slots.assign(slot_count_for(2 * uint64_t{n}), kEmptyHashSlot);
    entries.clear();
}

const PairEntry* PairHashTable::find(int32_t a, int32_t b) const {
    if (slots.empty()) return nullptr;
    const uint32_t slot =
        probe(slots, pair_hash(a, b), [&](uint32_t i) { return entries[i].a == a && entries[i].b == b; });
    return slots[slot] == kEmptyHashSlot ? nullptr : &entries[slots[slot]];
}

PairEntry* PairHashTable::find(int32_t a, int32_t b) {
    return const_cast<PairEntry*>(static_cast<const PairHashTable&>(*this).find(a, b));
}

PairEntry& PairHashTable::find_or_add(int32_t a, int32_t b, uint32_t value) {
    // The same steps as `PointHashTable::find_or_add`, keyed on the pair (a, b).
    if (slots.empty()) reset(64);
    const uint32_t slot =
        probe(slots, pair_hash(a, b), [&](uint32_t i) { return entries[i].a == a && entries[i].b == b; });
    if (slots[slot] != kEmptyHashSlot) return entries[slots[slot]];
    const uint32_t index = static_cast<uint32_t>(entries.size());
    slots[slot] = index;
    entries.push_back(PairEntry{a, b, value});
    grow_if_full(*this, [](const PairEntry& e) { return entry_hash(e); });
    return entries[index];
}

void PairHashTable::rehash(uint32_t n) {
    rehash_table(*this, n, [](const PairEntry& e) { return entry_hash(e); });
}
