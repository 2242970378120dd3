// The profile lists as the menus show them: sort, remembered profiles, item texts and menu-safe labels.
#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>

#include "app/profile_menus.h"
#include "profiles/profile_lists.h"

namespace {

// Uses one name for both display and section, and a fixed date, so item texts and sort results can
// be predicted.
template <class Profile>
Profile named(const std::string& name, const std::string& date = "2024-01-02 03:04:05") {
    Profile profile;
    profile.display_name = name;
    profile.section_name = name;
    profile.profile_date = date;
    return profile;
}

class ProfileMenus : public testing::Test {
  protected:
    // The profile lists are program-wide, so they are emptied before and after each test to keep
    // one test's profiles out of the next.
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override { clear_profile_lists(); }
};

}  // namespace

TEST_F(ProfileMenus, SortIgnoresCaseAndKeepsTheSelection) {
    style_profiles = {named<StyleProfile>("ABD"), named<StyleProfile>("zeta"), named<StyleProfile>("abc")};
    current_style = 1;  // zeta
    support_profiles = {named<SupportProfile>("b")};
    current_support = 7;  // out of range: becomes 0
    material_profiles = {named<MaterialProfile>("PLA"), named<MaterialProfile>("abs")};
    current_material = 0;
    // Sorting ignores case, so "abc" < "ABD" < "zeta". The current index follows its profile: zeta
    // moves from 1 to 2, and PLA moves from 0 to 1 behind "abs". The support index 7 is out of
    // range for one support and is reset to 0.
    sort_profile_lists();
    ASSERT_EQ(style_profiles.size(), 3u);
    EXPECT_EQ(style_profiles[0].display_name, "abc");
    EXPECT_EQ(style_profiles[1].display_name, "ABD");
    EXPECT_EQ(style_profiles[2].display_name, "zeta");
    EXPECT_EQ(current_style, 2);
    EXPECT_EQ(current_support, 0);
    EXPECT_EQ(material_profiles[1].display_name, "PLA");
    EXPECT_EQ(current_material, 1);
}

TEST_F(ProfileMenus, RememberedProfilesBecomeCurrent) {
    PrinterProfile printer = named<PrinterProfile>("P");
    printer.MRU_style = "fine";  // found ignoring case
    printer.MRU_support = "gone";
    printer.MRU_material = "";
    printer_profiles = {printer};
    style_profiles = {named<StyleProfile>("Draft"), named<StyleProfile>("Fine")};
    support_profiles = {named<SupportProfile>("None"), named<SupportProfile>("Tree")};
    material_profiles = {named<MaterialProfile>("PLA"), named<MaterialProfile>("PETG")};
    current_support = 1;
    current_material = 1;
    // "fine" matches "Fine" ignoring case, so style 1 becomes current. "gone" matches nothing, so
    // support 1 stays current and its name, "Tree", replaces the remembered one. The empty
    // MRU_material takes the current material's name, "PETG".
    resolve_linked_profiles();
    EXPECT_EQ(current_style, 1);
    EXPECT_EQ(current_support, 1);                        // no such support: stays ...
    EXPECT_EQ(printer_profiles[0].MRU_support, "Tree");   // ... and is remembered
    EXPECT_EQ(printer_profiles[0].MRU_material, "PETG");  // nothing remembered: the current one is
}

TEST_F(ProfileMenus, MenuLabelsKeepItemsInPlace) {
    // Each row holds a raw name and its expected label. "/", "\" and a leading "_" get a
    // backslash, a "_" inside a name does not, and "&" is doubled.
    const struct {
        const char* name;
        const char* label;
    } rows[] = {
        {"plain", "plain"},   {"a/b", "a\\/b"},       {"back\\slash", "back\\\\slash"},
        {"_lead", "\\_lead"}, {"mid_dle", "mid_dle"}, {"R&D", "R&&D"},
        {"/root", "\\/root"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(menu_label_text(row.name), row.label) << row.name;
        // The label must read back to the same plain text as the expected label, so the escaping
        // loses no characters.
        EXPECT_EQ(menu_item_plain_text(menu_label_text(row.name)), menu_item_plain_text(row.label));
    }
    // A doubled "&" shows as a single "&".
    EXPECT_EQ(menu_item_plain_text("R&&D"), "R&D");
}

// The toolkit builds an item's path in a fixed buffer: however long a name a file brings, the label added
// is short enough, whole characters only, and a choice takes it as one item.
TEST_F(ProfileMenus, LongNamesAreCutBeforeTheMenu) {
    std::string name;
    // 20000 repeats of three bytes make 60000 bytes. Each "/" would also double when escaped, so
    // the label must be cut.
    for (int i = 0; i < 20000; ++i) name += "\xc3\xa9/";  // two-byte letters and separators
    const std::string label = menu_label_text(name);
    // Twice kMaxMenuLabelBytes leaves room for escapes that double a byte.
    EXPECT_LE(label.size(), 2 * kMaxMenuLabelBytes);
    EXPECT_NE(static_cast<unsigned char>(label.back()) & 0xC0, 0x80u);
    Fl_Choice choice(0, 0, 100, 20);
    choice.add(label.c_str(), 0, nullptr, nullptr, 0);
    // A 65536-byte name must also be cut, and it must add exactly one item.
    choice.add(menu_label_text(std::string(65536, 'x')).c_str(), 0, nullptr, nullptr, 0);
    EXPECT_EQ(choice.size(), 3);  // two items and the end mark
}

TEST_F(ProfileMenus, ItemTextsLineUp) {
    PrinterProfile printer = named<PrinterProfile>("Printer A", "D1");
    printer.num_extruders = 3;
    printer.ext_1_mat_name = printer.ext_2_mat_name = "A";
    printer.ext_3_mat_name = "B";
    printer_profiles = {printer, named<PrinterProfile>("P2", "D2")};
    MaterialProfile linked = named<MaterialProfile>("C", "D5");
    linked.linked_printers.insert("Printer A");
    material_profiles = {named<MaterialProfile>("A", "D3"), named<MaterialProfile>("B", "D4"), linked,
                         named<MaterialProfile>("@>> f.PLA", "D6")};
    StyleProfile fine = named<StyleProfile>("Fine", "D7");
    fine.linked_printers.insert("Printer A");
    style_profiles = {fine, named<StyleProfile>("@>> f.Draft", "D8")};
    support_profiles = {named<SupportProfile>("None", "D9")};

    const ProfileMenuTexts texts = profile_menu_texts();
    // Names pad to the widest name plus two: "Printer A" is 9 characters, so the column is 11 wide
    // and "P2" gets 9 spaces before its date.
    EXPECT_EQ(texts.printer_items, (std::vector<std::string>{"Printer A  D1", "P2         D2"}));
    EXPECT_EQ(texts.printer_quick, (std::vector<std::string>{"Printer A", "P2"}));
    // Tags pad to the widest tag plus two; imported names show their prefix and lose it from the column.
    EXPECT_EQ(texts.material_items, (std::vector<std::string>{
                                        "Ext1,2 - A          D3",
                                        "Ext3 -   B          D4",
                                        "@+       C          D5",
                                        "@>>      f.PLA  D6",
                                    }));
    // The extruder material choice lists bare names. Imported names keep their "@>> " prefix
    // there.
    EXPECT_EQ(texts.extruder_material_items, (std::vector<std::string>{"A", "B", "C", "@>> f.PLA"}));
    EXPECT_EQ(texts.linked_materials.items[3], "\xBB f.PLA");
    // Only "C" is linked to the current printer, "Printer A", so only its box is ticked.
    EXPECT_EQ(texts.linked_materials.ticked, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(texts.style_items, (std::vector<std::string>{"@+ Fine            D7", "@>> f.Draft     D8"}));
    EXPECT_EQ(texts.style_quick, (std::vector<std::string>{"@+ Fine", "@>> f.Draft"}));
    EXPECT_EQ(texts.linked_styles.items[1], "\xBB f.Draft");
    // Three spaces stand where the tag column goes, even though no support is linked.
    EXPECT_EQ(texts.support_items, (std::vector<std::string>{"   None     D9"}));
}
