// The main window's requests reach the bed model through its view link.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/bed_view_link.h"
#include "view/bed_model.h"

// Each ViewLink request is checked against the BedModel field or flag it should set, with two
// entries on the bed so that selection can be checked by index.
TEST(BedViewLink, RequestsReachTheBedModel) {
    BedModel bed;
    bed.add_entry(std::make_unique<ModelEntry>("first"));
    bed.add_entry(std::make_unique<ModelEntry>("second"));
    int redraws = 0;
    bed.hooks.redraw = [&](bool) { ++redraws; };
    BedViewLink link(bed);
    // Calls go through the base ViewLink reference, so it is BedViewLink's overrides that answer
    // them.
    ViewLink& view = link;

    view.select_model(1);
    EXPECT_FALSE(bed.entries()[0]->selected);
    EXPECT_TRUE(bed.entries()[1]->selected);
    // A negative index clears the selection; with only two entries, index 7 selects neither of
    // them.
    view.select_model(-1);
    EXPECT_FALSE(bed.entries()[1]->selected);
    view.select_model(7);
    EXPECT_FALSE(bed.entries()[0]->selected);

    // Cleared first, so the assertion can only pass if request_arrange raised the flag, even with
    // the odd second argument of -1000.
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
    // Zeroed here so that redraws from the setters above do not count; only the explicit
    // redraw(true) should.
    redraws = 0;
    view.redraw(true);
    EXPECT_EQ(redraws, 1);

    // A negative height previews nothing; every N layers below 0.5 neither.
    view.set_level_preview(-1);
    // level_preview carries a code: -0.1 means no plane and -N means a plane every N layers, so 4
    // is stored as -4 and 0.4, being below 0.5, falls back to -0.1.
    EXPECT_EQ(bed.level_preview, -0.1f);
    view.set_every_n_layers_preview(4);
    EXPECT_EQ(bed.level_preview, -4.0f);
    view.set_every_n_layers_preview(0.4f);
    EXPECT_EQ(bed.level_preview, -0.1f);
    view.show_seam_jitter(30);
    view.show_seam_angle(120);
    EXPECT_EQ(bed.seam_preview_jitter, 30);
    EXPECT_EQ(bed.seam_preview_angle, 120);
    // Showing seam jitter or angle also sets the seam preview countdown to 5 ticks.
    EXPECT_EQ(bed.seam_preview_ticks, 5);

    view.set_show_map_on_select(true);
    EXPECT_TRUE(bed.show_map_on_select);
    view.auto_rotate_toggled(false, 1);
    EXPECT_FALSE(bed.auto_rotate);
    EXPECT_EQ(bed.pack_direction, 10);
    view.packing_quality_changed(2);
    EXPECT_EQ(bed.packing_quality, 2);
    // The flag raised by request_arrange is down again after these calls, so the arrangement ran
    // at once instead of waiting.
    EXPECT_FALSE(bed.arrange_pending) << "arranged at once";
}

// What the one-second settings refresh and the preview inputs hand to the view draws it again only when
// the picture changes: the summary text, the memory figure as the view prints it, the seam preview while
// it shows and when it goes, the height previews.
TEST(BedViewLink, TheViewDrawsAgainOnlyForWhatItShows) {
    BedModel bed;
    int redraws = 0;
    bed.hooks.redraw = [&](bool) { ++redraws; };
    BedViewLink link(bed);
    ViewLink& view = link;
    // Each row has a label for the trace, an action, and the number of redraws that action should
    // cause.
    struct Row {
        const char* what;
        std::function<void()> act;
        int redraws;
    };
    const std::vector<Row> rows = {
        {"a new summary", [&] { view.set_summary_text("Printer: A"); }, 1},
        {"the same summary", [&] { view.set_summary_text("Printer: A"); }, 0},
        {"a new memory figure", [&] { view.set_memory_figures(120.5f, -1); }, 1},
        {"a figure printed the same", [&] { view.set_memory_figures(120.52f, -1); }, 0},
        {"a figure a tenth higher", [&] { view.set_memory_figures(120.6f, -1); }, 1},
        {"the seam values while no preview shows", [&] { view.set_seam_preview(90, 10); }, 0},
        {"a countdown that starts", [&] { view.set_seam_preview_countdown(5); }, 1},
        {"a countdown that goes on", [&] { view.set_seam_preview_countdown(4); }, 0},
        {"the same seam values", [&] { view.set_seam_preview(90, 10); }, 0},
        {"new seam values while the preview shows", [&] { view.set_seam_preview(45, 10); }, 1},
        {"a countdown that ends", [&] { view.set_seam_preview_countdown(0); }, 1},
        {"a countdown that stays ended", [&] { view.set_seam_preview_countdown(0); }, 0},
        {"a roof plane", [&] { view.set_level_preview(12); }, 1},
        {"the same roof plane", [&] { view.set_level_preview(12); }, 0},
        {"planes every four layers", [&] { view.set_every_n_layers_preview(4); }, 1},
        {"no plane", [&] { view.set_level_preview(-1); }, 1},
        {"still no plane", [&] { view.set_every_n_layers_preview(0); }, 0},
    };
    // Rows run in order on one link and each depends on the state left by the one before; "the
    // same summary" costs nothing only because the previous row set that text. The memory figure
    // prints with one decimal, so 120.52 reads as 120.5 and draws nothing, while 120.6 does.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        redraws = 0;
        row.act();
        EXPECT_EQ(redraws, row.redraws);
    }
    // Without the summary overlay the memory figure is not drawn at all.
    bed.show_summary = false;
    redraws = 0;
    view.set_memory_figures(300, -1);
    view.set_summary_text("Printer: B");
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(bed.memory_text(), "\n  300.0 MB  ");
}
