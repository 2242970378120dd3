// TriangleBands: the index of triangles by height band that slice preparation builds and the per-layer cut
// reads. Each band has a top height (mm, float) and the ascending indices of the triangles that can reach
// a layer whose centre lies in the band; a layer at height z uses the band with the smallest top not below
// z. The bands are kept in one flat array of bytes: each band's indices as the steps from one index to the
// next (the first from 0), seven bits to a byte, the low bits first, a set high bit meaning more bytes
// follow. A band lists its neighbouring triangles, whose indices lie close together, so most steps take
// one byte instead of the four of a whole index: the dense models, whose bands are long, keep them in a
// quarter of the memory. A reader copies a band out whole. The bands below a height can be forgotten once
// no layer to come reads them, and their memory goes back to the system.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class TriangleBands {
  public:
    // Removes every band and gives the storage back.
    void clear() {
        std::vector<float>().swap(tops_);
        std::vector<size_t>().swap(starts_);
        std::vector<uint32_t>().swap(counts_);
        std::vector<uint8_t>().swap(steps_);
        entries_ = 0;
        forgotten_ = 0;
    }

    // Appends a band with top `top_mm` holding the ascending triangle indices [first, last). A top that is
    // not above the previous band's top is ignored (a band of that top is already stored).
    template <class Iterator>
    void add_band(float top_mm, Iterator first, Iterator last) {
        if (!tops_.empty() && !(top_mm > tops_.back())) return;
        if (starts_.empty()) starts_.push_back(0);
        tops_.push_back(top_mm);
        uint32_t count = 0, previous = 0;
        for (; first != last; ++first, ++count) {
            const uint32_t index = static_cast<uint32_t>(*first);
            append_step(index - previous);
            previous = index;
        }
        counts_.push_back(count);
        entries_ += count;
        starts_.push_back(steps_.size());
    }

    // Replaces every band at once: `tops` ascending, band k holding indices[starts[k] .. starts[k + 1])
    // (`starts` has one entry more than `tops`, the first 0 and the last indices.size()). `indices` (of any
    // allocator) is given back once its bands are stored.
    template <class Allocator>
    void assign(std::vector<float> tops, const std::vector<size_t>& starts,
                std::vector<uint32_t, Allocator> indices) {
        clear();
        // (One byte per index is about what dense bands take.)
        steps_.reserve(indices.size() + indices.size() / 8);
        for (size_t k = 0; k < tops.size(); ++k)
            add_band(tops[k], indices.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                     indices.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
        std::vector<uint32_t, Allocator>().swap(indices);
        steps_.shrink_to_fit();
    }

    bool empty() const { return tops_.empty(); }
    // Number of bands.
    size_t size() const { return tops_.size(); }
    // Number of triangle entries of all bands together, and the bytes that hold them.
    size_t entry_count() const { return entries_; }
    size_t stored_bytes() const { return steps_.size(); }
    float top(size_t band) const { return tops_[band]; }
    // Number of triangles of band `band` (< size()).
    size_t band_size(size_t band) const { return counts_[band]; }
    // The ascending triangle indices of band `band` (< size()) into `indices` (replaced); none for a band
    // forgotten.
    void band(size_t band, std::vector<uint32_t>& indices) const {
        indices.resize(band < forgotten_ ? 0 : counts_[band]);
        const uint8_t* step = steps_.data() + starts_[band];
        uint32_t index = 0;
        for (uint32_t& entry : indices) {
            uint32_t value = 0;
            for (int shift = 0;; shift += 7) {
                const uint8_t byte = *step++;
                value |= static_cast<uint32_t>(byte & 0x7Fu) << shift;
                if ((byte & 0x80u) == 0) break;
            }
            index += value;
            entry = index;
        }
    }
    // The band with the smallest top not below `z_mm` into `indices` (replaced); empty when every top
    // lies below it (or z is NaN).
    void band_at(float z_mm, std::vector<uint32_t>& indices) const {
        const auto found = std::lower_bound(tops_.begin(), tops_.end(), z_mm);
        if (found == tops_.end() || std::isnan(z_mm)) {
            indices.clear();
            return;
        }
        band(static_cast<size_t>(found - tops_.begin()), indices);
    }
    std::vector<uint32_t> band_at(float z_mm) const {
        std::vector<uint32_t> indices;
        band_at(z_mm, indices);
        return indices;
    }
    std::vector<uint32_t> band(size_t k) const {
        std::vector<uint32_t> indices;
        band(k, indices);
        return indices;
    }

    // Forgets the bands whose tops lie below `z_mm`, which no layer at or above `z_mm` reads: for a reader
    // that cuts the layers upwards, once every layer below `z_mm` is cut. They read as empty from then on,
    // and the memory that holds them alone goes back to the system (release_unused); the other bands, and
    // the sizes of all (band_size), stay as they are.
    void forget_below(float z_mm);

  private:
    void append_step(uint32_t step) {
        while (step >= 0x80u) {
            steps_.push_back(static_cast<uint8_t>(step | 0x80u));
            step >>= 7;
        }
        steps_.push_back(static_cast<uint8_t>(step));
    }

    std::vector<float> tops_;       // mm, ascending
    std::vector<size_t> starts_;    // size() + 1 offsets into steps_
    std::vector<uint32_t> counts_;  // triangles per band
    // Every band's steps, band after band (made and filled anew for every slicing run).
    std::vector<uint8_t> steps_;
    size_t entries_ = 0;
    size_t forgotten_ = 0;  // the bands below this one are forgotten
};
