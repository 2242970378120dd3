// Two small codecs shared by the profile records and the settings comment blocks.
//
// Hex-kept texts: a multi-line text (a G-code template, notes) kept as two upper-case hex digits per byte,
// high nibble first, with "NULL" for the empty text, so that one INI or comment line never holds a line
// break.
//
// Setting comment lines: one setting written into a G-code or project file as "; key = value\r\n", cut into
// a first line of at most 60 bytes of text and continuation lines "; ^   " of at most 56 bytes, plus an
// optional readable view of a hex-kept text ("; > Decoded" and "; >   " lines of at most 56 bytes).
// Writers ignore a null file; write errors are left for the caller to find with ferror.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// 0..9 for "0".."9", 10..15 for "a".."f" and "A".."F", 0 for any other byte.
int hex_digit_value(char byte);

// The upper-case hex digit of the low 4 bits of `value`.
char hex_digit_char(int value);

// Two upper-case hex digits per byte; "NULL" for the empty text.
std::string hex_encode_text(std::string_view text);

// Drops every byte that is not a hex digit ("NULL" thus decodes to ""), then turns each pair of digits
// into one byte; an odd last digit is ignored.
std::string hex_decode_text(std::string_view hex);

// Comment-line prefixes and widths.
constexpr std::string_view kSettingLinePrefix = "; ";
constexpr std::string_view kContinuationPrefix = "; ^   ";
constexpr std::string_view kDecodedViewPrefix = "; >";
constexpr std::size_t kFirstLineBytes = 60;
constexpr std::size_t kContinuationBytes = 56;

// Writes `key`, " = " and the value as one first line and its continuation lines. Values: text as it is,
// flag "1"/"0", float like "%g" (0.25, 1e-05, 1e+20), signed and unsigned decimal.
void write_setting_comment(std::FILE* file, std::string_view key, std::string_view value);
void write_setting_comment(std::FILE* file, std::string_view key, const char* value);
void write_setting_comment(std::FILE* file, std::string_view key, bool value);
void write_setting_comment(std::FILE* file, std::string_view key, float value);
void write_setting_comment(std::FILE* file, std::string_view key, std::int32_t value);
void write_setting_comment(std::FILE* file, std::string_view key, std::uint32_t value);

// Writes the readable view of `text`: "; > " + title, then the text's lines (CR LF normalised, cut into
// pieces of at most 56 bytes) each as "; >   " + line + "\r\n". `text` is emptied.
void write_decoded_comment(std::FILE* file, std::string_view title, std::string& text);
