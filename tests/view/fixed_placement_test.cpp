// A model placed from the command line (-xyr X Y R): the packed triangles of the bed hold the file's own
// vertices turned by R about the file's origin and moved to (X, Y).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "geometry/stl_file.h"
#include "support/test_support.h"
#include "view/bed_model.h"

namespace {

// Reads the file once to get the expected vertices, then for each case places one copy with
// set_fixed_placement and checks that every packed vertex lies within 1 mm of some file vertex
// turned about the origin, moved by (x, y) and lowered by z_min.
TEST(FixedPlacement, PackedTrianglesAreTheFileTurnedAboutItsOriginAndMoved) {
    RecordingUserInterface ui;
    const std::string file = test_data_path("Tolerance_6shells.stl");
    std::vector<float> soup;
    // The ASCII reader is tried first; if it returns less than 4, the soup is cleared and the
    // binary reader must then return at least 4.
    if (read_stl_ascii(file, soup, false) < 4) {
        soup.clear();
        ASSERT_GE(read_stl_binary(file, soup, false), 4);
    }
    float z_min = 1e30f;
    for (size_t i = 2; i < soup.size(); i += 3) z_min = std::min(z_min, soup[i]);

    const struct {
        float x, y;
        int angle;
    } cases[] = {{30, -20, 90}, {-15.5f, 40, 33}, {60, 10, 270}};
    for (const auto& c : cases) {
        BedModel bed;
        ModelEntry& entry = bed.add_entry(std::make_unique<ModelEntry>("fixed"));
        ASSERT_GE(entry.setup({file}, 1, 0.0f, {}, false), 1.0f);
        entry.set_fixed_placement(c.x, c.y, c.angle);
        std::vector<float> packed;
        ASSERT_TRUE(bed.collect_bed_triangles(packed));

        // Every file vertex, turned and moved, keyed by 0.5 mm cells.
        const double a = c.angle * 3.14159265358979 / 180.0;
        std::multimap<std::tuple<long, long, long>, std::array<double, 3>> expected;
        // floor keeps the cells even across 0: -0.2 mm falls in cell -1 and 0.2 mm in cell 0.
        auto cell = [](double v) { return long(std::floor(v / 0.5)); };
        for (size_t i = 0; i + 2 < soup.size(); i += 3) {
            const double x = std::cos(a) * soup[i] - std::sin(a) * soup[i + 1] + c.x;
            const double y = std::sin(a) * soup[i] + std::cos(a) * soup[i + 1] + c.y;
            const double z = soup[i + 2] - z_min;
            expected.insert({{cell(x), cell(y), cell(z)}, {x, y, z}});
        }
        size_t far = 0;
        for (size_t i = 0; i + 2 < packed.size(); i += 3) {
            double best = 1e30;
            // Two points less than 1 mm apart differ by at most two 0.5 mm cells on each axis, so
            // this 5 x 5 x 5 search reaches every expected vertex the 1 mm test could accept.
            for (long dx = -2; dx <= 2; ++dx)
                for (long dy = -2; dy <= 2; ++dy)
                    for (long dz = -2; dz <= 2; ++dz) {
                        const auto range = expected.equal_range(
                            {cell(packed[i]) + dx, cell(packed[i + 1]) + dy, cell(packed[i + 2]) + dz});
                        for (auto it = range.first; it != range.second; ++it)
                            best = std::min(
                                best, std::hypot(it->second[0] - packed[i], it->second[1] - packed[i + 1],
                                                 it->second[2] - packed[i + 2]));
                    }
            // best stays at 1e30 when no candidate lies in the searched cells, so such a vertex
            // also counts as far.
            far += best > 1.0;
        }
        EXPECT_EQ(far, 0u) << c.x << " " << c.y << " " << c.angle;
    }
}

}  // namespace
