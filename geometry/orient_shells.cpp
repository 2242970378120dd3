// Shell orientation repair: the pass that ends every mesh build. It splits the welded triangles into
// shells, makes every shell's winding consistent, turns inside-out shells over, sorts the triangles by
// shell and rebuilds shells, normals, edges and edge classes, then reshapes sliver triangles.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "geometry/internal/build_poll.h"
#include "geometry/internal/fresh_table.h"
#include "geometry/internal/orient_shells.h"
#include "geometry/internal/vector_math.h"
#include "geometry/model_geometry.h"
#include "platform/workspace_memory.h"

namespace {

// Sum of unit normals below which an edge is a fold: its triangles face opposite ways.
constexpr double kFoldNormalLength = 0.002;

// Height over its longest side, as a share of the model's largest extent, at or below which a triangle
// counts as flat (no area of its own): 2 micrometres on a 200 mm part, far below anything printable.
constexpr double kFlatHeightShare = 1e-5;

double flat_height_of(const ModelGeometry& model) {
    const Vector3d extent = model.bounds_max - model.bounds_min;
    return kFlatHeightShare * std::max({extent.x, extent.y, extent.z});
}

// A triangle whose normal the repair cancelled, with the normal it had.
struct CancelledFace {
    uint32_t triangle;
    Vector3d normal;
};

// One side of a triangle waiting on the flood's stack: the edge and whether the triangle runs along it
// from the lower to the higher vertex index.
struct Side {
    uint32_t edge;
    bool up;
};

// Reverses the winding of triangle t; v[0], the smallest index, stays first.
void turn_over(ModelGeometry& model, size_t t) {
    MeshTriangle& triangle = model.triangles[t];
    MeshTriangleBuild& build = model.triangle_builds[t];
    triangle.normal = -triangle.normal;
    std::swap(triangle.v[1], triangle.v[2]);
    build.signed_volume = -build.signed_volume;
    std::swap(triangle.edge[0], triangle.edge[2]);
    std::swap(build.corner_angle[1], build.corner_angle[2]);
}

constexpr uint32_t kNoEdge = 0xFFFFFFFFu;

// Every triangle of each edge that three or more triangles share, in index order. An edge's own record
// keeps only its first three triangles (and the latest), but the flood must cross such an edge to all of
// them: otherwise a pile of triangles on one edge (a loop that comes back to the same corners, copies of
// one facet) falls into a shell per triangle, and slicing then works through each of them in turn.
class CrowdedEdges {
  public:
    explicit CrowdedEdges(const ModelGeometry& model) : model_(model) {}

    // Calls visit(t) for every triangle t of crowded edge `e`, in index order, the first time the edge is
    // crossed; later crossings find every triangle of it labelled and visit nothing (so the flood stays
    // linear however many triangles share the edge).
    template <typename Visit>
    void cross(uint32_t e, Visit visit) {
        if (!gathered_) gather();
        auto it = std::lower_bound(sides_.begin(), sides_.end(), std::pair<uint32_t, uint32_t>{e, 0});
        uint8_t& crossed = crossed_[static_cast<size_t>(it - sides_.begin())];
        if (crossed) return;
        crossed = 1;
        for (; it != sides_.end() && it->first == e; ++it) visit(it->second);
    }

  private:
    // Gathered when the flood first meets a crowded edge (most meshes have none).
    void gather() {
        gathered_ = true;
        for (uint32_t j = 0; j < model_.triangles.size(); ++j) {
            for (const uint32_t e : model_.triangles[j].edge)
                if (model_.edge_faces[e].face_count >= 3) sides_.push_back({e, j});
        }
        std::sort(sides_.begin(), sides_.end());
        crossed_.assign(sides_.size(), 0);
    }

    const ModelGeometry& model_;
    bool gathered_ = false;
    std::vector<std::pair<uint32_t, uint32_t>> sides_;  // (edge, triangle)
    std::vector<uint8_t> crossed_;                      // by the edge's first entry in sides_
};

// What the flood reads and writes of a triangle, in 16 bytes instead of its whole record: its edges and, in
// one word, its piece (low bits), whether it runs from the lower to the higher vertex index along each side
// and whether the flood turned it over. A turn is made on the copy as the flood goes and on the triangle's
// record once the flood is over.
struct FloodTriangle {
    static constexpr uint32_t kPieceMask = (1u << 28) - 1u;
    static constexpr uint32_t kNone = 0, kLabelled = kPieceMask;
    static constexpr uint32_t kMostPieces = kPieceMask - 1u;  // counted on, but no piece id goes beyond
    static constexpr uint32_t kTurnedBit = 1u << 31;

    uint32_t edge[3];
    uint32_t word;

    uint32_t piece() const { return word & kPieceMask; }
    void set_piece(uint32_t piece) { word = (word & ~kPieceMask) | std::min(piece, kMostPieces); }
    bool up(int side) const { return (word >> (28 + side)) & 1u; }
    bool runs_up(uint32_t e) const {
        for (int i = 0; i < 3; ++i) {
            if (edge[i] == e) return up(i);
        }
        return false;
    }
    // As turn_over does to the record: the sides are met the other way round, each in the other direction.
    void turn_over() {
        std::swap(edge[0], edge[2]);
        const uint32_t ups = (up(2) ? 0u : 1u) | (up(1) ? 0u : 2u) | (up(0) ? 0u : 4u);
        word = ((word & kPieceMask) | (ups << 28) | (word & kTurnedBit)) ^ kTurnedBit;
    }
    // Pushes the sides other than edge `except` (kNoEdge: all three).
    void push_sides(std::vector<Side>& stack, uint32_t except) const {
        for (int i = 0; i < 3; ++i) {
            if (edge[i] != except) stack.push_back({edge[i], up(i)});
        }
    }
};

std::vector<FloodTriangle> flood_triangles(const std::vector<MeshTriangle>& triangles) {
    std::vector<FloodTriangle> flood;
    reserve_for_filling(flood, triangles.size());
    for (const MeshTriangle& triangle : triangles) {
        FloodTriangle& f = flood.emplace_back();
        uint32_t ups = 0;
        for (int i = 0; i < 3; ++i) {
            f.edge[i] = triangle.edge[i];
            if (triangle.v[i] < triangle.v[(i + 1) % 3]) ups |= 1u << i;
        }
        const bool kLabelled = shell_id_of(triangle.shell_key) != 0;
        f.word = (ups << 28) | (kLabelled ? FloodTriangle::kLabelled : FloodTriangle::kNone);
    }
    return flood;
}

// Whether the flood of label_shells would turn no triangle over a mesh whose triangles are all unlabelled:
// whether the two triangles of each edge of exactly two run along it in opposite directions. The flood then
// only finds the connected pieces, which connected_pieces finds faster and shares among threads.
bool consistently_wound(const ModelGeometry& model, BuildPoll& poll) {
    std::atomic<bool> odd{false};
    const bool whole =
        visit_blocks(model.edge_faces.size(), model.build_threads, poll, [&](size_t first, size_t end) {
            for (size_t e = first; e < end && !odd.load(std::memory_order_relaxed); ++e) {
                const MeshEdgeFaces& faces = model.edge_faces[e];
                if (faces.face_count == 2 && faces.direction_score != 1001)
                    odd.store(true, std::memory_order_relaxed);
            }
        });
    return whole && !odd.load();
}

// The connected pieces of the triangles (through their edges, as the flood crosses them), numbered 1, 2, ...
// in the order of their first triangle: `piece[j]` for triangle j. The pieces are joined through the first
// triangle of each edge, which every triangle of the edge reaches, with a joining that always hangs the
// larger root under the smaller one, so that every piece ends with its first triangle as its root however
// the joins of the threads interleave. Each triangle's entry then points at its root, and the roots are
// numbered in index order (each block of triangles counts its roots, and numbers them from the count of the
// blocks before it), each triangle then taking the number of its root. Returns the number of pieces, or 0
// when `poll` stopped it.
uint32_t connected_pieces(const ModelGeometry& model, FreshTable<uint32_t>& piece, BuildPoll& poll) {
    const size_t count = model.triangles.size();
    FreshTable<uint32_t>& parent = piece;
    parent.resize(count);
    const int threads = model.build_threads;
    const auto at = [&](uint32_t x) { return std::atomic_ref<uint32_t>(parent[x]); };
    const auto root = [&](uint32_t x) {
        for (;;) {
            uint32_t up = at(x).load(std::memory_order_relaxed);
            if (up == x) return x;
            const uint32_t above = at(up).load(std::memory_order_relaxed);
            if (above != up) at(x).compare_exchange_weak(up, above, std::memory_order_relaxed);
            x = above;
        }
    };
    const auto join = [&](uint32_t a, uint32_t b) {
        for (;;) {
            a = root(a);
            b = root(b);
            if (a == b) return;
            if (a < b) std::swap(a, b);
            uint32_t expected = a;
            if (at(a).compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
        }
    };
    // A root's entry holds its number with this bit while the other entries still point at their roots
    // (triangle indices stay below it: 2^31 triangle records take far more memory than any machine has).
    constexpr uint32_t kNumberedBit = 1u << 31;
    std::vector<uint32_t> roots_before((count + kVisitBlockItems - 1) / kVisitBlockItems + 1, 0);
    const bool joined =
        visit_blocks(
            count, threads, poll,
            [&](size_t first, size_t end) {
                for (size_t j = first; j < end; ++j)
                    at(static_cast<uint32_t>(j)).store(static_cast<uint32_t>(j), std::memory_order_relaxed);
            }) &&
        visit_blocks(count, threads, poll,
                     [&](size_t first, size_t end) {
                         for (size_t j = first; j < end; ++j) {
                             for (const uint32_t e : model.triangles[j].edge)
                                 join(static_cast<uint32_t>(j), model.edge_faces[e].face[0]);
                         }
                     }) &&
        visit_blocks(count, threads, poll, [&](size_t first, size_t end) {
            uint32_t roots = 0;
            for (size_t j = first; j < end; ++j) {
                const uint32_t r = root(static_cast<uint32_t>(j));
                at(static_cast<uint32_t>(j)).store(r, std::memory_order_relaxed);
                roots += r == j ? 1u : 0u;
            }
            roots_before[first / kVisitBlockItems + 1] = roots;
        });
    if (!joined) return 0;
    for (size_t b = 1; b < roots_before.size(); ++b) roots_before[b] += roots_before[b - 1];
    // Every entry now points at its root, which is in the entry's block or one before it.
    const bool numbered =
        visit_blocks(count, threads, poll,
                     [&](size_t first, size_t end) {
                         uint32_t next = roots_before[first / kVisitBlockItems];
                         for (size_t j = first; j < end; ++j) {
                             if (parent[j] == j) parent[j] = ++next | kNumberedBit;
                         }
                     }) &&
        visit_blocks(count, threads, poll, [&](size_t first, size_t end) {
            for (size_t j = first; j < end; ++j) {
                const uint32_t value = at(static_cast<uint32_t>(j)).load(std::memory_order_relaxed);
                const uint32_t number =
                    value & kNumberedBit ? value : at(value).load(std::memory_order_relaxed);
                at(static_cast<uint32_t>(j)).store(number & ~kNumberedBit, std::memory_order_relaxed);
            }
        });
    return numbered ? roots_before.back() : 0;
}

// Gives every unlabelled triangle a shell id. A shell is a piece of triangles connected through edges:
// the flood crosses every edge, whatever its number of triangles, and never a lone shared vertex, so
// pieces that touch only at a corner are separate shells. Each triangle that disagrees with its
// neighbour across an edge of exactly two triangles is turned over; edges of one or of three or more
// triangles are crossed without deciding a turn. Shells are numbered in the order of their first
// triangle. False when more than `max_shells` shells would be needed (the keys are then left
// unlabelled, the windings as the flood left them), and when `poll` stops it.
bool label_shells(ModelGeometry& model, uint32_t max_shells, BuildPoll& poll) {
    std::vector<MeshTriangle>& triangles = model.triangles;
    // The highest shell id given so far, and whether any triangle has none.
    std::atomic<uint32_t> highest{0};
    std::atomic<bool> any_unlabelled{false};
    if (!visit_blocks(triangles.size(), model.build_threads, poll, [&](size_t first, size_t end) {
            uint32_t most = 0;
            bool unlabelled = false;
            for (size_t j = first; j < end; ++j) {
                most = std::max(most, shell_id_of(triangles[j].shell_key));
                unlabelled = unlabelled || shell_id_of(triangles[j].shell_key) == 0;
            }
            uint32_t seen = highest.load();
            while (most > seen && !highest.compare_exchange_weak(seen, most)) {
            }
            if (unlabelled) any_unlabelled = true;
        }))
        return false;
    const uint32_t shell = highest.load();
    if (!any_unlabelled.load()) return true;

    if (shell == 0 && consistently_wound(model, poll)) {
        FreshTable<uint32_t> piece;
        const uint32_t pieces = connected_pieces(model, piece, poll);
        if (poll.stopped()) return false;
        if (pieces > max_shells) return false;
        return visit_blocks(triangles.size(), model.build_threads, poll, [&](size_t first, size_t end) {
            for (size_t j = first; j < end; ++j) triangles[j].shell_key |= piece[j];
        });
    }
    if (poll.stopped()) return false;

    std::vector<FloodTriangle> flood = flood_triangles(triangles);
    CrowdedEdges crowded(model);
    uint32_t pieces = 0;
    std::vector<Side> stack;
    for (size_t j = 0; j < flood.size(); ++j) {
        if (flood[j].piece() != FloodTriangle::kNone) continue;
        if (pieces <= FloodTriangle::kMostPieces) ++pieces;
        flood[j].set_piece(pieces);
        flood[j].push_sides(stack, kNoEdge);
        while (!stack.empty()) {
            if (poll.stop_after_item()) return false;
            const Side side = stack.back();
            stack.pop_back();
            const MeshEdgeFaces& edge = model.edge_faces[side.edge];
            const auto reach = [&](uint32_t o) {
                FloodTriangle& other = flood[o];
                if (other.piece() != FloodTriangle::kNone) return;
                other.set_piece(pieces);
                if (edge.face_count == 2 && other.runs_up(side.edge) == side.up) other.turn_over();
                // Every triangle of this edge is labelled in this loop: only o's other sides lead on.
                other.push_sides(stack, side.edge);
            };
            if (edge.face_count < 3) {
                for (int k = 0; k < edge.face_count; ++k) reach(edge.face[k]);
            } else {
                crowded.cross(side.edge, reach);
            }
        }
    }
    for (size_t j = 0; j < flood.size(); ++j) {
        if (flood[j].word & FloodTriangle::kTurnedBit) turn_over(model, j);
    }

    // Each piece is a shell; the keys are written only once the count is known to fit.
    if (shell > max_shells || pieces > max_shells - shell) return false;
    for (size_t j = 0; j < triangles.size(); ++j) {
        if (flood[j].piece() != FloodTriangle::kLabelled) triangles[j].shell_key |= shell + flood[j].piece();
    }
    return true;
}

// Stable sort of the triangles (and their building records and sliver list) by shell key, by moving each
// triangle once to its place.
void sort_by_shell_key(ModelGeometry& model) {
    std::vector<MeshTriangle>& triangles = model.triangles;
    std::vector<MeshTriangleBuild>& builds = model.triangle_builds;
    const auto by_key = [](const MeshTriangle& a, const MeshTriangle& b) {
        return a.shell_key < b.shell_key;
    };
    if (std::is_sorted(triangles.begin(), triangles.end(), by_key)) return;

    std::vector<uint32_t> keys;
    keys.reserve(64);
    for (const MeshTriangle& triangle : triangles) {
        if (keys.empty() || keys.back() != triangle.shell_key) keys.push_back(triangle.shell_key);
        if (keys.size() > 4 * 1024 * 1024) {  // many short runs: compact now and then
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    const auto rank_of = [&](uint32_t key) {
        return static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    };
    std::vector<uint32_t> next_place(keys.size() + 1, 0);
    for (const MeshTriangle& triangle : triangles) ++next_place[rank_of(triangle.shell_key) + 1];
    for (size_t r = 1; r < next_place.size(); ++r) next_place[r] += next_place[r - 1];
    std::vector<uint32_t> destination(triangles.size());
    for (size_t j = 0; j < triangles.size(); ++j)
        destination[j] = next_place[rank_of(triangles[j].shell_key)]++;
    for (uint32_t& sliver : model.sliver_triangles) sliver = destination[sliver];
    std::sort(model.sliver_triangles.begin(), model.sliver_triangles.end());
    for (size_t j = 0; j < triangles.size(); ++j) {
        while (destination[j] != j) {
            const uint32_t d = destination[j];
            std::swap(triangles[j], triangles[d]);
            std::swap(builds[j], builds[d]);
            std::swap(destination[j], destination[d]);
        }
    }
}

// One record per run of equal shell key; shells with a negative volume are turned over. Flags of an
// earlier pass (`was_inside_out`, by shell position) are kept.
void build_shell_records(ModelGeometry& model, const std::vector<uint8_t>& was_inside_out) {
    std::vector<MeshTriangle>& triangles = model.triangles;
    model.shells.clear();
    double total_volume = 0.0;
    for (size_t first = 0; first < triangles.size();) {
        const uint32_t key = triangles[first].shell_key;
        size_t end = first;
        double shell_volume = 0.0;
        double z_min = triangles[first].z_min, z_max = triangles[first].z_max;
        for (; end < triangles.size() && triangles[end].shell_key == key; ++end) {
            shell_volume += model.triangle_builds[end].signed_volume;
            z_min = std::min(z_min, triangles[end].z_min);
            z_max = std::max(z_max, triangles[end].z_max);
        }
        MeshShell shell;
        if (shell_volume < 0.0) {
            for (size_t j = first; j < end; ++j) turn_over(model, j);
            shell.inside_out = 1;
            shell_volume = -shell_volume;
        }
        const size_t index = model.shells.size();
        if (index < was_inside_out.size() && was_inside_out[index]) shell.inside_out = 1;
        shell.file_index = static_cast<int32_t>(file_index_of(key));
        shell.first_triangle = static_cast<int32_t>(first);
        shell.end_triangle = static_cast<int32_t>(end);
        shell.extruder_slot = 0;
        shell.z_min = z_min;
        shell.z_max = z_max;
        shell.volume = static_cast<float>(shell_volume);
        model.shells.push_back(shell);
        total_volume += shell.volume;
        first = end;
    }
    model.volume = static_cast<float>(total_volume);
}

// The unit normal of a triangle with corners p0, p1, p2, or zero for a triangle whose corners lie within
// `flat_height_squared` (squared) of a line: it has no area of its own, its points lie on its two shorter
// sides, which other faces carry.
Vector3d triangle_normal(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2,
                         double flat_height_squared) {
    using namespace vector_math;
    Vector3d normal = cross(p1 - p0, p2 - p0);
    const double length_squared = dot(normal, normal);
    const double longest_squared =
        std::max({dot(p1 - p0, p1 - p0), dot(p2 - p1, p2 - p1), dot(p0 - p2, p0 - p2)});
    // |cross| is the longest side times the height over it.
    if (length_squared > flat_height_squared * longest_squared)
        return normal * (1.0 / std::sqrt(length_squared));
    return Vector3d();
}

// The numbering of the edges in the order the triangles, in their current order, first meet them (see
// number_edges). Side 3j + k is edge k of triangle j; an edge's first side is the least side index that
// reaches it. Each step is false when `poll` stopped it.
class EdgeNumbering {
  public:
    EdgeNumbering(ModelGeometry& model, FreshTable<uint32_t>& new_index, uint32_t unnumbered, BuildPoll& poll)
        : triangles_(model.triangles),
          faces_(model.edge_faces),
          new_index_(new_index),
          unnumbered_(unnumbered),
          threads_(model.build_threads),
          poll_(poll) {}

    // One thread meets the sides in order: it numbers each edge at its first side in a single pass.
    std::optional<uint32_t> number_on_one_thread() {
        if (!fill_fresh_table(new_index_, faces_.size(), unnumbered_, threads_, poll_)) return std::nullopt;
        uint32_t next = 0;
        for (MeshTriangle& triangle : triangles_) {
            if (poll_.stop_after_item()) return std::nullopt;
            for (int k = 0; k < 3; ++k) {
                uint32_t& entry = new_index_[triangle.edge[k]];
                if (entry == unnumbered_) {
                    entry = next++;
                    start_record(entry, triangle, k);
                }
                triangle.edge[k] = entry;
            }
        }
        return next;
    }

    // The build's threads share the work: each block of triangles counts the first sides it holds, and
    // numbers them from the count of the blocks before it.
    std::optional<uint32_t> number_on_threads() {
        firsts_before_block_.assign((triangles_.size() + kVisitBlockItems - 1) / kVisitBlockItems + 1, 0);
        if (!fill_fresh_table(new_index_, faces_.size(), unnumbered_, threads_, poll_) ||
            !find_first_sides() || !count_first_sides_per_block())
            return std::nullopt;
        for (size_t b = 1; b < firsts_before_block_.size(); ++b)
            firsts_before_block_[b] += firsts_before_block_[b - 1];
        if (!number_first_sides() || !give_triangles_the_numbers() || !clear_numbered_marks())
            return std::nullopt;
        return firsts_before_block_.back();
    }

  private:
    // While the threads number the edges, an edge's entry holds its first side until it has a number, and
    // then the number with this bit (side indices stay below it: 2^31 / 3 triangle records take far more
    // memory than any machine has).
    static constexpr uint32_t kNumberedBit = 1u << 31;

    static uint32_t side_of(size_t j, int k) {
        return static_cast<uint32_t>(3 * j) + static_cast<uint32_t>(k);
    }
    std::atomic_ref<uint32_t> entry_of(uint32_t e) { return std::atomic_ref<uint32_t>(new_index_[e]); }

    // The building record of edge number `n`, emptied down to the ends of side k of `triangle`.
    void start_record(uint32_t n, const MeshTriangle& triangle, int k) {
        faces_[n] = MeshEdgeFaces();
        faces_[n].lo = std::min(triangle.v[k], triangle.v[(k + 1) % 3]);
        faces_[n].hi = std::max(triangle.v[k], triangle.v[(k + 1) % 3]);
    }

    // Each edge's entry takes the least side index that reaches it.
    bool find_first_sides() {
        return visit_blocks(triangles_.size(), threads_, poll_, [&](size_t first, size_t end) {
            for (size_t j = first; j < end; ++j) {
                for (int k = 0; k < 3; ++k) {
                    const uint32_t side = side_of(j, k);
                    const std::atomic_ref<uint32_t> least = entry_of(triangles_[j].edge[k]);
                    uint32_t seen = least.load(std::memory_order_relaxed);
                    while (side < seen &&
                           !least.compare_exchange_weak(seen, side, std::memory_order_relaxed)) {
                    }
                }
            }
        });
    }

    // Block b's count of the first sides it holds goes to firsts_before_block_[b + 1].
    bool count_first_sides_per_block() {
        return visit_blocks(triangles_.size(), threads_, poll_, [&](size_t first, size_t end) {
            uint32_t firsts = 0;
            for (size_t j = first; j < end; ++j) {
                for (int k = 0; k < 3; ++k)
                    firsts += new_index_[triangles_[j].edge[k]] == side_of(j, k) ? 1u : 0u;
            }
            firsts_before_block_[first / kVisitBlockItems + 1] = firsts;
        });
    }

    // Each block numbers the edges whose first side it holds, in side order, from the count of the blocks
    // before it, and starts their records.
    bool number_first_sides() {
        return visit_blocks(triangles_.size(), threads_, poll_, [&](size_t first, size_t end) {
            uint32_t next = firsts_before_block_[first / kVisitBlockItems];
            for (size_t j = first; j < end; ++j) {
                const MeshTriangle& triangle = triangles_[j];
                for (int k = 0; k < 3; ++k) {
                    const std::atomic_ref<uint32_t> entry = entry_of(triangle.edge[k]);
                    if (entry.load(std::memory_order_relaxed) != side_of(j, k)) continue;
                    entry.store(next | kNumberedBit, std::memory_order_relaxed);
                    start_record(next++, triangle, k);
                }
            }
        });
    }

    // Every triangle's edges take their new numbers.
    bool give_triangles_the_numbers() {
        return visit_blocks(triangles_.size(), threads_, poll_, [&](size_t first, size_t end) {
            for (size_t j = first; j < end; ++j) {
                for (uint32_t& edge : triangles_[j].edge)
                    edge = entry_of(edge).load(std::memory_order_relaxed) & ~kNumberedBit;
            }
        });
    }

    // The entries of the numbered edges hold their numbers alone.
    bool clear_numbered_marks() {
        return visit_blocks(new_index_.size(), threads_, poll_, [&](size_t first, size_t end) {
            for (size_t e = first; e < end; ++e) {
                if (new_index_[e] != unnumbered_) new_index_[e] &= ~kNumberedBit;
            }
        });
    }

    std::vector<MeshTriangle>& triangles_;
    std::vector<MeshEdgeFaces>& faces_;
    FreshTable<uint32_t>& new_index_;
    const uint32_t unnumbered_;
    const int threads_;
    BuildPoll& poll_;
    std::vector<uint32_t> firsts_before_block_;  // per block of triangles, then prefix sums
};

// Numbers the edges in the order the triangles, in their current order, first meet them: each triangle's
// edges then hold the new numbers, `new_index[e]` is old edge e's (`unnumbered` for an edge no triangle uses
// any more, only possible after outside edits), and each numbered edge's building record is emptied down to
// its ends at its new index. Returns the number of edges numbered, or nothing when `poll` stopped it.
std::optional<uint32_t> number_edges(ModelGeometry& model, FreshTable<uint32_t>& new_index,
                                     uint32_t unnumbered, BuildPoll& poll) {
    EdgeNumbering numbering(model, new_index, unnumbered, poll);
    return model.build_threads <= 1 ? numbering.number_on_one_thread() : numbering.number_on_threads();
}

// Makes the edge table's values follow the new edge numbers `new_index` (of which `numbered` are in use, the
// building records already at their new indices). Edges no triangle uses any more are dropped, and the
// table is then refilled instead. The edges' extra triangles, attached under their new numbers, are ordered
// by edge (each edge's in the order they were attached).
bool renumber_edge_table(ModelGeometry& model, const FreshTable<uint32_t>& new_index, uint32_t numbered,
                         BuildPoll& poll) {
    std::vector<MeshEdgeFaces>& faces = model.edge_faces;
    std::vector<EdgeExtraFace>& extras = model.edge_extra_faces;
    std::stable_sort(extras.begin(), extras.end(),
                     [](const EdgeExtraFace& a, const EdgeExtraFace& b) { return a.edge < b.edge; });
    std::vector<PairEntry>& entries = model.edge_table.entries;
    if (numbered == faces.size()) {
        return visit_blocks(entries.size(), model.build_threads, poll, [&](size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) entries[i].value = new_index[entries[i].value];
        });
    }
    faces.resize(numbered);
    model.edge_table.reset(64);
    for (uint32_t e = 0; e < numbered; ++e)
        model.edge_table.find_or_add(static_cast<int32_t>(faces[e].lo), static_cast<int32_t>(faces[e].hi), e);
    return true;
}

// Triangle normals, area, centre of mass and the edge list, from the current vertices and the current
// triangle order. The edges are the same pairs of vertices as before (the triangles keep their vertices),
// so each is found through its triangle's old edge index rather than hashed again: the edges are
// renumbered in the order the triangles now meet them (number_edges), their triangles gathered anew exactly
// as add_edge would, and the edge table's values follow the renumbering. False (with the edges half
// rebuilt) when `poll` stops it.
bool rebuild_edges_and_normals(ModelGeometry& model, BuildPoll& poll) {
    using namespace vector_math;
    constexpr uint32_t kUnnumbered = 0xFFFFFFFFu;
    std::vector<MeshEdgeFaces>& faces = model.edge_faces;
    const int threads = model.build_threads;
    // The edges' normals are summed afresh from their triangles' once the coincident pairs are cancelled
    // (make_edge_normals); until then their storage goes back.
    std::vector<MeshEdge>().swap(model.edges);
    model.edge_extra_faces.clear();
    FreshTable<uint32_t> new_index;
    const std::optional<uint32_t> numbered = number_edges(model, new_index, kUnnumbered, poll);
    if (!numbered) return false;
    // A flat triangle gets a zero normal and adds nothing to the normals of its corners and sides (it would
    // add a corner angle of up to pi with a normal that is rounding noise, or fold two coincident fins into
    // a meaningless edge normal).
    const double flat_height = flat_height_of(model);
    const double flat_height_squared = flat_height * flat_height;
    if (!visit_blocks(model.triangles.size(), threads, poll, [&](size_t first, size_t end) {
            for (size_t j = first; j < end; ++j) {
                MeshTriangle& triangle = model.triangles[j];
                const Vector3d& p0 = model.vertices[triangle.v[0]].position;
                const Vector3d& p1 = model.vertices[triangle.v[1]].position;
                const Vector3d& p2 = model.vertices[triangle.v[2]].position;
                triangle.normal = triangle_normal(p0, p1, p2, flat_height_squared);
            }
        }))
        return false;
    for (const uint32_t sliver : model.sliver_triangles) model.triangles[sliver].normal = Vector3d();
    double area = 0.0;
    Vector3d moment;
    for (size_t j = 0; j < model.triangles.size(); ++j) {
        if (poll.stop_after_item()) return false;
        const MeshTriangle& triangle = model.triangles[j];
        const MeshTriangleBuild& build = model.triangle_builds[j];
        const Vector3d& p0 = model.vertices[triangle.v[0]].position;
        const Vector3d& p1 = model.vertices[triangle.v[1]].position;
        const Vector3d& p2 = model.vertices[triangle.v[2]].position;
        area += triangle.area;
        const double weight = build.signed_volume;
        add_to(moment, Vector3d((p0.x + p1.x + p2.x) * weight, (p0.y + p1.y + p2.y) * weight,
                                (p0.z + p1.z + p2.z) * weight));
        for (int k = 0; k < 3; ++k) {
            const uint32_t e = triangle.edge[k];
            model.attach_edge_face(e, static_cast<uint32_t>(j), triangle.v[k] == faces[e].lo);
        }
    }
    if (!renumber_edge_table(model, new_index, *numbered, poll)) return false;
    model.surface_area = static_cast<float>(area);
    model.centre_of_mass = model.volume != 0.0f ? moment * (0.25 / model.volume) : Vector3d();
    return true;
}

// The corner of `triangle` that is not on edge (lo, hi).
const Vector3d& corner_off_edge(const ModelGeometry& model, const MeshTriangle& triangle,
                                const MeshEdgeFaces& edge) {
    for (const uint32_t v : triangle.v) {
        if (v != edge.lo && v != edge.hi) return model.vertices[v].position;
    }
    return model.vertices[triangle.v[0]].position;
}

// The extra triangles of edge e (beyond the two its record holds), in the order they were attached: a
// range of edge_extra_faces, which the rebuild of the edges has ordered by edge.
std::pair<const EdgeExtraFace*, const EdgeExtraFace*> extra_faces_of(const ModelGeometry& model, uint32_t e) {
    const std::vector<EdgeExtraFace>& extras = model.edge_extra_faces;
    const auto [first, end] =
        std::equal_range(extras.begin(), extras.end(), EdgeExtraFace{e, 0},
                         [](const EdgeExtraFace& a, const EdgeExtraFace& b) { return a.edge < b.edge; });
    return {extras.data() + (first - extras.begin()), extras.data() + (end - extras.begin())};
}

bool has_edge(const MeshTriangle& triangle, uint32_t edge) {
    return triangle.edge[0] == edge || triangle.edge[1] == edge || triangle.edge[2] == edge;
}

// The sums of the vertices' normals, in double precision: each vertex's the unit normals of its triangles
// weighted by their angles at it, added in triangle order. Made apart from the vertices (whose normals are
// kept in single precision) and given back once the vertex normals are stored (store_vertex_normals).
// Empty when `poll` stops it.
FreshTable<Vector3d> sum_vertex_normals(const ModelGeometry& model, BuildPoll& poll) {
    using namespace vector_math;
    FreshTable<Vector3d> sums;
    reserve_for_filling(sums, model.vertices.size());
    if (!fill_fresh_table(sums, model.vertices.size(), Vector3d(), model.build_threads, poll)) return {};
    for (size_t j = 0; j < model.triangles.size(); ++j) {
        if (poll.stop_after_item()) return {};
        const MeshTriangle& triangle = model.triangles[j];
        const MeshTriangleBuild& build = model.triangle_builds[j];
        for (int k = 0; k < 3; ++k) add_to(sums[triangle.v[k]], triangle.normal * build.corner_angle[k]);
    }
    return sums;
}

// Stores the vertex normals: each vertex's sum made unit (a zero sum stays zero) in double precision, then
// rounded. Ends early when `poll` stops it.
void store_vertex_normals(ModelGeometry& model, FreshTable<Vector3d>& sums, BuildPoll& poll) {
    visit_blocks(model.vertices.size(), model.build_threads, poll, [&](size_t first, size_t end) {
        for (size_t v = first; v < end; ++v) {
            sums[v].normalize();
            model.vertices[v].normal = FloatNormal(sums[v]);
        }
    });
}

// Two faces on one edge that face opposite ways and lie on each other (each one's third corner within
// the flat height of the other's plane) enclose nothing: a zero-width slit or fin, or an internal wall
// between two touching solids. Whichever side they are wound to, a point beside them crosses both on its
// way out, so they bound nothing; both get a zero normal and their share leaves the sums of the normals of
// their corners (`vertex_sums`), and (make_edge_normals, with the normals they had, listed in `cancelled`
// in the order they were cancelled) of their sides. Run after rebuild_edges_and_normals. Ends early when
// `poll` stops it.
//
// The edges are looked at in order, each pair found on an edge cancelled before the next edge is looked
// at. A cancel only zeroes normals, which can only keep a later pair from being found: so the edges where
// any pair is found with the normals as they are at the start are gathered first by the build's threads,
// and only those are then looked at again in order, which cancels what the single pass would.
void cancel_coincident_pairs(ModelGeometry& model, BuildPoll& poll, FreshTable<Vector3d>& vertex_sums,
                             std::vector<CancelledFace>& cancelled) {
    using namespace vector_math;
    const double flat_height = flat_height_of(model);
    std::vector<MeshTriangle>& triangles = model.triangles;
    const auto cancel = [&](uint32_t t) {
        MeshTriangle& triangle = triangles[t];
        for (int k = 0; k < 3; ++k)
            add_to(vertex_sums[triangle.v[k]], triangle.normal * -model.triangle_builds[t].corner_angle[k]);
        cancelled.push_back({t, triangle.normal});
        triangle.normal = Vector3d();
    };
    // Calls found(a, b) for each pair of edge e that lies on each other with the normals as they are then.
    const auto visit_pairs = [&](uint32_t e, auto found) {
        const MeshEdgeFaces& on_edge_faces = model.edge_faces[e];
        if (on_edge_faces.face_count < 2) return;
        // The triangles looked at: the first three, and the latest of the later ones (triangle 0 when there
        // is none, which has_edge passes over unless it is on the edge).
        uint32_t face[4] = {on_edge_faces.face[0], on_edge_faces.face[1], 0, 0};
        const int faces = on_edge_faces.face_count < 3 ? on_edge_faces.face_count : 4;
        if (faces == 4) {
            const auto [first, end] = extra_faces_of(model, e);
            if (first != end) face[2] = first->face;
            if (end - first >= 2) face[3] = (end - 1)->face;
        }
        for (int i = 0; i < faces; ++i) {
            const uint32_t a = face[i];
            if (a >= triangles.size() || !has_edge(triangles[a], e)) continue;
            for (int j = i + 1; j < faces; ++j) {
                const uint32_t b = face[j];
                if (b == a || b >= triangles.size() || !has_edge(triangles[b], e)) continue;
                const MeshTriangle& ta = triangles[a];
                const MeshTriangle& tb = triangles[b];
                if (dot(ta.normal, ta.normal) == 0.0 || dot(tb.normal, tb.normal) == 0.0) continue;
                if (dot(ta.normal, tb.normal) >= 0.0) continue;
                const Vector3d& on_edge = model.vertices[on_edge_faces.lo].position;
                if (std::fabs(dot(corner_off_edge(model, tb, on_edge_faces) - on_edge, ta.normal)) >
                    flat_height)
                    continue;
                if (std::fabs(dot(corner_off_edge(model, ta, on_edge_faces) - on_edge, tb.normal)) >
                    flat_height)
                    continue;
                if (!found(a, b)) return;
                break;
            }
        }
    };
    FreshTable<uint8_t> holds_pair;
    if (!fill_fresh_table(holds_pair, model.edge_faces.size(), uint8_t{0}, model.build_threads, poll) ||
        !visit_blocks(model.edge_faces.size(), model.build_threads, poll, [&](size_t first, size_t end) {
            for (size_t e = first; e < end; ++e) {
                visit_pairs(static_cast<uint32_t>(e), [&](uint32_t, uint32_t) {
                    holds_pair[e] = 1;
                    return false;
                });
            }
        }))
        return;
    for (uint32_t e = 0; e < model.edge_faces.size(); ++e) {
        if (!holds_pair[e]) continue;
        visit_pairs(e, [&](uint32_t a, uint32_t b) {
            cancel(a);
            cancel(b);
            return true;
        });
    }
}

Vector3d unit(Vector3d v) {
    v.normalize();
    return v;
}

Vector3d corner_sum(const ModelGeometry& model, const MeshTriangle& triangle) {
    return model.vertices[triangle.v[0]].position + model.vertices[triangle.v[1]].position +
           model.vertices[triangle.v[2]].position;
}

// The unit normal of edge e whose triangles' unit normals sum to `sum`, and its class `type`.
Vector3d classify_edge(const ModelGeometry& model, size_t e, const Vector3d& sum, EdgeType& type) {
    const MeshEdgeFaces& faces = model.edge_faces[e];
    type = ordinary_edge;
    const double length = sum.length();
    if (length < kFoldNormalLength) {
        // Normals that cancel: a fold, unless three or more triangles meet there (say two solids
        // touching along the edge), which makes it non-manifold first of all.
        type = faces.face_count > 2 ? non_manifold_edge : fold_edge;
        if (faces.face_count != 2) return Vector3d();
        const MeshTriangle& t1 = model.triangles[faces.face[0]];
        const MeshTriangle& t2 = model.triangles[faces.face[1]];
        const Vector3d c1 = corner_sum(model, t1), c2 = corner_sum(model, t2);
        const Vector3d& lo = model.vertices[faces.lo].position;
        const Vector3d& hi = model.vertices[faces.hi].position;
        const Vector3d d = lo - hi;
        const Vector3d w = unit(c1 + c2 - (lo + hi) * 3.0);
        const Vector3d normal = unit(d.cross(w).cross(d));
        return (c2 - c1).dot(t1.normal) > 0.0 ? -normal : normal;
    }
    if (faces.face_count <= 1) {
        type = open_edge;
    } else if (faces.face_count != 2) {
        type = non_manifold_edge;
    } else if (faces.direction_score != 1001) {
        type = misoriented_edge;
    }
    return sum * (1.0 / length);
}

// A side of a cancelled triangle: the edge, and the normal the triangle had.
struct CancelledSide {
    uint32_t edge;
    Vector3d normal;
};

// Makes the edges, each with its unit normal, and lists the flagged ones with their ends and classes. An
// edge's normal is the sum of its triangles' normals in index order (a cancelled triangle's the normal it
// had), less, in the order they were cancelled, the normals of its cancelled triangles, made unit (or the
// fold's normal, classify_edge); each is summed, made unit in double precision and rounded once. The edges
// are shared among the build's threads. They are made here, after the last use of the triangles' building
// records, which may be given back before. Ends early when `poll` stops it.
void make_edge_normals(ModelGeometry& model, const std::vector<CancelledFace>& cancelled, BuildPoll& poll) {
    using namespace vector_math;
    std::vector<MeshEdge>& edges = model.edges;
    const std::vector<MeshEdgeFaces>& faces = model.edge_faces;
    if (edges.capacity() < faces.size()) {
        std::vector<MeshEdge>().swap(edges);
        reserve_for_filling(edges, faces.size());
    }
    edges.assign(faces.size(), MeshEdge());
    std::vector<CancelledFace> by_triangle = cancelled;
    std::sort(by_triangle.begin(), by_triangle.end(),
              [](const CancelledFace& a, const CancelledFace& b) { return a.triangle < b.triangle; });
    // The normal triangle t had when its edges' sums were due: its own unless it was cancelled since.
    const auto normal_of = [&](uint32_t t) -> const Vector3d& {
        const Vector3d& normal = model.triangles[t].normal;
        if (by_triangle.empty() || dot(normal, normal) != 0.0) return normal;
        const auto at = std::lower_bound(by_triangle.begin(), by_triangle.end(), t,
                                         [](const CancelledFace& c, uint32_t u) { return c.triangle < u; });
        return at != by_triangle.end() && at->triangle == t ? at->normal : normal;
    };
    // The sides of the cancelled triangles by edge, each edge's in the order they were cancelled.
    std::vector<CancelledSide> cancelled_sides;
    for (const CancelledFace& c : cancelled) {
        for (const uint32_t e : model.triangles[c.triangle].edge) cancelled_sides.push_back({e, c.normal});
    }
    std::stable_sort(cancelled_sides.begin(), cancelled_sides.end(),
                     [](const CancelledSide& a, const CancelledSide& b) { return a.edge < b.edge; });
    FreshTable<EdgeType> types;  // each edge's class is set by classify_edge
    types.resize(edges.size());
    model.flagged_edges.clear();
    if (!visit_blocks(edges.size(), model.build_threads, poll, [&](size_t first, size_t end) {
            auto side = std::lower_bound(cancelled_sides.begin(), cancelled_sides.end(), first,
                                         [](const CancelledSide& c, size_t edge) { return c.edge < edge; });
            for (size_t e = first; e < end; ++e) {
                const MeshEdgeFaces& on_edge = faces[e];
                Vector3d sum;
                for (int k = 0; k < std::min<int>(on_edge.face_count, 2); ++k)
                    add_to(sum, normal_of(on_edge.face[k]));
                if (on_edge.face_count >= 3) {
                    const auto [extra, extras_end] = extra_faces_of(model, static_cast<uint32_t>(e));
                    for (const EdgeExtraFace* x = extra; x != extras_end; ++x)
                        add_to(sum, normal_of(x->face));
                }
                for (; side != cancelled_sides.end() && side->edge == e; ++side) add_to(sum, -side->normal);
                edges[e].normal = FloatNormal(classify_edge(model, e, sum, types[e]));
            }
        }))
        return;
    for (size_t e = 0; e < types.size(); ++e) {
        if (types[e] == ordinary_edge) continue;
        model.flagged_edges.push_back({static_cast<uint32_t>(e), faces[e].lo, faces[e].hi, types[e]});
    }
}

// Moves each corner of every sliver outward along its bisector by a millionth of the model's height.
// Returns whether any triangle was reshaped.
bool reshape_slivers(ModelGeometry& model) {
    const float step = static_cast<float>(model.bounds_max.z * 0.000001);
    for (const uint32_t j : model.sliver_triangles) {
        const MeshTriangle& triangle = model.triangles[j];
        Vector3d direction[3];
        for (int k = 0; k < 3; ++k) {
            const Vector3d& pk = model.vertices[triangle.v[k]].position;
            const Vector3d& pm = model.vertices[triangle.v[(k + 1) % 3]].position;
            const Vector3d& po = model.vertices[triangle.v[(k + 2) % 3]].position;
            direction[k] = unit(unit(pk - pm) + unit(pk - po));
        }
        for (int k = 0; k < 3; ++k) model.vertices[triangle.v[k]].position += direction[k] * step;
    }
    const bool reshaped = !model.sliver_triangles.empty();
    model.sliver_triangles.clear();
    return reshaped;
}

}  // namespace

int32_t orient_shells_with_limit(ModelGeometry& model, uint32_t max_shells, BuildPoll* given_poll,
                                 bool release_building_tables) {
    BuildPoll never_stops(nullptr);
    BuildPoll& poll = given_poll ? *given_poll : never_stops;
    max_shells = std::min(max_shells, kMaxShellId);
    std::vector<uint8_t> was_inside_out;
    // A built mesh has given its edges' triangle lists and its triangles' building records back; the
    // repair needs them.
    if (model.edge_faces.size() < model.edges.size()) model.gather_edge_faces();
    if (model.triangle_builds.size() != model.triangles.size()) model.gather_triangle_builds();
    for (int pass = 0; pass < 2; ++pass) {
        if (!label_shells(model, max_shells, poll)) return poll.stopped() ? kOrientCanceled : -1;
        if (poll.look()) return kOrientCanceled;
        sort_by_shell_key(model);
        build_shell_records(model, was_inside_out);
        if (poll.look() || !rebuild_edges_and_normals(model, poll)) return kOrientCanceled;
        std::vector<CancelledFace> cancelled;
        {
            FreshTable<Vector3d> vertex_sums = sum_vertex_normals(model, poll);
            if (poll.stopped()) return kOrientCanceled;
            cancel_coincident_pairs(model, poll, vertex_sums, cancelled);
            store_vertex_normals(model, vertex_sums, poll);
        }
        // Without slivers to reshape there is no second pass: the triangles' building records have had
        // their last reader, and make room for the edges.
        if (release_building_tables && model.sliver_triangles.empty())
            std::vector<MeshTriangleBuild>().swap(model.triangle_builds);
        make_edge_normals(model, cancelled, poll);
        if (poll.stopped()) return kOrientCanceled;
        if (!reshape_slivers(model)) break;
        was_inside_out.clear();
        for (const MeshShell& shell : model.shells) was_inside_out.push_back(shell.inside_out);
    }
    // The edges' triangle lists and the triangles' building records have no reader left.
    if (release_building_tables) model.release_building_tables();
    // The height indexes follow the new triangle order when next read (a scale to the model's own
    // height, which changes nothing else).
    poll.begin_step(kOpenIndexingPercent, 100.0, 1);
    model.release_height_indexes();
    return static_cast<int32_t>(model.shells.size());
}

int32_t ModelGeometry::orient_shells() {
    return orient_shells_with_limit(*this, kMaxShellId);
}
