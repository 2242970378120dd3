// Row helpers of the per-layer cut that have a wider path for processors with 256-bit vectors; every
// path gives the same bytes.
#pragma once

#include <cstdint>

// Gives the cells first..last of a row whose distance is at or below 0 (not NaN) the owner `key`, leaving
// the other owner bytes as they are; true when any cell was given the key. `wide`: thirty-two cells at a
// time where the processor can (the same bytes as the plain path).
bool mark_owned_cells(const float* distances, uint8_t* owner, int32_t first, int32_t last, uint8_t key,
                      bool wide = true);

// Makes every cell of first..last above `band` `far` (eight at a time where the processor can; NaN cells
// stay as they are).
void clip_row(float* row, int32_t first, int32_t last, float band, float far);

// Sets the cells first..last of a row to `value` (eight at a time where the processor can).
void fill_row(float* row, int32_t first, int32_t last, float value);
