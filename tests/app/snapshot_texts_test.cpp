// The speeds table and the packing figures of the settings snapshot's refresh.
#include <gtest/gtest.h>

#include <clocale>

#include "app/snapshot_texts.h"

namespace {

// The low and high speed of each kind lie 20 mm/s apart, so a blend gives round figures that are
// easy to check by hand.
PrinterProfile speed_printer() {
    PrinterProfile p;
    p.lo_speed_top_mm_per_s = 10;
    p.hi_speed_top_mm_per_s = 30;
    p.lo_speed_perim_mm_per_s = 20;
    p.hi_speed_perim_mm_per_s = 40;
    p.lo_speed_loops_mm_per_s = 30;
    p.hi_speed_loops_mm_per_s = 50;
    p.lo_speed_solid_mm_per_s = 40;
    p.hi_speed_solid_mm_per_s = 60;
    p.lo_speed_sparse_mm_per_s = 50;
    p.hi_speed_sparse_mm_per_s = 70;
    return p;
}

}  // namespace

// At quality 0.5 each speed sits midway between its low and high value, e.g. top (10 + 30) / 2 =
// 20.00, and its flow is 20 x 0.5 x 0.2 = 2.0.
TEST(SnapshotTexts, SpeedsBlendByQuality) {
    SliceSettings s;
    s.layer_thickness_mm = 0.2f;
    s.max_layer_thickness_mm = 0;
    s.extrusion_width = 0.5f;
    // q = 0.5: speeds halfway; flow = speed x 0.5 x 0.2, sparse with a 1 mm infill width.
    EXPECT_EQ(actual_speeds_text(speed_printer(), s, 1.0f, 0.5f),
              "TYPE: [mm/s], [mm^3/s]\nTop:     20.00,  2.0\nPerim:   30.00,  3.0\nLoops:   40.00,  4.0\n"
              "Solid:   50.00,  5.0\nSparse:  60.00,  12.0");
    // Adaptive layers: each flow up to its value at the maximum thickness.
    s.max_layer_thickness_mm = 0.4f;
    // At quality 1.0 the top speed is its low value, 10; its flow runs from 10 x 0.5 x 0.2 = 1.0
    // at the layer thickness to 10 x 0.5 x 0.4 = 2.0 at the maximum.
    const std::string ranged = actual_speeds_text(speed_printer(), s, 1.0f, 1.0f);
    // 48 characters are the 23 of the header line and the 25 of the Top line, both newlines
    // counted.
    EXPECT_EQ(ranged.substr(0, 48), "TYPE: [mm/s], [mm^3/s]\nTop:     10.00,  1.0-2.0\n");
}

// The same figures as the blend test, with a locale whose decimal sign is a comma.
TEST(SnapshotTexts, CommaLocaleStillWritesFullStops) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The name is copied before the next setlocale call, which may overwrite the returned text.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale installed";
    SliceSettings s;
    s.layer_thickness_mm = 0.2f;
    s.max_layer_thickness_mm = 0;
    s.extrusion_width = 0.5f;
    EXPECT_NE(actual_speeds_text(speed_printer(), s, 1.0f, 0.5f).find("20.00,  2.0"), std::string::npos);
    // EXPECT_NE does not return on failure, so the old locale is put back whatever the check
    // found.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(SnapshotTexts, PackingFiguresChangeWithTheBrimNotTheSpeeds) {
    PrinterProfile printer = speed_printer();
    printer.bed_size_x_mm = 200;
    printer.bed_size_y_mm = 150;
    printer.ext_radius = 30;
    SliceSettings s;
    s.brim_mm = 0;
    s.brim_gap_mm = 2;
    // The fourth argument, false here, is what gives a head radius and the diagonal flag; with it
    // true below, the head radius becomes the printer's ext_radius of 30.
    const PackingFigures base = packing_figures(printer, s, 0, false, true);
    EXPECT_EQ(base.head_radius, 0);
    EXPECT_FALSE(base.diagonal);  // only in sequential order
    // With no brim the brim gap does not count, so the extent is 0 and not 2.
    EXPECT_EQ(base.brim_extent, 0);
    SliceSettings wider = s;
    wider.brim_mm = 3;
    EXPECT_NE(packing_figures(printer, wider, 0, false, true), base);
    // A 3 mm brim plus the 2 mm gap gives 5.
    EXPECT_EQ(packing_figures(printer, wider, 0, false, true).brim_extent, 5);
    PrinterProfile faster = printer;
    faster.hi_speed_top_mm_per_s = 99;
    // The speeds take no part in the figures, so a changed top speed compares equal to the base.
    EXPECT_EQ(packing_figures(faster, s, 0, false, true), base);
    const PackingFigures sequential = packing_figures(printer, s, 0, true, true);
    EXPECT_EQ(sequential.head_radius, 30);
    EXPECT_TRUE(sequential.diagonal);
}
