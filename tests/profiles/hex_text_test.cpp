/*
 * Checks the hex and comment-text helpers: digit conversion, hex encoding and decoding of text,
 * one-line setting comments for each value kind, long setting comments split into continuation
 * lines, the decoded-text view, and behaviour with a null file or a comma-decimal locale. Each
 * writer runs inside captured_output, which passes the lambda a FILE*. The string it returns is
 * then compared byte for byte with the expected text, CRLF endings included.
 */
#include "profiles/hex_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "profile_test_text.h"
#include "profiles/text_helpers.h"

namespace {

// hex_digit_value accepts either letter case. It maps any character that is not a hex digit, such
// as 'g' or a blank, to 0 and reports no error.
TEST(HexText, DigitValuesAndCharacters) {
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    EXPECT_EQ(hex_digit_value('g'), 0);
    EXPECT_EQ(hex_digit_value(' '), 0);
    // hex_digit_char writes uppercase letters, so 10 gives 'A' and not 'a'.
    EXPECT_EQ(hex_digit_char(0), '0');
    EXPECT_EQ(hex_digit_char(10), 'A');
    EXPECT_EQ(hex_digit_char(0x1F), 'F');  // low 4 bits only
}

// Each pair must hold in both directions. Empty text encodes as the word NULL, and output digits
// are uppercase: 'M' (0x4D) followed by '\n' (0x0A) gives "4D0A".
TEST(HexText, EncodeAndDecode) {
    const struct {
        std::string text;
        std::string hex;
    } round_trips[] = {
        {"", "NULL"},
        {"M\n", "4D0A"},
        {"\xE9", "E9"},
        {std::string("\0\xff", 2), "00FF"},
        {"G28\r\nG1 Z5", "4732380D0A4731205A35"},
    };
    for (const auto& c : round_trips) {
        EXPECT_EQ(hex_encode_text(c.text), c.hex);
        EXPECT_EQ(hex_decode_text(c.hex), c.text);
    }
    // Decode-only cases. Lowercase digits are accepted. A trailing unpaired digit is dropped, so
    // "4D0" gives "M". A blank between pairs is passed over, and input with no hex digits, like
    // "xyz", yields empty text.
    const struct {
        std::string hex;
        std::string text;
    } decodes[] = {
        {"NULL", ""}, {"4d0a", "M\n"}, {"4D0", "M"}, {"4D 0A", "M\n"}, {"", ""}, {"xyz", ""},
    };
    for (const auto& c : decodes) EXPECT_EQ(hex_decode_text(c.hex), c.text) << c.hex;

    // All 256 byte values, NUL and bytes above 0x7F included, must survive an encode followed by a
    // decode.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    EXPECT_EQ(hex_decode_text(hex_encode_text(every_byte)), every_byte);
}

// Every line has the form "; key = value" ended by CRLF. Floats print in short form and switch to
// exponent notation when very large or very small. Bools print as 1 or 0, 32-bit integers print in
// full with their sign, and an empty string leaves nothing after "= ".
TEST(HexText, SettingCommentOfEachKind) {
    const struct {
        std::string written;
        std::string expected;
    } cases[] = {
        {captured_output([](std::FILE* f) { write_setting_comment(f, "layer_thickness_mm", 0.25f); }),
         "; layer_thickness_mm = 0.25\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "support_Z_max_mm", 1e20f); }),
         "; support_Z_max_mm = 1e+20\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "tiny", 0.00001f); }),
         "; tiny = 1e-05\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "round_bed", true); }),
         "; round_bed = 1\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "round_bed", false); }),
         "; round_bed = 0\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "model_ext", std::int32_t{-3}); }),
         "; model_ext = -3\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "color", std::uint32_t{4278190080u}); }),
         "; color = 4278190080\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "extension", "gcode"); }),
         "; extension = gcode\r\n"},
        {captured_output([](std::FILE* f) { write_setting_comment(f, "post_process", std::string()); }),
         "; post_process = \r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

// The first line carries up to 60 bytes of the text after "; ". Each continuation carries up to 56
// bytes after "; ^   ". For example, 117 bytes split into 60, 56 and 1.
TEST(HexText, LongSettingIsCutIntoContinuationLines) {
    // Line text = key + " = " + value. Lengths and the resulting line count.
    const struct {
        std::size_t text_bytes;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {60, {60}},         {61, {60, 1}},       {116, {60, 56}},
        {117, {60, 56, 1}}, {172, {60, 56, 56}}, {148, {60, 56, 32}},
    };
    for (const auto& c : cases) {
        const std::string key = "k";
        // The key "k" plus " = " takes 4 bytes, so the value length is text_bytes minus 4.
        const std::string value(c.text_bytes - 4, 'v');
        const std::string written =
            captured_output([&](std::FILE* f) { write_setting_comment(f, key, value); });
        std::string expected;
        const std::string line_text = key + " = " + value;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            expected += (i == 0 ? "; " : "; ^   ") + line_text.substr(offset, c.pieces[i]) + "\r\n";
            offset += c.pieces[i];
        }
        EXPECT_EQ(written, expected) << c.text_bytes;
    }
    // The worked example: a 15-byte key and a 130-byte text value give 60, 56 and 32 bytes.
    const std::string key(15, 'k');
    const std::string value(130, 'x');
    const std::string written = captured_output([&](std::FILE* f) { write_setting_comment(f, key, value); });
    const std::string line_text = key + " = " + value;
    EXPECT_EQ(written, "; " + line_text.substr(0, 60) + "\r\n; ^   " + line_text.substr(60, 56) +
                           "\r\n; ^   " + line_text.substr(116) + "\r\n");
    // 15 + 3 + 130 = 148 bytes, and 148 - 60 - 56 leaves 32 for the third line.
    EXPECT_EQ(line_text.size() - 116, 32u);
}

// Both "\r\n" and "\n" end a line, and each line gets the "; >   " prefix. A line longer than 56
// bytes wraps onto the next line, and a trailing newline adds no empty line. The writer also
// empties the string it was given.
TEST(HexText, DecodedView) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"G28\nG1 Z5", "; > Decoded\r\n; >   G28\r\n; >   G1 Z5\r\n"},
        {"", "; > Decoded\r\n"},
        {"a\r\nb\r\n", "; > Decoded\r\n; >   a\r\n; >   b\r\n"},
        {std::string(56, 'x') + "\n", "; > Decoded\r\n; >   " + std::string(56, 'x') + "\r\n"},
        {std::string(57, 'x') + "\n", "; > Decoded\r\n; >   " + std::string(56, 'x') + "\r\n; >   x\r\n"},
        {std::string(57, 'x'), "; > Decoded\r\n; >   " + std::string(56, 'x') + "\r\n; >   x\r\n"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(captured_output([&](std::FILE* f) { write_decoded_comment(f, "Decoded", text); }),
                  c.expected);
        EXPECT_TRUE(text.empty());
    }
}

// With a null FILE the writers output nothing, but write_decoded_comment still clears the text it
// was handed.
TEST(HexText, NullFileWritesNothingAndDoesNotCrash) {
    write_setting_comment(nullptr, "key", 1.5f);
    std::string text = "abc";
    write_decoded_comment(nullptr, "Decoded", text);
    EXPECT_TRUE(text.empty());
}

// The current locale name is saved, then a locale with a comma decimal separator is tried, and the
// test is skipped if that locale is absent. The locale is restored before the comparison, so later
// tests run under the old locale whatever the result.
TEST(HexText, FloatCommentsIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale can return null when queried, so "C" is used as the fallback to restore.
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    const std::string written = captured_output([](std::FILE* f) {
        write_setting_comment(f, "a", 0.25f);
        write_setting_comment(f, "b", 1e20f);
        write_setting_comment(f, "c", 1234.5f);
    });
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(written, "; a = 0.25\r\n; b = 1e+20\r\n; c = 1234.5\r\n");
}

}  // namespace
