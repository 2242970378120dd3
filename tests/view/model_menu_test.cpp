// The model entry menu's actions answered through the recording user interface, and the All Models
// commands.
#include "view/model_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "geometry/mesh_test_shapes.h"
#include "support/test_support.h"

namespace {

// Each test gets its own 20 x 10 x 8 box with one copy; the entry's file height is therefore 8 mm.
struct MenuFixture {
    RecordingUserInterface ui;
    ModelEntry entry{"box"};
    bool rebuilding = false;
    MenuFixture() { entry.setup({}, 1, 0.0f, box_soup(0, 0, 0, 20, 10, 8), false); }
    // Scripts the text answers and the choice answers the recording interface will give, and
    // clears the earlier prompts so that text_prompts.at(0) is this run's first prompt; messages
    // are not cleared, so they pile up over runs.
    ModelMenuOutcome run(int code, std::vector<std::optional<std::string>> answers,
                         std::vector<int> choices = {}) {
        ui.scripted_texts = std::move(answers);
        ui.scripted_answers = std::move(choices);
        ui.text_prompts.clear();
        return run_model_menu_action(entry, code, &rebuilding);
    }
};

// codes is a set, so 19 counts distinct codes; items[18] being read shows the table has at least
// 19 entries, 8 of them flagged for the submenu.
TEST(ModelMenu, TableHoldsNineteenItemsWithTheTransformsInTheirSubmenu) {
    const auto& items = model_menu_items();
    std::set<int> codes;
    int in_submenu = 0;
    for (const ModelMenuItem& item : items) {
        codes.insert(item.code);
        in_submenu += item.in_submenu;
    }
    EXPECT_EQ(codes.size(), 19u);
    EXPECT_EQ(in_submenu, 8);
    EXPECT_STREQ(items[0].text, "Reload from file(s)");
    EXPECT_TRUE(items[9].opens_submenu);
    EXPECT_EQ(items[17].code, 13);
    EXPECT_STREQ(items[18].text, "Export Slice Debug SDF");
    EXPECT_FALSE(items[18].in_submenu);
}

// Traced on the 8 mm box: factor 2 gives 16, code 2 multiplies by 25.4, and code 0 returns to the
// file's 8 mm.
TEST(ModelMenu, HeightActions) {
    MenuFixture f;
    EXPECT_TRUE(f.run(1, {"2"}).applied);
    EXPECT_FLOAT_EQ(f.entry.height, 16.0f);
    EXPECT_EQ(f.ui.text_prompts.at(0).question, "Enter the scaling factor:");
    EXPECT_FALSE(f.run(1, {std::nullopt}).applied);  // cancelled
    EXPECT_FALSE(f.run(1, {""}).applied);            // empty
    EXPECT_TRUE(f.ui.messages.empty()) << "a cancelled or empty answer is not reported";
    // Because run keeps messages, the two refusals below land in one list, in the order they were
    // answered.
    EXPECT_FALSE(f.run(1, {"abc"}).applied);  // no number: said, nothing changes
    EXPECT_FALSE(f.run(1, {"nan"}).applied);
    EXPECT_EQ(f.ui.messages, (std::vector<std::string>{"\"abc\" is not a number; nothing was changed.",
                                                       "\"nan\" is not a number; nothing was changed."}));
    EXPECT_FLOAT_EQ(f.entry.height, 16.0f);
    // A factor that leaves the model no height is refused with words.
    f.ui.messages.clear();
    // A negative factor and zero are both refused with the same wording, and the height stays at
    // 16.
    EXPECT_FALSE(f.run(1, {"-2"}).applied);
    EXPECT_FALSE(f.run(1, {"0"}).applied);
    EXPECT_EQ(f.ui.messages,
              (std::vector<std::string>{"\"-2\" is not a scaling factor above 0; nothing was changed.",
                                        "\"0\" is not a scaling factor above 0; nothing was changed."}));
    EXPECT_FLOAT_EQ(f.entry.height, 16.0f);
    EXPECT_TRUE(f.run(2, {}).applied);
    EXPECT_FLOAT_EQ(f.entry.height, 16.0f * 25.4f);
    EXPECT_TRUE(f.run(0, {}).applied);
    EXPECT_FLOAT_EQ(f.entry.height, 8.0f);
}

// The prompt quotes the count as it stands, so the second run asks with 5; the last run shows that
// blanks around the number are accepted.
TEST(ModelMenu, CountAsksWithTheOldCount) {
    MenuFixture f;
    EXPECT_TRUE(f.run(3, {"5"}).applied);
    EXPECT_EQ(f.ui.text_prompts.at(0).question, "Enter the desired count (was 1):");
    EXPECT_EQ(f.entry.copy_count, 5u);
    EXPECT_FALSE(f.run(3, {"abc"}).applied);
    EXPECT_EQ(f.ui.text_prompts.at(0).question, "Enter the desired count (was 5):");
    EXPECT_EQ(f.entry.copy_count, 5u) << "an answer that is no number keeps the count";
    EXPECT_EQ(f.ui.messages, std::vector<std::string>{"\"abc\" is not a number; nothing was changed."});
    EXPECT_TRUE(f.run(3, {" 2 "}).applied);
    EXPECT_EQ(f.entry.copy_count, 2u);
}

// Code 16 asks for a count, then a stride: a count of 1 ends after one prompt, a cancelled or zero
// stride applies nothing. Three copies 10 mm apart make the top 2 x 10 + 8 = 28 mm.
TEST(ModelMenu, StackAsksCountThenStride) {
    MenuFixture f;
    EXPECT_FALSE(f.run(16, {"1"}).applied);
    EXPECT_EQ(f.ui.text_prompts.size(), 1u);
    EXPECT_FALSE(f.run(16, {"3", std::nullopt}).applied);
    EXPECT_EQ(f.ui.text_prompts.at(1).question, "Enter the desired vertical stride (height = 8.00):");
    EXPECT_FALSE(f.run(16, {"3", "0"}).applied);
    EXPECT_FALSE(f.run(16, {"three"}).applied);
    EXPECT_EQ(f.ui.text_prompts.size(), 1u) << "no stride is asked after a count that is no number";
    EXPECT_EQ(f.ui.messages, std::vector<std::string>{"\"three\" is not a number; nothing was changed."});
    EXPECT_TRUE(f.run(16, {"3", "10"}).applied);
    EXPECT_FLOAT_EQ(f.entry.height, 28.0f);
    EXPECT_FALSE(f.rebuilding);
}

// The prompt offers "1/1/1"; giving it back unchanged or giving nothing is a silent no-op that
// keeps slice_current.
TEST(ModelMenu, ScaleXYZNeedsThreePiecesNotAllOne) {
    MenuFixture f;
    f.entry.slice_current = true;
    for (const char* answer : {"1/1/1", ""}) {
        EXPECT_FALSE(f.run(20, {answer}).applied) << answer;
        EXPECT_EQ(f.ui.text_prompts.at(0).initial_text, "1/1/1");
    }
    EXPECT_TRUE(f.entry.slice_current);
    EXPECT_TRUE(f.ui.messages.empty()) << "the answer offered, or none, changes nothing in silence";
    // An answer the command cannot take is refused with words.
    for (const char* answer : {"2/1", "2/1/1/1", "-2", "2/0/1"}) {
        f.ui.messages.clear();
        EXPECT_FALSE(f.run(20, {answer}).applied) << answer;
        EXPECT_EQ(f.ui.messages,
                  std::vector<std::string>{"\"" + std::string(answer) +
                                           "\" is not three scaling factors other than 0, such "
                                           "as '0.5/1/3.14'; nothing was changed."});
    }
    EXPECT_TRUE(f.entry.slice_current);
    f.ui.messages.clear();
    // A piece that is not a number is named on its own in the message, not the whole answer.
    for (const char* answer : {"nan/1/1", "2/x/1"}) EXPECT_FALSE(f.run(20, {answer}).applied) << answer;
    EXPECT_EQ(f.ui.messages, (std::vector<std::string>{"\"nan\" is not a number; nothing was changed.",
                                                       "\"x\" is not a number; nothing was changed."}));
    EXPECT_TRUE(f.entry.slice_current);
    // On the 20 x 10 x 8 box: height 8 x 0.5 = 4 and volume 40 x 10 x 4 = 1600; a change clears
    // slice_current.
    EXPECT_TRUE(f.run(20, {"2/1/0.5"}).applied);
    EXPECT_FLOAT_EQ(f.entry.height, 4.0f);
    EXPECT_NEAR(f.entry.geometry.volume, 1600.0f, 1.0f);
    EXPECT_FALSE(f.entry.slice_current);
}

// Code 21 takes the angle as text and the alternate question as choice 1 or 0; -90 is built as
// 270, so the entry's build_rotation must match a mesh built directly with 270.
TEST(ModelMenu, ForcedAngleAndLowering) {
    MenuFixture f;
    EXPECT_TRUE(f.run(21, {"-90"}, {1}).applied);
    EXPECT_EQ(f.ui.questions.back(), "Alternate path angle by 90 degrees each layer?");
    // The mesh is built with the forced angle, 270 degrees, as its build turn.
    ModelGeometry reference;
    reference.build_mesh(box_soup(0, 0, 0, 20, 10, 8), {}, false, 270.0f, 1, 0.0f);
    EXPECT_NEAR(f.entry.geometry.build_rotation, reference.build_rotation, 1e-5f);
    EXPECT_EQ(f.entry.geometry.alternate_solid_fill, 1);
    EXPECT_TRUE(f.run(21, {"30"}, {0}).applied);
    EXPECT_EQ(f.entry.geometry.alternate_solid_fill, 0);

    // Lowering by 2 mm sets z_clip to 2 and takes the 8 mm box down to 6 mm; the prompt shows the
    // old clip with six decimals.
    EXPECT_TRUE(f.run(22, {"2"}).applied);
    EXPECT_EQ(f.ui.text_prompts.at(0).question,
              "How far do you want to clip (lower) the mesh in [mm]?\n(current value = 0.000000)");
    EXPECT_FLOAT_EQ(f.entry.z_clip, 2.0f);
    EXPECT_FLOAT_EQ(f.entry.height, 6.0f);
}

// Reload and the extruder map are only flagged in the outcome; code 7 and the unknown code 99
// apply nothing.
TEST(ModelMenu, ReloadAndMapAreLeftToTheTile) {
    MenuFixture f;
    EXPECT_TRUE(f.run(19, {}).reload);
    EXPECT_TRUE(f.run(15, {}).show_extruder_map);
    EXPECT_FALSE(f.run(7, {}).applied);  // the submenu's own item does nothing
    EXPECT_FALSE(f.run(99, {}).applied);
}

// ui is passed to none of the calls, yet its scripted answers and recorded prompts are what the
// commands use. Heights 10 and 4 trace through 0.5 to 5 and 2, inches to 2 x 25.4, and revert back
// to 10 and 4.
TEST(AllModels, HeightsAndRemoval) {
    RecordingUserInterface ui;
    ModelEntry a("a"), b("b");
    a.setup({}, 1, 0.0f, box_soup(0, 0, 0, 10, 10, 10), false);
    b.setup({}, 2, 0.0f, box_soup(0, 0, 0, 10, 10, 4), false);
    const std::vector<ModelEntry*> entries = {&a, &b};
    ui.scripted_texts = {"0.5"};
    EXPECT_TRUE(scale_all_models(entries));
    EXPECT_EQ(ui.text_prompts.at(0).question, "Enter the scaling factor:");
    EXPECT_FLOAT_EQ(a.height, 5.0f);
    EXPECT_FLOAT_EQ(b.height, 2.0f);
    ui.scripted_texts = {std::nullopt};
    // A cancelled answer and a factor of -2 both return false; only the -2 is reported, and the
    // heights stay.
    EXPECT_FALSE(scale_all_models(entries));
    ui.scripted_texts = {"-2"};
    EXPECT_FALSE(scale_all_models(entries));
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"\"-2\" is not a scaling factor above 0; nothing was changed."});
    EXPECT_FLOAT_EQ(a.height, 5.0f);
    EXPECT_TRUE(inch_to_mm_all(entries));
    EXPECT_FLOAT_EQ(b.height, 2.0f * 25.4f);
    EXPECT_TRUE(revert_all_heights(entries));
    EXPECT_FLOAT_EQ(a.height, 10.0f);
    EXPECT_FLOAT_EQ(b.height, 4.0f);
    // Removal flags each entry for deletion and drops both copy counts to 0.
    EXPECT_TRUE(remove_all_models(entries));
    EXPECT_TRUE(a.delete_requested && b.delete_requested);
    EXPECT_EQ(a.copy_count + b.copy_count, 0u);
}

}  // namespace
