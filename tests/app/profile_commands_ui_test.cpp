// The profile choices and lists of the real windows, without a display: items read back whole, the
// selections and what follows them, the links, and the profile commands through the main window object.
#include <gtest/gtest.h>

#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Choice.H>

#include <filesystem>
#include <string>
#include <vector>

#include "app/profile_kinds.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "profiles/settings_folder.h"
#include "support/test_support.h"

namespace {

// Reads each item back whole. The loop stops one short of size() because an Fl_Choice counts its
// end mark in size(). A null text becomes "", so the vector keeps one entry per item and entry k
// stays item k.
std::vector<std::string> items_of(Fl_Choice* choice) {
    std::vector<std::string> items;
    for (int i = 0; i < choice->size() - 1; ++i) items.push_back(choice->text(i) ? choice->text(i) : "");
    return items;
}

class ProfileCommandsUi : public testing::Test {
  protected:
    // Adds a second printer that remembers the style "Draft", and adds that style. It then points
    // the window at a fresh temporary folder and rebuilds the menus with a full rebuild, so every
    // choice shows the added profiles next to those already present as printer 0 and style 0.
    void SetUp() override {
        PrinterProfile second;
        second.display_name = second.section_name = "Second";
        second.MRU_style = "Draft";
        printer_profiles.push_back(second);
        StyleProfile draft;
        draft.display_name = draft.section_name = "Draft";
        style_profiles.push_back(draft);
        ui().settings_folder = settings.path().string();
        ui().rebuild_profile_menus(true);
    }
    MainUI& ui() { return *app.ui; }
    // Looks a kept widget up by its slot and returns it as a choice.
    Fl_Choice* choice(Kept slot) { return ui().widgets.as<Fl_Choice>(slot); }

    AppFixture app;
    TempDir settings;
    // The tests script its answers through scripted_texts and scripted_files, and count the name
    // prompts it saw through text_prompts.
    RecordingUserInterface recorder;
};

// Names read from files may hold "/" or "\": each is one item, so item k stays profile k.
TEST_F(ProfileCommandsUi, NamesWithSlashesAreOneItemEach) {
    printer_profiles[0].display_name = "a/b";
    printer_profiles[1].display_name = "c\\d";
    material_profiles[1].display_name = "ABS / ASA";
    ui().rebuild_profile_menus(true);
    EXPECT_EQ(items_of(choice(Kept::printer_quick_choice)), (std::vector<std::string>{"a/b", "c\\d"}));
    // Here the name column is padded to the widest name plus two spaces, 3 + 2 = 5 characters. The
    // date after it is empty, so the padding stays at the end of each item.
    EXPECT_EQ(items_of(choice(Kept::printer_name_choice)), (std::vector<std::string>{"a/b  ", "c\\d  "}));
    EXPECT_EQ(items_of(choice(Kept::ext2_material_choice)), (std::vector<std::string>{"PLA", "ABS / ASA"}));
    // A fixed-width font is needed because the padded name and date columns only line up in one.
    EXPECT_EQ(choice(Kept::printer_name_choice)->textfont(), FL_COURIER);
}

TEST_F(ProfileCommandsUi, PrinterSelectionTakesItsRememberedStyleAndArranges) {
    const int arranges = app.view.arranges;
    // Clearing the selection makes value() return -1, so select_printer must ignore an index with
    // no printer behind it and must not arrange.
    choice(Kept::printer_name_choice)->value(static_cast<const Fl_Menu_Item*>(nullptr));
    ui().select_printer(choice(Kept::printer_name_choice)->value());  // nothing chosen: nothing changes
    EXPECT_EQ(current_printer, 0);
    EXPECT_EQ(app.view.arranges, arranges);

    // Printer 1 remembers "Draft", so selecting it must also make that style current, move both
    // quick choices, and arrange exactly once more.
    ui().select_printer(1);
    EXPECT_EQ(current_printer, 1);
    EXPECT_EQ(style_profiles[static_cast<std::size_t>(current_style)].display_name, "Draft");
    EXPECT_EQ(choice(Kept::printer_quick_choice)->value(), 1);
    EXPECT_EQ(choice(Kept::style_name_choice)->value(), current_style);
    EXPECT_EQ(app.view.arranges, arranges + 1);
}

TEST_F(ProfileCommandsUi, StyleSelectionIsRememberedByThePrinter) {
    // Choosing a style stores its name as the current printer's MRU_style.
    ui().select_style_or_support(kStyleProfiles, 1);
    EXPECT_EQ(current_style, 1);
    EXPECT_EQ(printer_profiles[0].MRU_style, "Draft");
    EXPECT_EQ(choice(Kept::style_quick_choice)->value(), 1);
    // Only two styles exist, so index 5 is ignored and style 1 stays current.
    ui().select_style_or_support(kStyleProfiles, 5);  // outside the list
    EXPECT_EQ(current_style, 1);
}

TEST_F(ProfileCommandsUi, ExtruderMaterialIsLoadedAndShown) {
    choice(Kept::ext2_material_choice)->value(1);
    // Extruder 2 takes material 1. Its name is stored in the printer and that material becomes
    // current. The material choice then tags the item with "Ext2 - ", which is seven characters,
    // hence substr(0, 7).
    ui().select_extruder_material(2, 1);
    EXPECT_EQ(printer_profiles[0].ext_2_mat_name, "PETG");
    EXPECT_EQ(current_material, 1);
    EXPECT_EQ(choice(Kept::material_name_choice)->value(), 1);
    EXPECT_EQ(std::string(choice(Kept::material_name_choice)->text()).substr(0, 7), "Ext2 - ");
}

TEST_F(ProfileCommandsUi, LinksMarkTheProfileForThePrinter) {
    // With -1 the call acts on the current style, style 0, and adds the current printer's name to
    // its linked set. The second call names index 0 directly and clears it again.
    ui().link_profile(kStyleProfiles, -1, true, false);
    EXPECT_EQ(style_profiles[0].linked_printers, std::set<std::string>{"Test Printer"});
    auto* linked = ui().widgets.as<Fl_Check_Browser>(Kept::linked_styles_list);
    ASSERT_EQ(linked->nitems(), 2);
    // Check-browser items count from 1, so item 1 is style 0.
    EXPECT_EQ(linked->checked(1), 1);
    // A style linked to the current printer shows the "@+ " tag in the quick choice.
    EXPECT_EQ(std::string(choice(Kept::style_quick_choice)->text(0)), "@+ Fine");
    ui().link_profile(kStyleProfiles, 0, false, true);
    EXPECT_TRUE(style_profiles[0].linked_printers.empty());
}

TEST_F(ProfileCommandsUi, CopyThroughTheProfilesGroupShowsTheNewProfile) {
    // 'u' makes the profiles group act on supports. The scripted text answers the one name prompt.
    ui().selected_profile_kind = 'u';
    recorder.scripted_texts = {"Lattice"};
    ui().copy_profile();
    // Support items carry three leading spaces. The copy is listed, selected, and written to the
    // supports folder as Lattice.ini.
    EXPECT_EQ(items_of(choice(Kept::support_quick_choice)),
              (std::vector<std::string>{"   Grid", "   Lattice"}));
    EXPECT_EQ(choice(Kept::support_name_choice)->value(), 1);
    EXPECT_TRUE(
        std::filesystem::exists(kind_folder_path(ui().settings_folder, kSupportProfiles) + "/Lattice.ini"));

    // A kind that edits no profile makes copy_profile return before prompting, so the prompt count
    // stays at 1.
    ui().selected_profile_kind = 'X';  // a tab that edits no profile
    ui().copy_profile();
    EXPECT_EQ(recorder.text_prompts.size(), 1u);
}

TEST_F(ProfileCommandsUi, AChosenReferenceFolderIsRememberedOnlyWhenItHeldProfiles) {
    TempDir empty;
    TempDir reference;
    std::filesystem::create_directories(reference.path() / "_styles");
    ASSERT_TRUE(write_file_bytes((reference.path() / "_styles/r.ini").string(), "[Ref]\r\nnum_loops=2\r\n"));
    // The first call is answered with a folder holding no profiles. The second is answered with a
    // folder, given with a trailing "/", holding one style file.
    recorder.scripted_files = {{empty.path().string()}, {reference.path().string() + "/"}};
    reference_settings_folder.clear();
    ui().choose_and_restore_reference_settings();
    // Nothing was found in the empty folder, so nothing is remembered.
    EXPECT_EQ(reference_settings_folder, "");
    ui().choose_and_restore_reference_settings();
    // The folder is remembered without its trailing "/", its style "Ref" is loaded, and the style
    // choice grows to three items.
    EXPECT_EQ(reference_settings_folder, reference.path().string());
    EXPECT_GE(find_style_profile("Ref", -1), 0);
    EXPECT_EQ(choice(Kept::style_name_choice)->size() - 1, 3);
    // The reference folder is program-wide state, so it is cleared for the tests that follow.
    reference_settings_folder.clear();
}

}  // namespace
