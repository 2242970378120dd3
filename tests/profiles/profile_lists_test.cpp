/*
 * Checks the global profile lists: case-insensitive comparison across scripts, the find functions,
 * add_or_replace_profile, printer insertion that fills material names from legacy indices, and the
 * rename functions that update references between profiles. The fixture clears every list before
 * and after each test because the lists are shared global state. Lists are filled either by direct
 * assignment or through add_or_replace_profile, which also clamps the profile it stores.
 */
#include "profiles/profile_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "profiles/text_helpers.h"

namespace {

// Every test starts and ends with empty lists.
class ProfileListsTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override { clear_profile_lists(); }
};

StyleProfile style_named(const std::string& name) {
    StyleProfile style;
    style.display_name = name;
    return style;
}

MaterialProfile material_named(const std::string& name) {
    MaterialProfile material;
    material.display_name = name;
    return material;
}

// Case folding covers accented Latin, Cyrillic and Greek letters. Bytes that are not valid UTF-8
// compare as they are, and a cut-off sequence sorts after a whole character. equal_ignoring_case
// must agree with a zero result.
TEST(CompareTextIgnoringCase, FoldsLettersOfCommonScripts) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"PLA", "pla", 0},
        {"Fine", "FINE", 0},
        {"\xc3\x89tude", "\xc3\xa9TUDE", 0},                          // É / é
        {"\xd0\x9f\xd0\x9b\xd0\x90", "\xd0\xbf\xd0\xbb\xd0\xb0", 0},  // ПЛА / пла
        {"\xce\xa3", "\xcf\x83", 0},                                  // Σ / σ
        {"\xc5\x81", "\xc5\x82", 0},                                  // Ł / ł
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"b", "A", 1},
        {"\xff", "\xff", 0},      // invalid bytes compare as they are
        {"\xc3", "\xc3\xa9", 1},  // an invalid byte sorts after every character
        {"", "", 0},
    };
    for (const auto& c : cases) {
        const int result = compare_text_ignoring_case(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign is defined here.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(equal_ignoring_case(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    }
}

// The index of the last case-insensitive match is returned, so with "fine" and "Fine" both names
// give 1. With no match, the given default comes back: 7 for the empty list. Blanks at the ends of
// the name are ignored, but a blank inside it is not. Default-built printers and supports carry
// names that "SAMPLE PRINTER" and "sample support" match.
TEST_F(ProfileListsTest, FindAnswersTheLastMatch) {
    EXPECT_EQ(find_style_profile("Fine", 7), 7);  // empty list: the default
    style_profiles = {style_named("fine"), style_named("Fine")};
    EXPECT_EQ(find_style_profile("Fine", -1), 1);
    EXPECT_EQ(find_style_profile("FINE", -1), 1);
    EXPECT_EQ(find_style_profile("Coarse", -1), -1);

    material_profiles = {material_named("PLA"), material_named("pla")};
    EXPECT_EQ(find_material_profile("Pla", 0), 1);
    EXPECT_EQ(find_material_profile(" Pla\t", -1), 1);  // blanks at the ends make no other name
    EXPECT_EQ(find_material_profile("P la", -1), -1);
    EXPECT_EQ(find_style_profile("fine ", -1), 1);
    printer_profiles.resize(1);
    EXPECT_EQ(find_printer_profile("SAMPLE PRINTER", -1), 0);
    support_profiles.resize(2);
    EXPECT_EQ(find_support_profile("sample support", -1), 1);
}

// The first case-insensitive match, index 0, is replaced and its index returned; a new name is
// appended, here at index 2. The profile is clamped both in the list and in the caller's object,
// so 150 becomes 100. Adding the same default support twice keeps one entry.
TEST_F(ProfileListsTest, InsertionReplacesTheFirstMatch) {
    style_profiles = {style_named("fine"), style_named("Fine")};
    StyleProfile upper = style_named("FINE");
    upper.num_loops = 5;
    EXPECT_EQ(upper.add_or_replace_profile(), 0);
    ASSERT_EQ(style_profiles.size(), 2u);
    EXPECT_EQ(style_profiles[0].display_name, "FINE");
    EXPECT_EQ(style_profiles[0].num_loops, 5);
    EXPECT_EQ(style_profiles[1].display_name, "Fine");

    StyleProfile other = style_named("Coarse");
    EXPECT_EQ(other.add_or_replace_profile(), 2);

    MaterialProfile material = material_named("PLA");
    material.fan_loops_percent = 150;
    EXPECT_EQ(material.add_or_replace_profile(), 0);
    EXPECT_EQ(material_profiles[0].fan_loops_percent, 100);  // stored clamped
    EXPECT_EQ(material.fan_loops_percent, 100);              // and clamped in place

    SupportProfile support;
    EXPECT_EQ(support.add_or_replace_profile(), 0);
    EXPECT_EQ(support.add_or_replace_profile(), 0);
    EXPECT_EQ(support_profiles.size(), 1u);
}

// An ext_material_N index picks an entry of the file-order map, and that entry is the list index.
// For example, ext_material_2=1 gives file_order[1]=7, so the name is "M7". The index is read only
// when the name is empty.
TEST_F(ProfileListsTest, PrinterInsertionFillsMaterialsFromLegacyIndices) {
    for (int i = 0; i < 8; ++i) material_profiles.push_back(material_named("M" + std::to_string(i)));
    const std::vector<int> file_order = {4, 7};

    PrinterProfile printer;
    printer.display_name = "P";
    printer.num_extruders = 2;
    printer.ext_1_mat_name = "M0";
    printer.ext_2_mat_name.clear();
    printer.ext_material_2 = 1;
    printer.ext_material_1 = 0;  // ignored: the name is not empty
    printer.add_or_replace_profile(file_order);
    EXPECT_EQ(printer_profiles[0].ext_1_mat_name, "M0");
    EXPECT_EQ(printer_profiles[0].ext_2_mat_name, "M7");

    // An index beyond the map leaves the name empty, and the clamp then names the first material.
    PrinterProfile beyond;
    beyond.display_name = "Q";
    beyond.ext_2_mat_name.clear();
    beyond.ext_material_2 = 2;
    beyond.add_or_replace_profile(file_order);
    EXPECT_EQ(printer_profiles[1].ext_2_mat_name, "M0");

    // A map entry that is not a list index is ignored rather than read out of bounds.
    PrinterProfile broken;
    broken.display_name = "R";
    broken.ext_3_mat_name.clear();
    broken.ext_material_3 = 0;
    broken.add_or_replace_profile({99});
    EXPECT_EQ(printer_profiles[2].ext_3_mat_name, "M0");
}

// Names are matched exactly, so "abs" is left alone. The count is of fields changed over all
// printers: MRU_material and ext_1_mat_name in each of the two printers make 4.
TEST_F(ProfileListsTest, RenameReferencesCompareExactly) {
    PrinterProfile printer;
    printer.MRU_material = "ABS";
    printer.ext_1_mat_name = "ABS";
    printer.ext_2_mat_name = "abs";
    printer.MRU_style = "Fine";
    printer.MRU_support = "None";
    printer_profiles = {printer, printer};
    EXPECT_EQ(rename_material_refs("ABS", "ABS+"), 4);
    EXPECT_EQ(printer_profiles[0].MRU_material, "ABS+");
    EXPECT_EQ(printer_profiles[0].ext_1_mat_name, "ABS+");
    EXPECT_EQ(printer_profiles[0].ext_2_mat_name, "abs");
    EXPECT_EQ(rename_style_refs("fine", "Coarse"), 0);
    EXPECT_EQ(rename_style_refs("Fine", "Coarse"), 2);
    EXPECT_EQ(printer_profiles[1].MRU_style, "Coarse");
    EXPECT_EQ(rename_support_refs("None", "Tree"), 2);
    EXPECT_EQ(printer_profiles[1].MRU_support, "Tree");
}

// Matching is exact, so the material's "alpha" stays. The three renamed links are those of the two
// styles and the support. The support already held "Beta", so its set ends with that one name.
TEST_F(ProfileListsTest, RenamePrinterLinks) {
    StyleProfile linked = style_named("S");
    linked.linked_printers = {"Alpha"};
    style_profiles = {linked, linked};
    SupportProfile both;
    both.linked_printers = {"Alpha", "Beta"};
    support_profiles = {both};
    MaterialProfile unlinked;
    unlinked.linked_printers = {"alpha"};
    material_profiles = {unlinked};

    EXPECT_EQ(rename_printer_links("Alpha", "Beta"), 3);
    EXPECT_EQ(style_profiles[0].linked_printers, (std::set<std::string>{"Beta"}));
    EXPECT_EQ(support_profiles[0].linked_printers, (std::set<std::string>{"Beta"}));
    EXPECT_EQ(material_profiles[0].linked_printers, (std::set<std::string>{"alpha"}));
}

}  // namespace
