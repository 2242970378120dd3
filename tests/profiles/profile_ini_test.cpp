/*
 * Checks how profiles are read from and written to INI text: the number parsers and how they judge
 * a value, how a line is sorted into header, setting or other, per-kind checks of each settings
 * table, and the reader on bad and very large input. Typed tests run the same checks over the
 * printer, material, style and support kinds, and their fixture empties the global profile lists
 * before and after each test. A profile is usually built, clamped, written with to_ini_text or
 * write_ini_dated, then read back with read_profiles_from_ini_text and compared. One test switches
 * the global C locale and sets it back before it ends.
 */
#include "profiles/profile_ini.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "profiles/hex_text.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/profile_lists.h"
#include "profiles/setting_refusals.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"
#include "tests/profiles/profile_test_text.h"

namespace {

// The keys of the "key=value" lines of an INI text, in order.
std::vector<std::string> written_keys(const std::string& text) {
    // A line counts only if it does not start with '[' and holds an '='. The key is the text
    // before the first '=', so "a=b=c" yields "a". Blanks are kept, so "key = value" yields "key
    // ".
    std::vector<std::string> keys;
    for (const std::string& line : crlf_lines(text)) {
        const std::size_t equals = line.find('=');
        if (!line.empty() && line[0] != '[' && equals != std::string::npos)
            keys.push_back(line.substr(0, equals));
    }
    return keys;
}

// ---- Numbers ----

struct IntCase {
    const char* text;
    int expected;
};

// The parser stops at the first character that cannot continue the number and does not skip
// leading blanks, so " 3" reads as 0 while "3abc" reads as 3. Values outside int saturate:
// "2147483648" becomes INT_MAX, and a huge negative becomes INT_MIN.
TEST(ProfileIniNumbers, IntegersReadLikeAStreamWithoutSkippingBlanks) {
    const IntCase cases[] = {
        {"3", 3},
        {"-42", -42},
        {"+7", 7},
        {"3abc", 3},
        {" 3", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"1.9", 1},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"2147483648", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"-99999999999999999999999", std::numeric_limits<int>::min()},
        {"99999999999999999999999", std::numeric_limits<int>::max()},
    };
    for (const IntCase& c : cases) EXPECT_EQ(parse_setting_int(c.text), c.expected) << '"' << c.text << '"';
}

// A leading minus wraps modulo 2^32, so "-1" becomes 4294967295. A value too large for 32 bits
// saturates to that same number. Text that does not start with a digit or sign reads as 0.
TEST(ProfileIniNumbers, UnsignedWrapsNegativesAndSaturates) {
    EXPECT_EQ(parse_setting_unsigned("4278190080"), 4278190080u);
    EXPECT_EQ(parse_setting_unsigned("-1"), 4294967295u);
    EXPECT_EQ(parse_setting_unsigned("99999999999"), 4294967295u);
    EXPECT_EQ(parse_setting_unsigned("x1"), 0u);
}

struct FloatCase {
    const char* text;
    float expected;
};

// An exponent mark with no digits after it makes the whole text read as 0, so "1e" gives 0 rather
// than 1, while "1.5.3" keeps 1.5. nan, inf and hex floats read as 0. Values below float's range
// read as 0, and values above it saturate to plus or minus FLT_MAX.
TEST(ProfileIniNumbers, FloatsReadTheLongestLeadingNumber) {
    const FloatCase cases[] = {
        {"0.25", 0.25f},
        {"-1.5", -1.5f},
        {"+2", 2.0f},
        {"1e-05", 1e-5f},
        {"1e+20", 1e20f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1.5.3", 1.5f},
        {"2.5mm", 2.5f},
        {"1e", 0.0f},
        {"1e+", 0.0f},
        {"e5", 0.0f},
        {".", 0.0f},
        {" 1", 0.0f},
        {"", 0.0f},
        {"nan", 0.0f},
        {"inf", 0.0f},
        {"0x1p3", 0.0f},
        {"1e-60", 0.0f},
        {"-0.0001e-90", 0.0f},
        {"1e50", std::numeric_limits<float>::max()},
        {"-1e400", -std::numeric_limits<float>::max()},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(parse_setting_float(c.text), c.expected) << '"' << c.text << '"';
}

// The locale name is copied into a std::string because later setlocale calls may overwrite the
// returned buffer. The German locale uses ',' as its decimal mark, so these checks show that
// reading and writing both keep '.'. If the locale is missing, setlocale leaves the current one
// unchanged and the test is skipped. EXPECT failures do not stop the test, so the restore at its
// end still runs.
TEST(ProfileIniNumbers, NumbersIgnoreTheGlobalLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(parse_setting_float("0.25"), 0.25f);
    EXPECT_EQ(parse_setting_float("0,25"), 0.0f);
    StyleProfile style;
    // The default style writes its 0.25 thickness with '.' and a CRLF line end, whatever the
    // locale.
    EXPECT_NE(style.to_ini_text().find("layer_thickness_mm=0.25\r\n"), std::string::npos);
    std::setlocale(LC_ALL, saved.c_str());
}

// ---- Line classification ----

struct LineCase {
    // The line text, then the kind, name and value that classify_ini_line should return for it.
    const char* line;
    IniLine::Kind kind;
    const char* name;
    const char* value;
};

// The whole text must be a number of the given type, with blanks allowed at both ends, as in " -3
// ". A flag takes signed integers. A real may be out of float range, as "1e99" is, but may not be
// nan or inf. Trailing characters, as in "3x", make it not a number.
TEST(ProfileIniNumbers, WholeNumberTexts) {
    const struct {
        const char* text;
        SettingType type;
        bool number;
    } rows[] = {
        {"12", SettingType::integer, true},   {" -3 ", SettingType::integer, true},
        {"+7", SettingType::flag, true},      {"1.5", SettingType::integer, false},
        {"abc", SettingType::integer, false}, {"", SettingType::integer, false},
        {"3x", SettingType::integer, false},  {"0.25", SettingType::real, true},
        {"-1e30", SettingType::real, true},   {".5", SettingType::real, true},
        {"1e99", SettingType::real, true},    {"nan", SettingType::real, false},
        {"inf", SettingType::real, false},    {"-infinity", SettingType::real, false},
        {"1e", SettingType::real, false},     {"1.5.3", SettingType::real, false},
        {"", SettingType::real, false},       {"4294967295", SettingType::unsigned_integer, true},
    };
    for (const auto& row : rows) EXPECT_EQ(is_number_text(row.text, row.type), row.number) << row.text;
}

// How a value text reads: what the user is told of a number that is not wholly one, and of one that is.
TEST(ProfileIniNumbers, HowAValueReads) {
    using R = NumberReading;
    const struct {
        const char* text;
        SettingType type;
        NumberReading reading;
    } rows[] = {
        {"195", SettingType::integer, R::whole},
        {"-7 ", SettingType::integer, R::whole},  // a blank after the number is fine
        {"+7", SettingType::flag, R::whole},
        {"2147483647", SettingType::integer, R::whole},
        {"-2147483648", SettingType::integer, R::whole},
        {"2147483648", SettingType::integer, R::too_large},
        {"-2147483649", SettingType::integer, R::too_large},
        {"99999999999999999999", SettingType::integer, R::too_large},
        {"4294967295", SettingType::unsigned_integer, R::whole},
        {"4294967296", SettingType::unsigned_integer, R::too_large},
        {"1e-30", SettingType::integer, R::not_whole},
        {"200.5", SettingType::integer, R::not_whole},
        {"2E2", SettingType::integer, R::not_whole},
        {"3x", SettingType::integer, R::partly},
        {"0x10", SettingType::integer, R::partly},
        {"abc", SettingType::integer, R::not_a_number},
        {"", SettingType::integer, R::not_a_number},
        {"-", SettingType::integer, R::not_a_number},
        {" 205", SettingType::integer, R::starts_with_blank},
        {"\t60", SettingType::integer, R::starts_with_blank},
        {" abc", SettingType::integer, R::not_a_number},
        {"0.25", SettingType::real, R::whole},
        {"-1e308", SettingType::real, R::too_large},
        {"1e39", SettingType::real, R::too_large},
        {"1e-30", SettingType::real, R::whole},
        {"1e-50", SettingType::real, R::too_small},
        {"-1e-999999", SettingType::real, R::too_small},
        {"1.5.3", SettingType::real, R::partly},
        {"0x1p4", SettingType::real, R::partly},
        {"7mm", SettingType::real, R::partly},
        {"nan", SettingType::real, R::not_a_number},
        {"-inf", SettingType::real, R::not_a_number},
        {"1e", SettingType::real, R::not_a_number},
        {".", SettingType::real, R::not_a_number},
        {" 0.5", SettingType::real, R::starts_with_blank},
    };
    // too_large marks values outside the type's range. not_whole marks a fraction or exponent
    // given to an integer type. partly marks a number followed by other characters.
    // starts_with_blank marks a blank before a number, but " abc" is not_a_number because no
    // number follows. For reals, "1e-30" is within float range, while "1e-50" is below it and
    // reads too_small.
    for (const auto& row : rows)
        EXPECT_EQ(number_reading(row.text, row.type), row.reading) << '"' << row.text << '"';
}

// Values no printer can take are named with their key and the range; values within it are not.
TEST(ProfileIniLimits, SettingsNoPrinterTakes) {
    // The default of every kind lies within the printer limits, so nothing is reported.
    EXPECT_TRUE(settings_no_printer_takes(PrinterProfile()).empty());
    EXPECT_TRUE(settings_no_printer_takes(MaterialProfile()).empty());
    EXPECT_TRUE(settings_no_printer_takes(StyleProfile()).empty());
    EXPECT_TRUE(settings_no_printer_takes(SupportProfile()).empty());

    MaterialProfile material;
    material.temperature_C = 2147483647;
    material.Z_lift_mm = 1e30f;
    material.min_layer_time_s = -1e33f;
    material.flowrate_tweak = std::nanf("");
    // Each report is "key = value (a printer takes min to max)", with the value in exponent form
    // where it is large, as in "1e+30". nan is reported as well.
    EXPECT_EQ(settings_no_printer_takes(material),
              (std::vector<std::string>{"temperature_C = 2147483647 (a printer takes 0 to 600)",
                                        "Z_lift_mm = 1e+30 (a printer takes 0 to 1000)",
                                        "min_layer_time_s = -1e+33 (a printer takes -3600 to 3600)",
                                        "flowrate_tweak = nan (a printer takes 0 to 100)"}));
    PrinterProfile printer;
    printer.bed_offset_y_mm = -20000;
    printer.travel_speed_mm_per_s = 6e31f;
    // Two printer fields out of range give two reports.
    EXPECT_EQ(settings_no_printer_takes(printer).size(), 2u);
}

// Reading with notes names each value that is not wholly a number, its line, and what is kept.
TEST(ProfileIniNotes, UnreadableNumbersAreNoted) {
    IniReadNotes notes;
    const std::vector<StyleProfile> styles = read_profiles_from_ini_text<StyleProfile>(
        "[A]\r\nlayer_thickness_mm=abc\r\nextrusion_width_mm=\r\nnum_loops=2\r\nstyle_name=B\r\n"
        "stacked_layers=1.5\r\n",
        &notes);
    ASSERT_EQ(styles.size(), 1u);
    ASSERT_EQ(notes.values.size(), 3u);
    EXPECT_EQ(notes.values[0].line, 2);
    EXPECT_EQ(notes.values[0].key, "layer_thickness_mm");
    EXPECT_EQ(notes.values[0].value, "abc");
    EXPECT_EQ(notes.values[0].reading, NumberReading::not_a_number);
    EXPECT_EQ(notes.values[0].used, "0");
    EXPECT_EQ(notes.values[1].key, "extrusion_width_mm");
    // used is the value the profile keeps: the empty width reads 0 but is kept at its lower bound
    // 0.005.
    EXPECT_EQ(notes.values[1].used, "0.005");
    EXPECT_EQ(notes.values[2].line, 6);
    EXPECT_EQ(notes.values[2].reading, NumberReading::not_whole);
    // stacked_layers is read as an integer, so 1.5 is noted as not_whole and kept as 1.
    EXPECT_EQ(notes.values[2].used, "1");
}

// Leading blanks and a UTF-8 byte-order mark are skipped before the '['. The name is trimmed and
// runs to the last ']' on the line, or to the end of the line if there is none. A line that does
// not start with '[' is a setting even if brackets appear later. Key and value are split at the
// first '=' and are not trimmed.
TEST(ProfileIniLines, OnlyALineStartingWithABracketIsAHeader) {
    using K = IniLine::Kind;
    const LineCase cases[] = {
        {"[Fine]", K::header, "Fine", ""},
        {"[ Fine ]", K::header, "Fine", ""},
        {"\xEF\xBB\xBF[Fine]", K::header, "Fine", ""},  // a byte-order mark before the first "["
        {"  \t[Fine] trailing", K::header, "Fine", ""},
        {"[open", K::header, "open", ""},
        {"[ ]", K::header, "", ""},
        {"[]", K::other, "", ""},
        {"[a=b]", K::header, "a=b", ""},
        // The name runs to the last "]" of the line.
        {"[x]y]", K::header, "x]y", ""},
        {"[[x]]", K::header, "[x]", ""},
        {"[x]] ", K::header, "x]", ""},
        {"[ a] [b ]", K::header, "a] [b", ""},
        {"bed_STL_filename=C:\\[models]\\bed.stl", K::setting, "bed_STL_filename", "C:\\[models]\\bed.stl"},
        {"fan_on=M106 [S255]", K::setting, "fan_on", "M106 [S255]"},
        {"key = value", K::setting, "key ", " value"},
        {"=value", K::setting, "", "value"},
        {"key=", K::setting, "key", ""},
        {"a=b=c", K::setting, "a", "b=c"},
        {"no equals sign", K::other, "", ""},
        {"", K::other, "", ""},
    };
    for (const LineCase& c : cases) {
        const IniLine line = classify_ini_line(c.line);
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.name, c.name) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
}

// ---- Per-kind properties ----

template <class Profile>
class ProfileKind : public ::testing::Test {
  protected:
    // The profile lists are global, so they are cleared on both sides of each test to keep tests
    // from seeing each other's profiles.
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override { clear_profile_lists(); }
};

using ProfileKinds = ::testing::Types<PrinterProfile, MaterialProfile, StyleProfile, SupportProfile>;
// Test names of the kinds.
struct ProfileKindNames {
    // Gives each typed test a readable suite name. "unnamed" is reached only by a type not listed
    // here.
    template <class Profile>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<Profile, PrinterProfile>) return "Printer";
        if constexpr (std::is_same_v<Profile, MaterialProfile>) return "Material";
        if constexpr (std::is_same_v<Profile, StyleProfile>) return "Style";
        if constexpr (std::is_same_v<Profile, SupportProfile>) return "Support";
        return "unnamed";
    }
};
TYPED_TEST_SUITE(ProfileKind, ProfileKinds, ProfileKindNames);

// The member type each setting type must use.
template <class Profile>
bool row_member_matches_type(const SettingRow<Profile>& row) {
    // All three text types store their value in a std::string member. Any other member type means
    // the row is declared wrong.
    switch (row.type) {
        case SettingType::integer:
            return std::holds_alternative<int Profile::*>(row.member);
        case SettingType::unsigned_integer:
            return std::holds_alternative<std::uint32_t Profile::*>(row.member);
        case SettingType::flag:
            return std::holds_alternative<bool Profile::*>(row.member);
        case SettingType::real:
            return std::holds_alternative<float Profile::*>(row.member);
        case SettingType::text:
        case SettingType::hex_text:
        case SettingType::plain_text_as_hex:
            return std::holds_alternative<std::string Profile::*>(row.member);
    }
    // Reached only if the type holds a value outside the listed cases.
    return false;
}

// Keys are compared exactly here, so two keys that differ only in case would both pass. Two rows
// pointing at one field are found by comparing each field's byte offset within one probe object.
// Bounds must satisfy min <= max.
TYPED_TEST(ProfileKind, RowsAreUniqueTypedAndDistinctMembers) {
    std::set<std::string> keys;
    std::set<std::size_t> member_offsets;
    TypeParam probe;
    for (const SettingRow<TypeParam>& row : TypeParam::settings_table()) {
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
        EXPECT_TRUE(row_member_matches_type(row)) << row.key;
        // std::visit takes whichever member pointer the variant holds and returns the address of
        // that field in probe. Subtracting probe's own address turns this into an offset, which is
        // unique for each field.
        const void* address =
            std::visit([&](auto TypeParam::*m) -> const void* { return &(probe.*m); }, row.member);
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(address) -
                                                     reinterpret_cast<const char*>(&probe));
        EXPECT_TRUE(member_offsets.insert(offset).second) << "two keys share a member: " << row.key;
        EXPECT_LE(row.bounds.min_value, row.bounds.max_value) << row.key;
    }
}

// A value unlike the default for every setting, within its bounds; texts with brackets and line breaks.
template <class Profile>
Profile record_with_every_field_changed() {
    // The name has blanks at both ends and an unclosed '[', so writing must trim it and the header
    // must still parse. The requires-expression sets linked_printers only on kinds that have that
    // member.
    Profile profile;
    profile.display_name = "  Changed [kind name ";
    if constexpr (requires { profile.linked_printers; })
        profile.linked_printers = {"B printer", "A [x] printer"};
    const auto in_bounds = [](double v, const SettingBounds& b) {
        return v >= b.min_value && v <= b.max_value;
    };
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        const double d = row.default_number;
        switch (row.type) {
            case SettingType::integer: {
                // Tries default+2, default-2, default+1 and default-1 in that order and keeps the
                // first within bounds; if none fits, default-1 is used. For example, a default of
                // 0 with bounds 0 to 4 gives 2.
                int value = static_cast<int>(d) - 1;
                for (double candidate : {d + 2, d - 2, d + 1, d - 1}) {
                    if (in_bounds(candidate, row.bounds)) {
                        value = static_cast<int>(candidate);
                        break;
                    }
                }
                profile.*std::get<int Profile::*>(row.member) = value;
                break;
            }
            case SettingType::unsigned_integer:
                profile.*std::get<std::uint32_t Profile::*>(row.member) = 0xFF804000u;
                break;
            case SettingType::flag:
                // Flips the flag: true when the default is 0, false otherwise.
                profile.*std::get<bool Profile::*>(row.member) = d == 0;
                break;
            case SettingType::real: {
                // Uses default+1.25 if it is in bounds, otherwise default-1.25, otherwise the
                // midpoint of the lower bound and the default. For example, a default of 0.25 with
                // bounds 0 to 10 gives 1.5.
                double value = (row.bounds.min_value + d) / 2;
                if (in_bounds(d + 1.25, row.bounds))
                    value = d + 1.25;
                else if (in_bounds(d - 1.25, row.bounds))
                    value = d - 1.25;
                profile.*std::get<float Profile::*>(row.member) = static_cast<float>(value);
                break;
            }
            case SettingType::text:
                // A backslash, brackets, '=' and a blank test that the value survives a write and
                // a read unchanged.
                profile.*std::get<std::string Profile::*>(row.member) =
                    std::string("C:\\[dir]\\") + row.key + " =x";
                break;
            case SettingType::hex_text:
                // The encoded text holds line breaks, a bracket and '=', which a plain line could
                // not carry.
                profile.*std::get<std::string Profile::*>(row.member) =
                    hex_encode_text(std::string("; [") + row.key + "]\nG1 X=5\n");
                break;
            case SettingType::plain_text_as_hex:
                // Stored raw with a line break and a bracketed word; this type must encode it on
                // write and decode it on read.
                profile.*std::get<std::string Profile::*>(row.member) =
                    std::string(row.key) + "\n[second] line";
                break;
        }
    }
    return profile;
}

// Clamping first means the written values are those a read gives back. The loop then checks that
// each field still differs from its default after clamping. Writing the text twice gives two
// sections, both of which must read back equal.
TYPED_TEST(ProfileKind, RoundTripThroughDatedIniTextKeepsEveryField) {
    TypeParam original = record_with_every_field_changed<TypeParam>();
    original.clamp_profile();
    const TypeParam defaults;
    for (const SettingRow<TypeParam>& row : TypeParam::settings_table()) {
        EXPECT_NE(setting_value_text(original, row), setting_value_text(defaults, row)) << row.key;
    }

    const std::string text =
        captured_output([&](std::FILE* file) { EXPECT_TRUE(original.write_ini_dated(file)); });
    EXPECT_FALSE(original.profile_date.empty());
    const std::vector<TypeParam> read = read_profiles_from_ini_text<TypeParam>(text + text);
    ASSERT_EQ(read.size(), 2u);
    TypeParam expected = original;
    // The header name is the trimmed display name.
    expected.section_name = "Changed [kind name";
    TypeParam got = read[0];
    // display_name is not compared, so the original is copied over the one read back.
    got.display_name = original.display_name;
    EXPECT_TRUE(got == expected) << text;
    EXPECT_TRUE(read[1] == read[0]);
    EXPECT_EQ(got.to_ini_text(), expected.to_ini_text());
}

// The text starts with a CRLF and then a header built from the trimmed name. display_name itself
// is left untouched. Every line feed must follow a carriage return. No profile_date is written,
// and there is one key line for each settings-table row.
TYPED_TEST(ProfileKind, SectionTextHasCrLfLinesAndAHeaderFromTheTrimmedName) {
    TypeParam profile;
    profile.display_name = " \tName  ";
    const std::string text = profile.to_ini_text();
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("\r\n[Name]\r\n", 0), 0u);
    EXPECT_EQ(profile.display_name, " \tName  ");
    std::size_t bare_line_feeds = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare_line_feeds;
    }
    EXPECT_EQ(bare_line_feeds, 0u);
    EXPECT_EQ(text.find("profile_date"), std::string::npos);
    EXPECT_EQ(written_keys(text).size(), TypeParam::settings_table().size());
}

// Takes row 1, so the table needs at least two rows. A match ignores case but returns the
// program's own key text. A trailing blank makes the key unknown. profile_date is accepted though
// it is not written by to_ini_text. The name key is refused by set_by_key but taken by
// set_by_key_or_name, which stores the value untrimmed.
TYPED_TEST(ProfileKind, KeysMatchIgnoringCaseAndReturnTheProgramsKeyText) {
    TypeParam profile;
    const SettingRow<TypeParam>& row = TypeParam::settings_table()[1];
    std::string shouted = row.key;
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_STREQ(profile.set_by_key(shouted, "1"), row.key);
    EXPECT_EQ(profile.set_by_key("no_such_key", "1"), nullptr);
    EXPECT_EQ(profile.set_by_key(std::string(row.key) + " ", "1"), nullptr);
    EXPECT_STREQ(profile.set_by_key("PROFILE_DATE", "2024-01-02 03:04:05"), "profile_date");
    EXPECT_EQ(profile.profile_date, "2024-01-02 03:04:05");
    EXPECT_EQ(profile.set_by_key(TypeParam::kNameKey, "x"), nullptr);
    EXPECT_STREQ(profile.set_by_key_or_name(TypeParam::kNameKey, " Named "), TypeParam::kNameKey);
    EXPECT_EQ(profile.display_name, " Named ");
}

// A null file fails and leaves the date unset.
TYPED_TEST(ProfileKind, WriteIniDatedRefusesANullFile) {
    TypeParam profile;
    EXPECT_FALSE(profile.write_ini_dated(nullptr));
    EXPECT_TRUE(profile.profile_date.empty());
}

// ---- Reading INI text ----

TEST(ProfileIniReader, AValueWithABracketStaysInItsProfile) {
    // Only a line starting with '[' is a header, so brackets inside values do not open new
    // sections.
    clear_profile_lists();
    const std::string text =
        "[Printer A]\r\nbed_STL_filename=C:\\beds[2]\\plate.stl\r\nfan_on=M106 [S255]\r\nnum_extruders=2\r\n";
    const std::vector<PrinterProfile> printers = read_profiles_from_ini_text<PrinterProfile>(text);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].section_name, "Printer A");
    EXPECT_EQ(printers[0].bed_STL_filename, "C:\\beds[2]\\plate.stl");
    EXPECT_EQ(printers[0].fan_on, "M106 [S255]");
    EXPECT_EQ(printers[0].num_extruders, 2);
}

// Settings before any header form a profile with an empty section name. [Empty] has no known key
// and is dropped. The two [Fine] sections stay separate profiles, and fields not set keep their
// defaults, such as the 0.25 thickness in the last one.
TEST(ProfileIniReader, SectionsWithoutRecognisedKeysAreDroppedAndLeadingSettingsKept) {
    const std::string text =
        "layer_thickness_mm=0.3\n[Empty]\nunknown=1\n[Fine]\nlayer_thickness_mm=0.2\n[Fine]\nnum_loops=2\n";
    const std::vector<StyleProfile> styles = read_profiles_from_ini_text<StyleProfile>(text);
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0].section_name, "");
    EXPECT_EQ(styles[0].layer_thickness_mm, 0.3f);
    EXPECT_EQ(styles[1].section_name, "Fine");
    EXPECT_EQ(styles[1].layer_thickness_mm, 0.2f);
    EXPECT_EQ(styles[2].num_loops, 2.0f);
    EXPECT_EQ(styles[2].layer_thickness_mm, 0.25f);
}

// One bad line of a style section, and what the style holds after reading and clamping.
struct BadLineCase {
    const char* line;
    // Points at the style field to check after reading and clamping.
    float StyleProfile::*field;
    float expected;
};

// A blank before '=' makes the key unknown, so the line is ignored. A blank or junk after '='
// reads as 0 and then clamps. For example, seam_gap_scaler=99 clamps to 4, and
// extrusion_width_mm=-5 clamps to 0.005.
TEST(ProfileIniReader, BadLinesAreIgnoredOrReadAsZeroAndClamped) {
    const BadLineCase cases[] = {
        {"@@@ garbage \x01\x02\x7f", &StyleProfile::layer_thickness_mm, 0.25f},
        {"layer_thickness_mm 0.3", &StyleProfile::layer_thickness_mm, 0.25f},   // no "="
        {"layer_thickness_mm =0.3", &StyleProfile::layer_thickness_mm, 0.25f},  // blank before "="
        {"layer_thickness_mm= 0.3", &StyleProfile::layer_thickness_mm, 0.0f},   // blank before the number
        {"layer_thickness_mm=abc", &StyleProfile::layer_thickness_mm, 0.0f},
        {"layer_thickness_mm=", &StyleProfile::layer_thickness_mm, 0.0f},
        {"===", &StyleProfile::layer_thickness_mm, 0.25f},
        {"seam_gap_scaler=99", &StyleProfile::seam_gap_scaler, 4.0f},
        {"extrusion_width_mm=-5", &StyleProfile::extrusion_width_mm, 0.005f},
        {"quality_percentage=1e50", &StyleProfile::quality_percentage, 100.0f},
        {"quality_percentage=-1e50", &StyleProfile::quality_percentage, 0.0f},
        {"num_loops=1e38", &StyleProfile::num_loops, 1e38f},
        {"seam_angle_degrees=nan", &StyleProfile::seam_angle_degrees, 0.0f},
    };
    for (const BadLineCase& c : cases) {
        // travel_mode=1 gives the section a known key, so it is kept even when the bad line is
        // ignored.
        const std::string text = std::string("[S]\r\ntravel_mode=1\r\n") + c.line + "\r\n";
        std::vector<StyleProfile> styles = read_profiles_from_ini_text<StyleProfile>(text);
        ASSERT_EQ(styles.size(), 1u) << c.line;
        styles[0].clamp_profile();
        EXPECT_FLOAT_EQ(styles[0].*c.field, c.expected) << c.line;
    }
}

// num_extruders first saturates to INT_MAX and then clamps to 4, and negative values clamp to 0.
// round_bed=7 reads as true. bed_size_x_mm=5 rises to its lower bound of 10.
TEST(ProfileIniReader, IntegerOverflowAndOutOfRangeValuesAreClamped) {
    clear_profile_lists();
    std::vector<PrinterProfile> printers = read_profiles_from_ini_text<PrinterProfile>(
        "[P]\nnum_extruders=99999999999999\nmodel_ext=-7\nfirmware_type=-3\nmax_nodes_per_s=1e39\n"
        "ext_axis_2=9\nround_bed=7\nbed_size_x_mm=5\n");
    ASSERT_EQ(printers.size(), 1u);
    PrinterProfile& p = printers[0];
    p.clamp_profile();
    EXPECT_EQ(p.num_extruders, 4);
    EXPECT_EQ(p.model_ext, 0);
    EXPECT_EQ(p.firmware_type, 0);
    // 1e39 saturates to FLT_MAX. A float that large is already a whole number, so trunc leaves it
    // unchanged.
    EXPECT_EQ(p.max_nodes_per_s, std::trunc(std::numeric_limits<float>::max()));
    EXPECT_EQ(p.ext_axis_2, 4);
    EXPECT_TRUE(p.round_bed);
    EXPECT_EQ(p.bed_size_x_mm, 10.0f);
}

// The fixed seed makes the same noise every run. After clamping, every style read must still meet
// the lower bounds, and at least one style must come out of the noise.
TEST(ProfileIniReader, TenMegabytesOfNoiseNeverCrash) {
    std::mt19937 random(1234);
    const std::string pieces[] = {"[",
                                  "]",
                                  "=",
                                  "\r",
                                  "\n",
                                  " ",
                                  "layer_thickness_mm",
                                  "linked_printers",
                                  "num_loops",
                                  "1e99",
                                  "-",
                                  "abc",
                                  "\t",
                                  "[x]",
                                  "0.5",
                                  "\x80\xff"};
    std::string noise;
    noise.reserve(10u << 20);
    while (noise.size() < (10u << 20)) noise += pieces[random() % std::size(pieces)];
    std::vector<StyleProfile> styles = read_profiles_from_ini_text<StyleProfile>(noise);
    for (StyleProfile& style : styles) {
        style.clamp_profile();
        EXPECT_GE(style.extrusion_width_mm, 0.005f);
        EXPECT_GE(style.num_loops, 0.0f);
    }
    EXPECT_FALSE(styles.empty());

    // One 10 MB line with no line end at all.
    const std::string one_line = "linked_printers=" + std::string(10u << 20, '[');
    const std::vector<StyleProfile> linked = read_profiles_from_ini_text<StyleProfile>(one_line);
    ASSERT_EQ(linked.size(), 1u);
    // The set holds one name, whose length must equal all 10 MiB of brackets.
    EXPECT_EQ(linked[0].linked_printers.begin()->size(), 10u << 20);
}

}  // namespace
