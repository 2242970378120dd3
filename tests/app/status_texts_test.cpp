// Status texts, tab relabelling and docking on the main window object, without a display.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>

#include <cstdlib>

#include "app_test_fixture.h"
#include "support/test_support.h"

namespace {

class StatusTextsTest : public testing::Test {
  protected:
    // Unset once for the whole suite, before any fixture is built, so each test here runs without
    // a display.
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
};

}  // namespace

TEST_F(StatusTextsTest, FewerExtrudersMoveRolesDownAndHideTheirItems) {
    AppFixture app;
    MainUI& ui = *app.ui;
    auto* model = ui.widgets.as<Fl_Choice>(Kept::model_ext_choice);
    auto* raft = ui.widgets.as<Fl_Choice>(Kept::raft_ext_choice);
    // Model role 3 lies past the last of two extruders and must move down to 1; raft role 1 is
    // already in range and must stay.
    model->value(3);
    raft->value(1);
    ui.widgets.as<Fl_Valuator>(Kept::num_extruders_counter)->value(2);
    ui.update_status_texts();
    EXPECT_EQ(model->value(), 1);
    EXPECT_EQ(raft->value(), 1);
    for (Kept slot : {Kept::model_ext_choice, Kept::interface_ext_choice, Kept::raft_ext_choice,
                      Kept::support_ext_choice}) {
        // In all four role menus, the items past the extruder count are hidden rather than
        // removed, so raising the count to 4 shows them again.
        const Fl_Menu_Item* items = ui.widgets.as<Fl_Choice>(slot)->menu();
        EXPECT_TRUE(items[0].visible());
        EXPECT_TRUE(items[1].visible());
        EXPECT_FALSE(items[2].visible());
        EXPECT_FALSE(items[3].visible());
    }
    ui.widgets.as<Fl_Valuator>(Kept::num_extruders_counter)->value(4);
    ui.update_status_texts();
    EXPECT_TRUE(model->menu()[3].visible());
}

TEST_F(StatusTextsTest, InfillAndSupportLabels) {
    AppFixture app;
    MainUI& ui = *app.ui;
    auto* infill = ui.widgets.as<Fl_Valuator>(Kept::infill_density_scrollbar);
    const struct {
        int position;
        const char* label;
    } rows[] = {{0, "Infill: 100.0%  "}, {10, "Infill: Hollow"}, {11, "Infill: Vase  "}};
    for (const auto& row : rows) {
        infill->value(row.position);
        // Each slider position is relabelled through the same mapping as infill_label with a
        // maximum of 11.
        ui.update_status_texts();
        EXPECT_STREQ(infill->label(), row.label);
    }
    ui.widgets.as<Fl_Valuator>(Kept::support_angle_slider)->value(52);
    ui.widgets.as<Fl_Valuator>(Kept::support_density_slider)->value(0);
    ui.update_status_texts();
    EXPECT_STREQ(ui.widgets.get(Kept::support_angle_slider)->label(), "Support 52 [deg]");
    // Density 0 gives the "Off" label whatever the angle.
    EXPECT_STREQ(ui.widgets.get(Kept::support_density_slider)->label(), "@< Off [Support: Off] On@>");
}

TEST_F(StatusTextsTest, ThickLayersAndBadInsetsTurnTheirInputsRed) {
    AppFixture app;
    MainUI& ui = *app.ui;
    // Fl_Value_Input does not derive from Fl_Input_, so the text colour is read through whichever
    // of the two classes the slot holds; any other widget kind would be cast wrongly.
    auto colour = [&](Kept slot) {
        Fl_Widget* w = ui.widgets.get(slot);
        if (auto* input = dynamic_cast<Fl_Input_*>(w)) return input->textcolor();
        return static_cast<Fl_Value_Input*>(w)->textcolor();
    };
    ui.update_status_texts();
    // 56 is the colour with no warning and 88 the one the checks below expect for a warning.
    EXPECT_EQ(colour(Kept::layer_thickness_input), 56u);
    EXPECT_EQ(colour(Kept::extrusion_width_input), 56u);
    style_profiles[0].extrusion_width_mm = 0.5f;
    style_profiles[0].layer_thickness_mm = 0.6f;
    // The edits to style_profiles[0] reach the status check only after refresh_slice_settings, so
    // it is called before every update.
    ui.refresh_slice_settings();
    ui.update_status_texts();
    // A 0.6 mm layer over a 0.5 mm width flags the layer and the width but leaves the inset alone,
    // as in the width_warnings table.
    EXPECT_EQ(colour(Kept::layer_thickness_input), 88u);
    EXPECT_EQ(colour(Kept::extrusion_width_input), 88u);
    EXPECT_EQ(colour(Kept::inset_surface_input), 56u);
    style_profiles[0].layer_thickness_mm = 0.2f;
    style_profiles[0].inset_surface_xy_mm = 0.3f;
    ui.refresh_slice_settings();
    ui.update_status_texts();
    EXPECT_EQ(colour(Kept::layer_thickness_input), 56u);
    // A 0.3 mm inset flags the inset and keeps the width flagged, while the 0.2 mm layer is no
    // longer flagged.
    EXPECT_EQ(colour(Kept::inset_surface_input), 88u);
    EXPECT_EQ(colour(Kept::extrusion_width_input), 88u);
}

TEST_F(StatusTextsTest, TitleSummaryAndUnassignedMaterial) {
    AppFixture app;
    MainUI& ui = *app.ui;
    ui.update_status_texts();
    EXPECT_STREQ(ui.main_window()->label(), "Plyvander v1.6.4 Release Linux64");
    // The summary text the window builds is also the one handed to the fixture's view.
    EXPECT_EQ(app.view.summary, ui.summary_text);
    EXPECT_NE(ui.summary_text.find("'Test Printer'"), std::string::npos);
    EXPECT_NE(ui.summary_text.find("Ext4 - 'PLA'"), std::string::npos);

    auto* material = ui.widgets.as<Fl_Choice>(Kept::material_name_choice);
    // add returns the index of the new item, so the material shown is the one whose name ends in
    // "- UNASSIGNED".
    material->value(material->add("PLA - UNASSIGNED"));
    ui.update_status_texts();
    EXPECT_EQ(material->textcolor(), 88u);
    EXPECT_EQ(material->selection_color(), 88u);
    material->value(0);
    ui.update_status_texts();
    EXPECT_EQ(material->textcolor(), 56u);
    // Going back to item 0 restores text colour 56 and selection colour 255.
    EXPECT_EQ(material->selection_color(), 255u);
}

TEST_F(StatusTextsTest, TabRelabelNamesTheProfileKind) {
    AppFixture app;
    MainUI& ui = *app.ui;
    auto* group = ui.widgets.as<Fl_Group>(Kept::profiles_group);
    const struct {
        const char* kind;
        const char* label;
        bool active;
        char selected;
    } rows[] = {{"Style", "Style\nProfile", true, 't'},
                {"Support", "Support\nProfile", true, 'u'},
                {"Printer", "Printer\nProfile", true, 'r'},
                {"Material", "Material\nProfile", true, 'a'},
                {"Plyvander", "Profile", false, 'X'},
                {"group", "Profile", false, 'X'},
                {nullptr, "Profile", false, 'X'}};
    for (const auto& row : rows) {
        ui.relabel_profile_tabs(row.kind);
        EXPECT_STREQ(group->label(), row.label);
        EXPECT_EQ(group->active() != 0, row.active);
        EXPECT_EQ(ui.selected_profile_kind, row.selected);
    }
    // The read-back relabels for the tab shown: "Misc." edits no profile.
    auto* tabs = ui.widgets.as<Fl_Tabs>(Kept::settings_tabs);
    // The tab is found by label and shown, so the read-back relabels for "Misc."
    for (int i = 0; i < tabs->children(); ++i) {
        if (std::string(tabs->child(i)->label()) == "Misc.") tabs->value(tabs->child(i));
    }
    ui.widgets_to_profiles();
    EXPECT_STREQ(group->label(), "Profile");
    EXPECT_FALSE(group->active());
    // The copy button is not active either while no profile kind is selected.
    EXPECT_FALSE(ui.widgets.get(Kept::profile_copy_button)->active_r());
}

TEST_F(StatusTextsTest, TheSettingsWindowDocksUnderTheMainWindow) {
    AppFixture app;
    MainUI& ui = *app.ui;
    ui.main_window()->resize(40, 30, 720, 700);
    ui.dock_settings_window();
    Fl_Double_Window* settings = ui.settings_window();
    EXPECT_EQ(settings->x(), 40);
    // The settings window takes the main window's x and width and starts at its bottom edge, with
    // a height of 325.
    EXPECT_EQ(settings->y(), 30 + 700) << "under the main window, covering none of it";
    EXPECT_EQ(settings->w(), 720);
    EXPECT_EQ(settings->h(), 325);
    // With the fix-settings check cleared, moving the main window leaves the settings window where
    // it was.
    static_cast<Fl_Button*>(ui.widgets.get(Kept::fix_settings_check))->value(0);
    ui.main_window()->resize(100, 100, 720, 700);
    ui.dock_settings_window();
    EXPECT_EQ(settings->x(), 40);
}

TEST_F(StatusTextsTest, JointLayersAskFirst) {
    AppFixture app;
    RecordingUserInterface recording;
    auto* joint = static_cast<Fl_Button*>(app.ui->binding().widget_of<StyleProfile>("force_joint_layers"));
    ASSERT_NE(joint, nullptr);
    // Each callback asks once; with these scripted answers the first switch-on is undone and the
    // second is kept.
    recording.scripted_answers = {1, 0};
    joint->value(1);
    joint->do_callback();
    EXPECT_EQ(joint->value(), 0) << "the second answer switches it off again";
    joint->value(1);
    joint->do_callback();
    EXPECT_EQ(joint->value(), 1);
    ASSERT_EQ(recording.questions.size(), 2u);
    // The question must begin with this text, its double space included.
    EXPECT_EQ(recording.questions[0].find("Are you sure you  want to enable Joint Layers?"), 0u);
}

TEST_F(StatusTextsTest, BedModelChooserFillsTheInput) {
    AppFixture app;
    RecordingUserInterface recording;
    recording.scripted_files = {{"/beds/plate.stl"}};
    // The "..." button is the widget right after the bed model input in the panel.
    Fl_Widget* input = app.ui->widgets.get(Kept::bed_stl_input);
    Fl_Group* parent = input->parent();
    // The button is looked up by its position after the input in the same parent group.
    Fl_Widget* button = parent->child(parent->find(input) + 1);
    button->do_callback();
    EXPECT_STREQ(static_cast<Fl_Input*>(input)->value(), "/beds/plate.stl");
    ASSERT_EQ(recording.file_requests.size(), 1u);
    EXPECT_EQ(recording.file_requests[0].title, "Select the STL model of the printer bed.");
    // The filter holds a label, a tab and the pattern.
    EXPECT_EQ(recording.file_requests[0].filter, "STL Model (*.stl)\t*.stl");
}
