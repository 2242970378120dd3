// Experience levels and the settings lock on the real settings panel, without a display: what each level
// leaves active, which widgets "Force" resets, the activation rules on the widgets, and the lock guarding
// the level choice.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include <functional>
#include <string>
#include <vector>

#include "app/experience_levels.h"
#include "app/settings_text_editor.h"
#include "app_test_fixture.h"
#include "support/test_support.h"

namespace {

struct TaggedWidget {
    Fl_Widget* widget;
    SettingsTag tag;
};

// Every widget under `group` whose user data is a settings tag, the group widgets included.
void collect(Fl_Group* group, std::vector<TaggedWidget>& out) {
    // Children are added before the group holding them, and the order is fixed by the walk, so an
    // index into one result lines up with values read from it later, as the Force test does with
    // its before list.
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        // The text editor is itself a group; its children are not searched, so it counts once, by
        // its own tag.
        if (auto* inner = child->as_group(); inner && !dynamic_cast<SettingsTextEditor*>(child))
            collect(inner, out);
        // Only widgets with user data count, and that user data is read as a tag string.
        if (const auto* data = static_cast<const char*>(child->user_data()))
            out.push_back({child, parse_settings_tag(data)});
    }
}

// Starts from the settings tabs, so widgets outside the settings panel are never collected.
std::vector<TaggedWidget> tagged_widgets(MainUI& ui) {
    std::vector<TaggedWidget> out;
    collect(ui.widgets.as<Fl_Group>(Kept::settings_tabs), out);
    return out;
}

// A widget's value as text, whatever its kind.
std::string state_of(Fl_Widget* widget) {
    // Editors come first because their text is held in the buffer, not in a widget value.
    if (auto* editor = dynamic_cast<SettingsTextEditor*>(widget)) {
        // The buffer hands back a malloc'd copy, which has to be freed once it is copied into the
        // string.
        char* text = editor->text_buffer().text();
        std::string copy = text;
        free(text);
        return "editor:" + copy;
    }
    // Each kind gets its own prefix, so equal numbers from different kinds never compare equal;
    // numbers come from std::to_string, so a valuator at 1 reads "value:1.000000".
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) return "item:" + std::to_string(choice->value());
    if (auto* input = dynamic_cast<Fl_Input*>(widget)) return std::string("text:") + input->value();
    if (auto* button = dynamic_cast<Fl_Button*>(widget)) return "check:" + std::to_string(button->value());
    if (auto* valuator = dynamic_cast<Fl_Valuator*>(widget))
        return "value:" + std::to_string(valuator->value());
    // Any other kind reads as empty and so can never show a change.
    return "";
}

// Puts a value into the widget that no tag's default has.
void set_sentinel(Fl_Widget* widget) {
    if (auto* editor = dynamic_cast<SettingsTextEditor*>(widget)) {
        editor->text_buffer().text("sentinel");
    } else if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
        // An FLTK menu's size counts its closing empty entry, so size() - 2 is the index of the
        // last real item.
        choice->value(choice->size() - 2);  // the last item
    } else if (auto* input = dynamic_cast<Fl_Input*>(widget)) {
        input->value("sentinel");
    } else if (auto* button = dynamic_cast<Fl_Button*>(widget)) {
        // A check is flipped, so it leaves whatever state it had.
        button->value(!button->value());
    } else if (auto* valuator = dynamic_cast<Fl_Valuator*>(widget)) {
        // Printed by std::to_string this reads "value:4321.500000", which the Force test looks for
        // on a widget it must leave alone.
        valuator->value(4321.5);
    }
}

class SettingsLevels : public testing::Test {
  protected:
    // Settings under which no fixed rule switches anything off: support on, a raft, a sheathe, an infill
    // density of 4 and four extruders.
    void SetUp() override {
        // value() sets each widget without running its callback; the rules read these values when
        // a level is next applied or the activation is updated.
        ui().widgets.as<Fl_Valuator>(Kept::support_density_slider)->value(3);
        ui().widgets.as<Fl_Choice>(Kept::raft_type_choice)->value(1);
        ui().widgets.as<Fl_Choice>(Kept::sheathe_mode_choice)->value(1);
        ui().widgets.as<Fl_Valuator>(Kept::infill_density_scrollbar)->value(4);
        ui().widgets.as<Fl_Valuator>(Kept::num_extruders_counter)->value(4);
    }
    // Google Test makes a new fixture for every test, so the values, level and lock of one test
    // never carry into the next.
    MainUI& ui() { return *app.ui; }
    Fl_Choice* level() { return ui().widgets.as<Fl_Choice>(Kept::settings_level_choice); }
    Fl_Button* force() { return ui().widgets.as<Fl_Button>(Kept::force_check); }
    AppFixture app;
};

}  // namespace

TEST_F(SettingsLevels, EachLevelActivatesTheWidgetsAtOrBelowIt) {
    const std::vector<TaggedWidget> tagged = tagged_widgets(ui());
    // A lower count would mean the walk missed most of the panel, and the checks below would prove
    // little.
    ASSERT_GT(tagged.size(), 150u);
    int with_level = 0;
    for (int chosen : {kLevelBasic, kLevelIntermediate, kLevelExpert}) {
        // false leaves Force off, so only the activation rules of the level apply.
        ui().apply_stored_level(chosen, false);
        for (const TaggedWidget& w : tagged) {
            // The material's "Preload" input is hidden and always off.
            if (!w.tag.has_level || w.tag.key == "preload_factor") continue;
            // Counts each levelled tag once, during the Basic pass only.
            with_level += chosen == kLevelBasic;
            // The check is on the tag's level digit: a tag written "|2..." must be active only
            // when the chosen level is 2 or more.
            EXPECT_EQ(w.widget->active() != 0, w.tag.level <= chosen) << w.tag.key << " at level " << chosen;
        }
    }
    EXPECT_GT(with_level, 100) << "no tag uses level 0, so Basic greys every one of them";
    // The untagged settings stay active at Basic.
    ui().apply_stored_level(kLevelBasic, false);
    // These keys carry no level, or one that Basic allows, so they must stay usable at the lowest
    // level.
    for (const char* key : {"extrusion_width_mm", "num_loops", "layer_thickness_mm",
                            "infill_density_denominator", "support_density", "raft_mode", "prime_pillar_mode",
                            "ext_1_mat_name", "co_fore", "printer_ID_string", "color"}) {
        bool found = false;
        for (const TaggedWidget& w : tagged) {
            // A key may sit on several widgets; each of them must be active.
            if (w.tag.key != key) continue;
            found = true;
            EXPECT_TRUE(w.widget->active()) << key;
        }
        // Fails when a key is no longer on the panel, so a renamed key cannot pass unnoticed.
        EXPECT_TRUE(found) << key;
    }
}

TEST_F(SettingsLevels, ForceAtIntermediateResetsExactlyTheLevelTwoWidgetsWithDefaults) {
    const std::vector<TaggedWidget> tagged = tagged_widgets(ui());
    // Expert first, so every widget is active when it takes its sentinel.
    ui().apply_stored_level(kLevelExpert, false);
    for (const TaggedWidget& w : tagged) set_sentinel(w.widget);
    std::vector<std::string> before;
    // The snapshot follows the order of tagged, so before[i] belongs to tagged[i].
    for (const TaggedWidget& w : tagged) before.push_back(state_of(w.widget));

    ui().apply_stored_level(kLevelIntermediate, true);
    ASSERT_TRUE(ui().force_defaults);
    int reset = 0;
    for (std::size_t i = 0; i < tagged.size(); ++i) {
        const TaggedWidget& w = tagged[i];
        // A tag whose forced default has kind none has nothing to reset to.
        const bool has_default = forced_default(w.tag, {}).kind != ForcedDefault::Kind::none;
        // At Intermediate only level-2 tags with a default may change; every other widget must
        // still show its sentinel.
        const bool should_change = w.tag.has_level && w.tag.level == 2 && has_default;
        EXPECT_EQ(state_of(w.widget) != before[i], should_change) << w.tag.key;
        reset += should_change;
    }
    // A floor, so the exact match above cannot pass by resetting almost nothing.
    EXPECT_GT(reset, 25);
    // A few of the defaults as the user sees them.
    auto state = [&](std::string_view key) {
        for (const TaggedWidget& w : tagged)
            if (w.tag.key == key) return state_of(w.widget);
        return std::string("missing");
    };
    EXPECT_EQ(state("crowning_threshold_mm"), "value:1.000000");
    EXPECT_EQ(state("first_layer_thickness_mm"), "text:50%");
    EXPECT_EQ(state("unsupported_stepover_mm"), "text:50%");
    EXPECT_EQ(state("join_perimeter_loop"), "item:1");
    EXPECT_EQ(state("g_code_same_warm"), "editor:");
    EXPECT_EQ(state("g_code_same_cool"), "editor:");
    EXPECT_EQ(state("g_code_prefix"), "editor:sentinel") << "coded x: left alone";
    // nozzle_dia_1 still holds the sentinel 4321.5, so Force did not touch it.
    EXPECT_EQ(state("nozzle_dia_1"), "value:4321.500000");
}

TEST_F(SettingsLevels, ForceAtBasicComputesTheTemperatureDefaults) {
    ui().apply_stored_level(kLevelExpert, false);
    // The temperature is set at Expert, where its widget is active, and the widget is found
    // through the binding by its profile key.
    static_cast<Fl_Valuator*>(ui().binding().widget_of<MaterialProfile>("temperature_C"))->value(230);
    // Forcing at Basic computes the three temperatures below from the 230 set above; the expected
    // figures hold only for that value.
    ui().apply_stored_level(kLevelBasic, true);
    auto value = [&](std::string_view key) {
        return static_cast<Fl_Valuator*>(ui().binding().widget_of<MaterialProfile>(key))->value();
    };
    EXPECT_EQ(value("keep_warm_C"), 143);
    EXPECT_EQ(value("first_layer_C"), 235);
    EXPECT_EQ(value("bed_C"), 115);
}

TEST_F(SettingsLevels, RulesOnThePanel) {
    ui().apply_stored_level(kLevelExpert, false);
    // Force is greyed at the top level.
    EXPECT_FALSE(force()->active()) << "Expert has nothing above it to force";
    auto* support = ui().widgets.as<Fl_Valuator>(Kept::support_density_slider);
    // Each change of support needs update_settings_activation, since value() runs no callback; at
    // 0 the angle is greyed, and at 3 it is active again.
    support->value(0);
    ui().update_settings_activation();
    EXPECT_FALSE(ui().widgets.get(Kept::support_angle_slider)->active());
    support->value(3);
    ui().update_settings_activation();
    EXPECT_TRUE(ui().widgets.get(Kept::support_angle_slider)->active());
    // With one extruder, the second extruder's group, the fourth's material, the map button for
    // extruder 1 and the raft extruder are all greyed.
    ui().widgets.as<Fl_Valuator>(Kept::num_extruders_counter)->value(1);
    ui().update_settings_activation();
    for (Kept off :
         {Kept::ext2_group, Kept::ext4_material_choice, Kept::map_extruder1_button, Kept::raft_ext_choice})
        EXPECT_FALSE(ui().widgets.get(off)->active());
    EXPECT_FALSE(ui().widgets.get(Kept::preload_input)->active());
}

TEST_F(SettingsLevels, ClearingForceWhenTheLevelChanges) {
    ui().apply_stored_level(kLevelIntermediate, true);
    // The recorder catches what the program shows while it lives, here the single message below.
    RecordingUserInterface answers;
    // The choice is set first; change_settings_level reads it from the widget.
    level()->value(kLevelBasic);
    ui().change_settings_level();
    EXPECT_EQ(answers.messages,
              std::vector<std::string>{"Clearing '[X] Force' default settings above current level"});
    EXPECT_FALSE(ui().force_defaults);
    EXPECT_EQ(force()->value(), 0);
}

TEST_F(SettingsLevels, ForceAsksFirstAndNeedsNoPassword) {
    ASSERT_TRUE(ui().settings_lock.set_password("pw"));
    ui().apply_stored_level(kLevelExpert, false);
    // With a lock set, applying a stored Expert still opens at Basic.
    EXPECT_EQ(level()->value(), kLevelBasic) << "a lock starts at Basic";
    // Answer 1 declines the question and 0 accepts it, as the checks on force_defaults show.
    for (int answer : {1, 0}) {
        RecordingUserInterface answers;
        answers.scripted_answers = {answer};
        // Ticks the button as the user would, then runs its handler.
        force()->value(1);
        ui().change_force_defaults();
        // One question each time and never a password prompt, even with a lock set.
        EXPECT_EQ(answers.questions.size(), 1u);
        EXPECT_TRUE(answers.text_prompts.empty()) << "no password for Force";
        EXPECT_EQ(ui().force_defaults, answer == 0);
        // A declined Force is unticked again; an accepted one stays ticked.
        EXPECT_EQ(force()->value(), answer == 0 ? 1 : 0);
    }
}

TEST_F(SettingsLevels, TheLockGuardsTheLevel) {
    ASSERT_TRUE(ui().settings_lock.set_password("pw"));
    // Even when asked for Expert with Force, a locked start shows Basic with Force off.
    ui().apply_stored_level(kLevelExpert, true);
    EXPECT_EQ(level()->value(), kLevelBasic);
    EXPECT_EQ(force()->value(), 0);
    const struct {
        std::optional<std::string> answer;
        int level;
    } rows[] = {{std::nullopt, kLevelBasic}, {"PW", kLevelBasic}, {"pw", kLevelExpert}};
    for (const auto& row : rows) {
        // Each row starts from Basic, so a success in one row cannot carry into the next.
        level()->value(kLevelBasic);
        RecordingUserInterface answers;
        answers.scripted_texts = {row.answer};
        level()->value(kLevelExpert);
        ui().change_settings_level();
        EXPECT_EQ(level()->value(), row.level) << row.answer.value_or("(cancel)");
        // Exactly one prompt per attempt, with the typing hidden.
        ASSERT_EQ(answers.text_prompts.size(), 1u);
        EXPECT_TRUE(answers.text_prompts[0].hidden);
    }
}
