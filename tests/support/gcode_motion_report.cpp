// gcode_motion_report [--layers | --short mm] file.gcode
// Prints what a G-code file's motion lines imply (see gcode_motion_reader.h): the announced and the
// implied build time, and the share of the extrusion written below half of its announced head speed.
// With --layers it prints one line per layer instead (index, z, extruded E, destring E, XY moves and a
// hash of the moves without feeds and heights), for comparing two files line by line.
// With --short it counts the extruding moves written shorter than that length (those of paths that
// stay within that length of their start apart), below 0.01 mm and of no length at all, by the kind of
// path their comment names, and lists the first of them with their line numbers.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "support/gcode_motion_reader.h"

namespace {

struct ShortCounts {
    long moves = 0, short_moves = 0, in_small_paths = 0, below_hundredth = 0, zero = 0;
};

void report_short_moves(const GcodeMotion& m, double limit_mm) {
    std::map<std::string, ShortCounts> by_path;
    ShortCounts all;
    double e = 0;
    int listed = 0;
    // Written lengths come from decimal coordinates: one of exactly the limit may read a hair below it.
    limit_mm -= 1e-9;
    for (const GcodeExtrudingMove& move : m.extruding_moves) {
        const GcodeWrittenPath& path = m.written_paths[move.path];
        const std::string name = path.name.empty() ? "(no path comment)" : path.name;
        e += move.e;
        for (ShortCounts* c : {&all, &by_path[name]}) {
            ++c->moves;
            c->below_hundredth += move.xy_mm < 0.01;
            c->zero += move.xy_mm == 0;
            if (!(move.xy_mm < limit_mm)) continue;
            if (path.reach_mm < limit_mm)
                ++c->in_small_paths;
            else
                ++c->short_moves;
        }
        if (move.xy_mm < limit_mm && path.reach_mm >= limit_mm && listed < 20) {
            ++listed;
            std::printf("line %ld  %.4f mm  E %.5f  %s (%.3f mm)\n", move.line, move.xy_mm, move.e,
                        name.c_str(), path.extruded_mm);
        }
    }
    std::printf("%-28s %8s %8s %8s %8s %8s\n", "path", "moves", "short", "in small", "<0.01", "zero");
    const auto row = [](const std::string& name, const ShortCounts& c) {
        std::printf("%-28s %8ld %8ld %8ld %8ld %8ld\n", name.c_str(), c.moves, c.short_moves,
                    c.in_small_paths, c.below_hundredth, c.zero);
    };
    for (const auto& [name, counts] : by_path) row(name, counts);
    row("all", all);
    std::printf("paths %zu, extruding XY moves' E %.5f\n", m.written_paths.size(), e);
}

}  // namespace

int main(int argc, char** argv) {
    const bool layers = argc == 3 && std::strcmp(argv[1], "--layers") == 0;
    const bool short_moves = argc == 4 && std::strcmp(argv[1], "--short") == 0;
    if (argc != 2 && !layers && !short_moves) {
        std::fprintf(stderr, "usage: gcode_motion_report [--layers | --short mm] file.gcode\n");
        return 2;
    }
    const char* name = argv[argc - 1];
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gcode_motion_report: cannot read %s\n", name);
        return 1;
    }
    const GcodeMotion m = read_gcode_motion(in);
    if (short_moves) {
        report_short_moves(m, std::strtod(argv[2], nullptr));
        return 0;
    }
    if (layers) {
        for (size_t i = 0; i < m.layers.size(); ++i) {
            const GcodeLayerMotion& l = m.layers[i];
            std::printf("%zu z=%.4f E=%.5f destring=%.5f moves=%ld hash=%016" PRIx64 "\n", i, l.z_mm,
                        l.extruded_e, l.e_only, l.xy_moves, l.moves_hash);
        }
        return 0;
    }
    const auto share = [](double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
    std::printf("announced build time   %8.2f min\n", m.announced_min);
    std::printf("time the feeds imply   %8.2f min (dwells %.2f min)", m.implied_s / 60, m.dwell_s / 60);
    if (m.announced_min > 0)
        std::printf(", %+.1f %% of the announced", share(m.implied_s / 60, m.announced_min) - 100);
    std::printf("\n");
    std::printf("extruding moves        %8.0f mm, %.2f min at their feeds\n", m.extruded_mm,
                m.extruded_s / 60);
    std::printf("below half head speed  %8.1f %% of the length, %.1f %% of the time\n",
                share(m.slow_mm, m.extruded_mm), share(m.slow_s, m.extruded_s));
    std::printf("extruded E             %10.2f in %zu layers\n", m.extruded_e, m.layers.size());
    if (m.moves_without_feed > 0) std::printf("moves without a feed   %8ld\n", m.moves_without_feed);
    return 0;
}
