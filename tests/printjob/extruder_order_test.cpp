// Extruder order of each layer: the two rules, the main extruder, the highest layer as its own successor
// and layers without paths.
#include "printjob/extruder_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A stack whose layer k (key k + 1) uses the extruders of masks[k]; mask 0 gives a layer of empty lists.
LayerStack stack_of(const std::vector<unsigned>& masks) {
    LayerStack stack;
    for (size_t k = 0; k < masks.size(); ++k) {
        LayerPaths& layer = stack[static_cast<float>(k + 1)];
        for (size_t e = 0; e < 4; ++e)
            if (masks[k] & (1u << e)) layer[e].emplace_back();
    }
    return stack;
}

// The extruders of a code in print order.
std::vector<int> slots_of(uint32_t code) {
    std::vector<int> slots;
    for (int k = 1; k <= ExtruderOrder::count(code); ++k) slots.push_back(ExtruderOrder::extruder(code, k));
    return slots;
}

struct OrderCase {
    const char* name;
    std::vector<unsigned> masks;
    int32_t main_extruder;
    int32_t rule;
    std::vector<std::vector<int>> expected;  // per layer with paths, in key order
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name << " (main extruder " << c.main_extruder << ", rule " << c.rule << ")";
}

class ExtruderOrderTable : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ExtruderOrderTable, PlansEachLayer) {
    const OrderCase& row = GetParam();
    ExtruderOrderMap order;
    order[99.0f] = 5;  // cleared first
    plan_extruder_order(stack_of(row.masks), order, row.main_extruder, row.rule);
    std::vector<std::vector<int>> got;
    for (const auto& [key, code] : order) got.push_back(slots_of(code));
    EXPECT_EQ(got, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ExtruderOrderTable,
    ::testing::Values(
        // Reuse latest, main extruder 1: {0,1} starts with 1 and ends with 0, which {0,2} shares.
        OrderCase{"WorkedExample", {0b0011, 0b0101}, 1, 0, {{1, 0}, {0, 2}}},
        // A single layer is its own successor: J = 0, K = 3.
        OrderCase{"SingleLayerOwnSuccessor", {0b1001}, -1, 0, {{3, 0}}},
        OrderCase{"MainOfFourOrMoreIsNone", {0b1001}, 4, 0, {{3, 0}}},
        // The middle extruders print between the first and the last in ascending order.
        OrderCase{"MiddleAscending", {0b1111, 0b0100}, 3, 0, {{3, 0, 1, 2}, {2}}},
        OrderCase{"SingleExtruderBecomesLatest", {0b0100, 0b0101, 0b0001}, -1, 0, {{2}, {2, 0}, {0}}},
        // A layer without paths has no code and is not the successor of the layer below.
        OrderCase{"EmptyLayerSkipped", {0b0011, 0, 0b0010}, 0, 0, {{0, 1}, {1}}},
        OrderCase{"FixedOrderAscending", {0b1010, 0b1011, 0b0110}, 3, 1, {{1, 3}, {0, 1, 3}, {1, 2}}},
        // Any other rule exchanges first and last; the latest becomes the first.
        OrderCase{"OtherRuleExchanged", {0b0011, 0b0101}, 1, 2, {{0, 1}, {0, 2}}},
        OrderCase{"EmptyStack", {}, 0, 0, {}}),
    [](const ::testing::TestParamInfo<OrderCase>& param_info) { return param_info.param.name; });

TEST(ExtruderOrder, WorkedExampleCode) {
    ExtruderOrderMap order;
    plan_extruder_order(stack_of({0b0011, 0b0101}), order, 1, kReuseLatestExtruder);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order.at(1.0f), 2u | 1u << 6 | 0u << 12);
    EXPECT_EQ(order.at(2.0f), 2u | 0u << 6 | 2u << 12);
}

TEST(ExtruderOrder, ReuseLatestStartsWithTheExtruderThatEndedTheLayerBelow) {
    // Random-looking sequence of used sets: whenever a layer uses the extruder that ended the layer
    // below, it starts with it.
    const std::vector<unsigned> masks = {0b0111, 0b1100, 0b0101, 0b1111, 0b0011, 0b1010, 0b0110, 0b1001};
    ExtruderOrderMap order;
    plan_extruder_order(stack_of(masks), order, -1, kReuseLatestExtruder);
    ASSERT_EQ(order.size(), masks.size());
    int previous_last = -1;
    size_t k = 0;
    for (const auto& [key, code] : order) {
        const std::vector<int> slots = slots_of(code);
        unsigned seen = 0;
        for (int e : slots) seen |= 1u << e;
        EXPECT_EQ(seen, masks[k]) << "layer " << key;
        if (previous_last >= 0 && (masks[k] & (1u << previous_last))) {
            EXPECT_EQ(slots.front(), previous_last);
        }
        previous_last = slots.back();
        ++k;
    }
}

}  // namespace
