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

    // A negative height previews nothing; every N layers below 0.5 neither.
    view.set_level_preview(-1);
    EXPECT_EQ(bed.level_preview, -0.1f);
    view.set_every_n_layers_preview(4);
    EXPECT_EQ(bed.level_preview, -4.0f);
    view.set_every_n_layers_preview(0.4f);
    EXPECT_EQ(bed.level_preview, -0.1f);
    view.show_seam_jitter(30);
    view.show_seam_angle(120);
    EXPECT_EQ(bed.seam_preview_jitter, 30);
    EXPECT_EQ(bed.seam_preview_angle, 120);
    EXPECT_EQ(bed.seam_preview_ticks, 5);

    view.set_show_map_on_select(true);
    EXPECT_TRUE(bed.show_map_on_select);
    view.auto_rotate_toggled(false, 1);
    EXPECT_FALSE(bed.auto_rotate);
    EXPECT_EQ(bed.pack_direction, 10);
    view.packing_quality_changed(2);
    EXPECT_EQ(bed.packing_quality, 2);
    EXPECT_FALSE(bed.arrange_pending) << "arranged at once";
}
