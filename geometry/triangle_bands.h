// TriangleBands: the index of triangles by height band that slice preparation builds and the per-layer cut
// reads. Each band has a top height (mm, float) and the ascending indices of the triangles that can reach
// a layer whose centre lies in the band; a layer at height z uses the band with the smallest top not below
// z. The bands are kept in one flat array (the indices of all bands one after another, with the offset at
// which each band starts), so a model of a million triangles costs four bytes per entry instead of a tree
// node per entry.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class TriangleBands {
  public:
    // Removes every band and gives the storage back.
    void clear() {
        std::vector<float>().swap(tops_);
        std::vector<size_t>().swap(starts_);
        std::vector<uint32_t>().swap(indices_);
    }

    // Appends a band with top `top_mm` holding the ascending triangle indices [first, last). A top that is
    // not above the previous band's top is ignored (a band of that top is already stored).
    template <class Iterator>
    void add_band(float top_mm, Iterator first, Iterator last) {
        if (!tops_.empty() && !(top_mm > tops_.back())) return;
        if (starts_.empty()) starts_.push_back(0);
        tops_.push_back(top_mm);
        indices_.insert(indices_.end(), first, last);
        starts_.push_back(indices_.size());
    }

    // Replaces every band at once: `tops` ascending, band k holding indices[starts[k] .. starts[k + 1])
    // (`starts` has one entry more than `tops`, the first 0 and the last indices.size()).
    void assign(std::vector<float> tops, std::vector<size_t> starts, std::vector<uint32_t> indices) {
        tops_ = std::move(tops);
        starts_ = std::move(starts);
        indices_ = std::move(indices);
    }

    bool empty() const { return tops_.empty(); }
    // Number of bands.
    size_t size() const { return tops_.size(); }
    // Number of triangle entries of all bands together.
    size_t entry_count() const { return indices_.size(); }
    float top(size_t band) const { return tops_[band]; }
    // The ascending triangle indices of band `band` (< size()).
    std::span<const uint32_t> band(size_t band) const {
        return {indices_.data() + starts_[band], starts_[band + 1] - starts_[band]};
    }
    // The band with the smallest top not below `z_mm`; empty when every top lies below it (or z is NaN).
    std::span<const uint32_t> band_at(float z_mm) const {
        const auto found = std::lower_bound(tops_.begin(), tops_.end(), z_mm);
        if (found == tops_.end() || std::isnan(z_mm)) return {};
        return band(static_cast<size_t>(found - tops_.begin()));
    }

  private:
    std::vector<float> tops_;     // mm, ascending
    std::vector<size_t> starts_;  // size() + 1 offsets into indices_
    // Every band's triangle indices, band after band (made and filled anew for every slicing run).
    std::vector<uint32_t> indices_;
};
