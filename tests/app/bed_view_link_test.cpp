// The main window's requests reach the bed model through its view link.
#include <gtest/gtest.h>

#include <memory>

#include "app/bed_view_link.h"
#include "view/bed_model.h"

TEST(BedViewLink, RequestsReachTheBedModel) {
    BedModel bed;
    bed.add_entry(std::make_unique<ModelEntry>("first"));
    bed.add_entry(std::make_unique<ModelEntry>("second"));
    int redraws = 0;
    bed.hooks.redraw = [&](bool) { ++redraws; };
    BedViewLink link(bed);
    ViewLink& view = link;

    view.select_model(1);
    EXPECT_FALSE(bed.entries()[0]->selected);
    EXPECT_TRUE(bed.entries()[1]->selected);
    view.select_model(-1);
    EXPECT_FALSE(bed.entries()[1]->selected);
    view.select_model(7);
    EXPECT_FALSE(bed.entries()[0]->selected);

    bed.arrange_pending = false;
    view.request_arrange(false, -1000);
    EXPECT_TRUE(bed.arrange_pending);

    view.set_summary_text("summary");
    view.set_level_preview(3.5f);
    view.set_memory_figures(120.5f, -1);
    view.set_placement_offset(0.25f, -0.5f);
    view.set_seam_preview(90, 10);
    view.set_seam_preview_countdown(5);
    EXPECT_EQ(bed.summary_text, "summary");
    EXPECT_EQ(bed.level_preview, 3.5f);
    EXPECT_EQ(bed.memory_mb, 120.5f);
    EXPECT_EQ(bed.place_x, 0.25f);
    EXPECT_EQ(bed.place_y, -0.5f);
    EXPECT_EQ(bed.seam_preview_angle, 90);
    EXPECT_EQ(bed.seam_preview_jitter, 10);
    EXPECT_EQ(view.seam_preview_countdown(), 5);
    redraws = 0;
    view.redraw(true);
    EXPECT_EQ(redraws, 1);
}
