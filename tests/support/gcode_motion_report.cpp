// gcode_motion_report [--layers] file.gcode
// Prints what a G-code file's motion lines imply (see gcode_motion_reader.h): the announced and the
// implied build time, and the share of the extrusion written below half of its announced head speed.
// With --layers it prints one line per layer instead (index, z, extruded E, destring E, XY moves and a
// hash of the moves without feeds and heights), for comparing two files line by line.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/gcode_motion_reader.h"

int main(int argc, char** argv) {
    const bool layers = argc == 3 && std::strcmp(argv[1], "--layers") == 0;
    if (argc != 2 && !layers) {
        std::fprintf(stderr, "usage: gcode_motion_report [--layers] file.gcode\n");
        return 2;
    }
    const char* name = argv[argc - 1];
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gcode_motion_report: cannot read %s\n", name);
        return 1;
    }
    const GcodeMotion m = read_gcode_motion(in);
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
