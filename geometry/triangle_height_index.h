// TriangleHeightIndex: an ordered multimap from a height (mm, float) to a triangle index, kept as one
// sorted vector, walked in ascending key order with cursors; equal keys keep their insertion order, as in
// std::multimap. Elements are std::pair<float, uint32_t> (`first` the height, `second` the
// triangle index), read-only from outside.
//
// A model's two height indexes hold one entry per triangle, so they are rebuilt in bulk with `assign`
// (`assign`, a stable sort, or `assign_sorted`); `insert` keeps the order for the odd single entry but
// moves the entries after it, so it must not be used to fill a whole index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class TriangleHeightIndex {
  public:
    using value_type = std::pair<float, uint32_t>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using const_reverse_iterator = std::vector<value_type>::const_reverse_iterator;

    // Replaces the contents by `entries`, stably sorted by height.
    void assign(std::vector<value_type> entries) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const value_type& a, const value_type& b) { return a.first < b.first; });
        entries_ = std::move(entries);
    }
    // Takes `entries` that are already in order (ascending heights, equal heights in insertion order).
    void assign_sorted(std::vector<value_type> entries) { entries_ = std::move(entries); }
    // Inserts after every entry whose height is not greater (multimap order).
    void insert(float height, uint32_t triangle) {
        if (entries_.empty() || !(height < entries_.back().first)) {
            entries_.emplace_back(height, triangle);
            return;
        }
        entries_.insert(upper_bound(height), value_type(height, triangle));
    }
    void clear() { entries_.clear(); }
    // Gives the storage back.
    void release() { std::vector<value_type>().swap(entries_); }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_reverse_iterator rbegin() const { return entries_.rbegin(); }
    const_reverse_iterator rend() const { return entries_.rend(); }
    // First entry whose height is not below / above `height`.
    const_iterator lower_bound(float height) const {
        return std::lower_bound(entries_.begin(), entries_.end(), height,
                                [](const value_type& e, float h) { return e.first < h; });
    }
    const_iterator upper_bound(float height) const {
        return std::upper_bound(entries_.begin(), entries_.end(), height,
                                [](float h, const value_type& e) { return h < e.first; });
    }
    bool operator==(const TriangleHeightIndex&) const = default;

  private:
    std::vector<value_type> entries_;
};
