/*
 * Checks the value a shown layer height becomes under the G-code and raft offsets, the label built
 * from a height and a layer number, and that ReadoutMemory reports a value only when it differs
 * from the last one.
 */
#include "view/layer_readout.h"

#include <gtest/gtest.h>

namespace {

TEST(LayerReadout, ModelGcodeAndRaftOffsets) {
    ReadoutOffsets o;
    o.bed_offset_z_mm = 0.5f;
    o.bed_roughness_mm = 0.1f;
    o.raft_extra_interface_layers = 2;
    o.interface_thickness_mm = 0.3f;
    o.first_z_gap_mm = 0.2f;
    o.raft_hi_thick_mm = 0.4f;
    o.raft_lo_thick_mm = 0.8f;
    // Traced from 1.0: G-code adds 0.5 + 0.1 for styles 0 and 1; style 2 also adds 0.2, 0.4, 0.8
    // and 2 x 0.3; style 3 adds 0.25 more.
    const struct {
        bool gcode;
        int raft_style;
        float expected;
    } cases[] = {{false, 3, 1.0f},
                 {true, 0, 1.6f},
                 {true, 1, 1.6f},
                 {true, 2, 1.0f + 0.6f + 0.2f + 0.4f + 0.8f + 0.6f},
                 {true, 3, 1.0f + 0.6f + 0.2f + 0.4f + 0.8f + 0.6f + 0.25f}};
    for (const auto& c : cases) {
        o.gcode = c.gcode;
        o.raft_style = c.raft_style;
        EXPECT_FLOAT_EQ(layer_readout_value(1.0f, o), c.expected) << c.raft_style;
    }
}

TEST(LayerReadout, LabelsAndTheReplayReset) {
    EXPECT_EQ(layer_readout_label(0.0f, 0), "0.000");
    EXPECT_EQ(layer_readout_label(12.3456f, 0), "12.346");
    EXPECT_EQ(layer_readout_label(12.3456f, 38), "Layer 38\n12.346");
    EXPECT_EQ(layer_readout_label(-0.5f, 1), "Layer 1\n-0.500");
    EXPECT_EQ(layer_readout_label(1e9f, 3), "All Layers");
    EXPECT_EQ(layer_readout_label(1e10f + 0.6f, 0), "All Layers");
    ReadoutMemory memory;
    EXPECT_TRUE(memory.changed(0.2f));
    EXPECT_FALSE(memory.changed(0.2f));
    EXPECT_TRUE(memory.changed(0.4f));
}

}  // namespace
