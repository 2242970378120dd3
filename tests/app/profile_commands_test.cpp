// The profile commands without windows, on a temporary settings folder: Copy, Rename and Delete of each
// kind and the reference settings merge. After every command the folder must read back to the lists; a
// refused or failed command leaves lists and files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/profile_commands.h"
#include "app/profile_kinds.h"
#include "app/profile_menus.h"
#include "app/settings_lock.h"
#include "profile_lists_copy.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives the ini texts of a list, sorted so that list order does not matter and with imported
// profiles left out. Two sets of lists compare equal when they would write the same files.
template <class Profile>
std::vector<std::string> saved_texts(const std::vector<Profile>& list) {
    std::vector<std::string> texts;
    for (Profile record : list) {  // the text clamps a copy
        if (!is_imported_profile_name(record.display_name)) texts.push_back(record.to_ini_text());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct ListTexts {
    std::vector<std::string> printers, materials, styles, supports;
    bool operator==(const ListTexts&) const = default;
};

ListTexts list_texts() {
    return {saved_texts(printer_profiles), saved_texts(material_profiles), saved_texts(style_profiles),
            saved_texts(support_profiles)};
}

template <class Profile>
Profile named(const std::string& name) {
    Profile record;
    record.display_name = record.section_name = name;
    return record;
}

// SetUp saves one printer "Shop" to a fresh folder. It has two extruders loaded with PLA and PETG
// and remembers PLA, Fine and Grid. PLA and Fine are linked to it. Coarse is a second style.
// TearDown clears the shared lists so that no test sees another's profiles.
class ProfileCommands : public testing::Test {
  protected:
    void SetUp() override {
        clear_profile_lists();
        PrinterProfile printer = named<PrinterProfile>("Shop");
        printer.num_extruders = 2;
        printer.ext_1_mat_name = "PLA";
        printer.ext_2_mat_name = "PETG";
        printer.MRU_material = "PLA";
        printer.MRU_style = "Fine";
        printer.MRU_support = "Grid";
        printer_profiles.push_back(printer);
        MaterialProfile pla = named<MaterialProfile>("PLA");
        pla.linked_printers.insert("Shop");
        material_profiles = {pla, named<MaterialProfile>("PETG")};
        StyleProfile fine = named<StyleProfile>("Fine");
        fine.linked_printers.insert("Shop");
        style_profiles = {fine, named<StyleProfile>("Coarse")};
        support_profiles = {named<SupportProfile>("Grid")};
        sort_profile_lists();
        ASSERT_TRUE(save_profiles(folder()));
    }
    void TearDown() override { clear_profile_lists(); }

    std::string folder() const { return settings.path().string(); }
    // The file a profile of this kind would get: its kind's folder, the name, then ".ini".
    std::string file(int kind, const std::string& name) const {
        return kind_folder_path(folder(), kind) + "/" + name + ".ini";
    }

    // The folder read into empty lists gives the lists as they are.
    void expect_folder_holds_lists() const {
        // The lists, with their current indices, are copied and then cleared so the folder can be
        // loaded into empty lists. restore() puts them back, so the test goes on with what it had.
        const ListsCopy kept;
        const ListTexts expected = list_texts();
        clear_profile_lists();
        for (int kind : {kPrinterProfiles, kMaterialProfiles, kStyleProfiles, kSupportProfiles})
            load_profiles(kind_folder_path(folder(), kind), kind);
        EXPECT_EQ(list_texts(), expected);
        kept.restore();
    }

    TempDir settings;
    RecordingUserInterface ui;
    SettingsLock no_lock;
};

struct KindRow {
    int kind;
    const char* source;  // the current profile the command works on
};

// The sources are the profiles SetUp made current-worthy: one for each kind.
const KindRow kKinds[] = {{kPrinterProfiles, "Shop"},
                          {kMaterialProfiles, "PLA"},
                          {kStyleProfiles, "Fine"},
                          {kSupportProfiles, "Grid"}};

// visit_profile_list passes the list of this kind and its current index. The index is set to
// wherever the name is found.
void make_current(int kind, const std::string& name) {
    visit_profile_list(kind, [&](auto&, int& current) { current = find_profile_of_kind(kind, name); });
}

std::string current_name(int kind) {
    return visit_profile_list(
        kind, [](auto& list, int& current) { return list[static_cast<std::size_t>(current)].display_name; });
}

TEST_F(ProfileCommands, CopyMakesTheNamedCopyCurrentAndSavesIt) {
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.source);
        make_current(row.kind, row.source);
        // The expected text is the source with only its two names changed, so the copy must match
        // the original in every other field.
        const std::string source_text = visit_profile_list(row.kind, [&](auto& list, int& current) {
            auto copy = list[static_cast<std::size_t>(current)];
            copy.display_name = copy.section_name = "Second";
            return copy.to_ini_text();
        });
        ui.scripted_texts = {"Second"};
        EXPECT_TRUE(copy_current_profile(row.kind, folder(), no_lock).changed);
        ASSERT_FALSE(ui.text_prompts.empty());
        EXPECT_EQ(ui.text_prompts.back().initial_text, std::string("Copy of ") + row.source);
        EXPECT_EQ(ui.text_prompts.back().question, "What would you like the new " +
                                                       std::string(profile_kind_text(row.kind)) +
                                                       " Profile to be named?");
        EXPECT_EQ(current_name(row.kind), "Second");
        visit_profile_list(row.kind, [&](auto& list, int& current) {
            EXPECT_EQ(list[static_cast<std::size_t>(current)].to_ini_text(), source_text);
        });
        EXPECT_TRUE(fs::exists(file(row.kind, "Second")));
        const PrinterProfile& printer = printer_profiles[static_cast<std::size_t>(current_printer)];
        // Indexed by kind value. An entry left null marks a kind whose copy changes no remembered
        // name on the printer.
        const std::string* remembered[] = {nullptr, nullptr, &printer.MRU_material, &printer.MRU_style,
                                           &printer.MRU_support};
        if (remembered[row.kind]) {
            EXPECT_EQ(*remembered[row.kind], "Second");
        }
        expect_folder_holds_lists();
    }
}

// The one name check: the answer is cleaned, and names a section header cannot hold are refused.
TEST_F(ProfileCommands, CopyCleansTheNameAndRefusesWhatAFileCannotHold) {
    // created is the name the copy must end up with. message says whether the user is told why the
    // copy was refused.
    struct Row {
        std::string answer;
        std::string created;  // empty: refused
        bool message;
    };
    // A slash becomes a dash and outer spaces are trimmed. A line break or tab is refused with a
    // message, as are 252 bytes, while 251 are accepted. A blank answer is refused silently, like
    // a cancel. "fine" differs from Fine only in case and counts as a duplicate.
    const Row rows[] = {
        {"a/b", "a-b", false},
        {"  spaced  ", "spaced", false},
        {"line\nbreak", "", true},
        {"tab\tbed", "", true},
        {std::string(252, 'x'), "", true},
        {std::string(251, 'y'), std::string(251, 'y'), false},
        {"   ", "", false},
        {"fine", "", true},  // another case of an existing name
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        make_current(kStyleProfiles, "Fine");
        // Taken anew for each row, so a refused row must leave both the lists and every byte of
        // the folder as they were.
        const ListsCopy before;
        const auto files_before = folder_bytes(settings.path());
        ui.messages.clear();
        ui.scripted_texts = {row.answer};
        const bool changed = copy_current_profile(kStyleProfiles, folder(), no_lock).changed;
        EXPECT_EQ(changed, !row.created.empty());
        EXPECT_EQ(!ui.messages.empty(), row.message);
        if (row.created.empty()) {
            EXPECT_TRUE(before == ListsCopy());
            EXPECT_EQ(folder_bytes(settings.path()), files_before);
        } else {
            EXPECT_EQ(current_name(kStyleProfiles), row.created);
            expect_folder_holds_lists();
        }
    }
    // The last row is the duplicate. Its message quotes the name as the user typed it.
    EXPECT_EQ(ui.messages.back(), "There is already a Style named 'fine'");
}

// For each kind, the renamed file replaces the old one, and names held elsewhere follow. A renamed
// printer is updated in PLA's linked printers. A renamed material, style or support is updated in
// the printer's remembered names, and a material also in what extruder 1 holds.
TEST_F(ProfileCommands, RenameMovesTheFileAndTheReferencesFollow) {
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.source);
        make_current(row.kind, row.source);
        ASSERT_TRUE(fs::exists(file(row.kind, row.source)));
        ui.scripted_texts = {"Renamed"};
        EXPECT_TRUE(rename_current_profile(row.kind, folder(), no_lock).changed);
        EXPECT_EQ(current_name(row.kind), "Renamed");
        EXPECT_FALSE(fs::exists(file(row.kind, row.source)));
        EXPECT_TRUE(fs::exists(file(row.kind, "Renamed")));
        const PrinterProfile& printer = printer_profiles[static_cast<std::size_t>(current_printer)];
        switch (row.kind) {
            case kPrinterProfiles:
                EXPECT_EQ(material_profiles[static_cast<std::size_t>(find_material_profile("PLA", -1))]
                              .linked_printers,
                          std::set<std::string>{"Renamed"});
                break;
            case kMaterialProfiles:
                EXPECT_EQ(printer.ext_1_mat_name, "Renamed");
                EXPECT_EQ(printer.MRU_material, "Renamed");
                break;
            case kStyleProfiles:
                EXPECT_EQ(printer.MRU_style, "Renamed");
                break;
            default:
                EXPECT_EQ(printer.MRU_support, "Renamed");
        }
        expect_folder_holds_lists();
        ui.scripted_texts = {row.source};  // and back, for the next kind's references
        EXPECT_TRUE(rename_current_profile(row.kind, folder(), no_lock).changed);
    }
}

// The two scripted answers feed the two calls in order. The profile's own name changes nothing and
// says nothing, while "FINE" is refused as a duplicate.
TEST_F(ProfileCommands, RenameToItsOwnNameDoesNothingAndAnotherCaseIsADuplicate) {
    make_current(kStyleProfiles, "Fine");
    const ListsCopy before;
    const auto files_before = folder_bytes(settings.path());
    ui.scripted_texts = {"Fine", "FINE"};
    EXPECT_FALSE(rename_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(rename_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"There is already a Style named 'FINE'"});
    EXPECT_TRUE(before == ListsCopy());
    EXPECT_EQ(folder_bytes(settings.path()), files_before);
}

// A profile is named by its section header, whatever its file is called: Rename and Delete act on the
// file it came from.
TEST_F(ProfileCommands, RenameAndDeleteActOnTheFileTheProfileCameFrom) {
    // The file names differ from their section headers, so loading gives four styles: Fine,
    // Coarse, bar and a/b.
    const std::string styles = kind_folder_path(folder(), kStyleProfiles);
    ASSERT_TRUE(write_file_bytes(styles + "/foo.ini", "[bar]\r\nnum_loops=2\r\n"));
    ASSERT_TRUE(write_file_bytes(styles + "/a-b.ini", "[a/b]\r\nnum_loops=2\r\n"));
    ASSERT_EQ(load_profiles(styles, kStyleProfiles), 4);

    make_current(kStyleProfiles, "bar");
    ui.scripted_texts = {"baz"};
    // The rename removes foo.ini and writes baz.ini, whose header now holds the new name.
    ASSERT_TRUE(rename_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_FALSE(fs::exists(styles + "/foo.ini"));
    EXPECT_EQ(first_profile_name_in_file(styles + "/baz.ini"), "baz");

    // Cleaning a/b already gives the file name a-b.ini, so the same file is written again with the
    // header changed.
    make_current(kStyleProfiles, "a/b");  // its file already has the cleaned name's file name
    ui.scripted_texts = {"a-b"};
    ASSERT_TRUE(rename_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_EQ(first_profile_name_in_file(styles + "/a-b.ini"), "a-b");
    expect_folder_holds_lists();

    ASSERT_TRUE(write_file_bytes(styles + "/old.ini", "[other]\r\nnum_loops=2\r\n"));
    // Five styles now: Fine, Coarse, baz, a-b and other.
    ASSERT_EQ(load_profiles(styles, kStyleProfiles), 5);
    make_current(kStyleProfiles, "other");
    // 1 answers yes to the delete question.
    ui.scripted_answers = {1};
    ASSERT_TRUE(delete_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_FALSE(fs::exists(styles + "/old.ini"));
    EXPECT_EQ(find_style_profile("other", -1), -1);
    expect_folder_holds_lists();
}

TEST_F(ProfileCommands, AFailedWriteIsReportedAndChangesNothing) {
    // A folder stands where the new file goes.
    const std::string blocked = file(kStyleProfiles, "Blocked");
    fs::create_directories(blocked);
    ASSERT_TRUE(write_file_bytes(blocked + "/keep", "x"));
    make_current(kStyleProfiles, "Fine");
    const ListsCopy before;
    const auto files_before = folder_bytes(settings.path());

    ui.scripted_texts = {"Blocked"};
    // The rename is refused with one message, and the lists and the folder stay exactly as they
    // were.
    EXPECT_FALSE(rename_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(before == ListsCopy());
    EXPECT_EQ(folder_bytes(settings.path()), files_before);

    ui.scripted_texts = {"Blocked"};
    // A copy to the same blocked name adds a second message and leaves the folder untouched.
    copy_current_profile(kStyleProfiles, folder(), no_lock);
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(folder_bytes(settings.path()), files_before);
}

// PLA is loaded on extruder 1, remembered, and is the current material. Deleting it clears that
// extruder, keeps PETG on extruder 2, and moves the current and remembered material to PETG. The
// result asks for the Ext Map hint.
TEST_F(ProfileCommands, DeletingALoadedMaterialClearsAndSavesThePrinterReferences) {
    make_current(kMaterialProfiles, "PLA");
    ui.scripted_answers = {1};
    const ProfileCommandResult result = delete_current_profile(kMaterialProfiles, folder(), no_lock);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.ext_map_hint);
    EXPECT_EQ(ui.questions, std::vector<std::string>{"Delete Material Profile 'PLA'?"});
    EXPECT_EQ(ui.messages, std::vector<std::string>{
                               "Use the [Ext Map] tab to map this material to an extruder for printing."});
    EXPECT_FALSE(fs::exists(file(kMaterialProfiles, "PLA")));
    const PrinterProfile& printer = printer_profiles.front();
    for (const std::string* loaded :
         {&printer.ext_1_mat_name, &printer.ext_2_mat_name, &printer.ext_3_mat_name, &printer.ext_4_mat_name})
        EXPECT_NE(*loaded, "PLA");
    EXPECT_EQ(printer.ext_2_mat_name, "PETG");
    EXPECT_EQ(current_name(kMaterialProfiles), "PETG");
    EXPECT_EQ(printer.MRU_material, "PETG");
    expect_folder_holds_lists();  // the cleared references are on disk too
}

// The support list is never left empty: deleting its only profile leaves "sample support", which
// the printer then remembers.
TEST_F(ProfileCommands, DeletingTheOnlySupportLeavesTheDefaultSupport) {
    ui.scripted_answers = {1};
    EXPECT_TRUE(delete_current_profile(kSupportProfiles, folder(), no_lock).changed);
    ASSERT_EQ(support_profiles.size(), 1u);
    EXPECT_EQ(support_profiles.front().display_name, "sample support");
    EXPECT_FALSE(fs::exists(file(kSupportProfiles, "Grid")));
    EXPECT_EQ(printer_profiles.front().MRU_support, "sample support");
    expect_folder_holds_lists();
}

TEST_F(ProfileCommands, DeleteNeedsAYes) {
    const ListsCopy before;
    const auto files_before = folder_bytes(settings.path());
    // 0 answers no, so nothing is deleted.
    ui.scripted_answers = {0};
    EXPECT_FALSE(delete_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_TRUE(before == ListsCopy());
    EXPECT_EQ(folder_bytes(settings.path()), files_before);
}

// With a lock set, each command first asks for the password in a hidden prompt. A wrong password
// ends it with a message, and a cancelled prompt ends it silently. The right password is followed
// by the name prompt.
TEST_F(ProfileCommands, ALockRefusesTheCommandsWithoutTheRightPassword) {
    SettingsLock lock;
    ASSERT_TRUE(lock.set_password("pw"));
    const ListsCopy before;
    const auto files_before = folder_bytes(settings.path());
    using Command = ProfileCommandResult (*)(int, const std::string&, const SettingsLock&);
    for (Command command :
         {Command{copy_current_profile}, Command{rename_current_profile}, Command{delete_current_profile}}) {
        // A wrong password is said; a cancelled prompt is not.
        ui.messages.clear();
        // "New" and the yes answer are queued so that a command going on past the wrong password
        // would have what it needs to change something. changed staying false shows it stopped.
        ui.scripted_texts = {"wrong", "New"};
        ui.scripted_answers = {1};
        EXPECT_FALSE(command(kStyleProfiles, folder(), lock).changed);
        EXPECT_TRUE(ui.text_prompts.back().hidden);
        EXPECT_EQ(ui.messages, std::vector<std::string>{"Wrong password"});
        ui.scripted_texts = {std::nullopt};
        EXPECT_FALSE(command(kStyleProfiles, folder(), lock).changed);
        EXPECT_EQ(ui.messages.size(), 1u);
    }
    EXPECT_TRUE(before == ListsCopy());
    EXPECT_EQ(folder_bytes(settings.path()), files_before);

    ui.scripted_texts = {"pw", "Unlocked"};
    EXPECT_TRUE(copy_current_profile(kStyleProfiles, folder(), lock).changed);
    EXPECT_EQ(current_name(kStyleProfiles), "Unlocked");
}

// The imported style is current. The prompt offers its name without the mark, and the cancel
// leaves everything as it was.
TEST_F(ProfileCommands, CopyOfAnImportedStyleOffersItsNameWithoutTheMark) {
    style_profiles.push_back(named<StyleProfile>("@>> Shared"));
    current_style = static_cast<int>(style_profiles.size()) - 1;
    ui.scripted_texts = {std::nullopt};
    EXPECT_FALSE(copy_current_profile(kStyleProfiles, folder(), no_lock).changed);
    EXPECT_EQ(ui.text_prompts.back().initial_text, "Copy of Shared");
}

// The reference folder holds a style with a new name and a printer named like the existing one.
// Both are counted, 2 in all. The style is added and written to the settings folder. Shop is
// replaced in place with three extruders, not added a second time.
TEST_F(ProfileCommands, AReferenceFolderIsMergedAsAnImport) {
    TempDir reference;
    fs::create_directories(reference.path() / "_styles");
    fs::create_directories(reference.path() / "_printers");
    ASSERT_TRUE(write_file_bytes((reference.path() / "_styles/x.ini").string(),
                                 "[Reference Style]\r\nnum_loops=2\r\n"));
    ASSERT_TRUE(write_file_bytes((reference.path() / "_printers/Shop.ini").string(),
                                 "[Shop]\r\nnum_extruders=3\r\n"));
    EXPECT_EQ(restore_reference_settings(reference.path().string(), folder()), 2);
    EXPECT_GE(find_style_profile("Reference Style", -1), 0);
    EXPECT_EQ(printer_profiles.size(), 1u);
    EXPECT_EQ(printer_profiles.front().num_extruders, 3);
    EXPECT_TRUE(fs::exists(file(kStyleProfiles, "Reference Style")));
    expect_folder_holds_lists();
}

// A reference folder with no profiles, or an empty path, returns 0 and leaves the lists and the
// files as they were.
TEST_F(ProfileCommands, AReferenceFolderWithoutProfilesChangesNothing) {
    TempDir empty;
    fs::create_directories(empty.path() / "_styles");
    const ListsCopy before;
    const auto files_before = folder_bytes(settings.path());
    EXPECT_EQ(restore_reference_settings(empty.path().string(), folder()), 0);
    EXPECT_EQ(restore_reference_settings("", folder()), 0);
    EXPECT_TRUE(before == ListsCopy());
    EXPECT_EQ(folder_bytes(settings.path()), files_before);
}

// The chosen folder loses its trailing slashes. The chooser opens in folder mode at the settings
// folder. With no file scripted, the second call counts as a cancel and returns an empty name.
TEST_F(ProfileCommands, TheChosenReferenceFolderIsNormalised) {
    ui.scripted_files = {{"/some/where//"}};
    EXPECT_EQ(choose_reference_folder(folder()), "/some/where");
    ASSERT_EQ(ui.file_requests.size(), 1u);
    EXPECT_EQ(ui.file_requests[0].mode, FileChooserMode::folder);
    EXPECT_EQ(ui.file_requests[0].title, "Select a directory containing reference settings");
    EXPECT_EQ(ui.file_requests[0].start_folder, folder());
    EXPECT_EQ(choose_reference_folder(folder()), "");  // cancelled
}

}  // namespace
