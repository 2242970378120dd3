/*
 * Converts texts to and from two hex digits per byte, and writes settings as semicolon comment
 * lines cut to fixed widths. Every write_setting_comment overload turns its value into text and
 * hands it to write_setting_line, which builds the whole "key = value" line once and cuts it into
 * a first piece and continuation pieces. write_bytes ends each piece with CR LF, and
 * write_decoded_comment writes a text's lines the same way under a title line.
 */
#include "profiles/hex_text.h"

#include <algorithm>

#include "profiles/text_helpers.h"

namespace {

void write_bytes(std::FILE* file, std::string_view a, std::string_view b) {
    std::fwrite(a.data(), 1, a.size(), file);
    std::fwrite(b.data(), 1, b.size(), file);
    std::fwrite("\r\n", 1, 2, file);
}

// Writes "key = value" as a first line of at most 60 bytes and continuation lines of at most 56.
void write_setting_line(std::FILE* file, std::string_view key, std::string_view value_text) {
    if (file == nullptr) return;
    std::string line;
    line.reserve(key.size() + 3 + value_text.size());
    line.append(key).append(" = ").append(value_text);
    std::string_view rest = line;
    // A key of 11 bytes and a value of 100 make 114 bytes: a first line of 60 and one continuation
    // of 54. An empty value still writes the "key = " line.
    const std::size_t first = std::min(rest.size(), kFirstLineBytes);
    write_bytes(file, kSettingLinePrefix, rest.substr(0, first));
    rest.remove_prefix(first);
    while (!rest.empty()) {
        const std::size_t piece = std::min(rest.size(), kContinuationBytes);
        write_bytes(file, kContinuationPrefix, rest.substr(0, piece));
        rest.remove_prefix(piece);
    }
}

}  // namespace

int hex_digit_value(char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return 0;
}

char hex_digit_char(int value) {
    // Masking keeps any int inside the table; hex_encode_text passes value >> 4 for the high digit
    // and the whole byte for the low one.
    return "0123456789ABCDEF"[value & 0xF];
}

std::string hex_encode_text(std::string_view text) {
    // NULL holds no hex digit, so it decodes back to the empty text.
    if (text.empty()) return "NULL";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        hex.push_back(hex_digit_char(value >> 4));
        hex.push_back(hex_digit_char(value));
    }
    return hex;
}

std::string hex_decode_text(std::string_view hex) {
    std::string text;
    text.reserve(hex.size() / 2);
    int high_nibble = -1;
    for (const char byte : hex) {
        // A 0 from hex_digit_value marks a non-digit unless the byte is '0' itself; such bytes are
        // skipped without breaking a pending pair.
        if (hex_digit_value(byte) == 0 && byte != '0') continue;
        if (high_nibble < 0) {
            high_nibble = hex_digit_value(byte);
            continue;
        }
        // The pair '4' '1' gives 4 x 16 + 1 = 65; a digit left over at the end stays in
        // high_nibble and is dropped.
        text.push_back(static_cast<char>(high_nibble * 16 + hex_digit_value(byte)));
        high_nibble = -1;
    }
    return text;
}

void write_setting_comment(std::FILE* file, std::string_view key, std::string_view value) {
    write_setting_line(file, key, value);
}

void write_setting_comment(std::FILE* file, std::string_view key, const char* value) {
    // A null pointer writes the line with an empty value.
    write_setting_line(file, key, value == nullptr ? std::string_view() : std::string_view(value));
}

void write_setting_comment(std::FILE* file, std::string_view key, bool value) {
    write_setting_line(file, key, value ? "1" : "0");
}

void write_setting_comment(std::FILE* file, std::string_view key, float value) {
    write_setting_line(file, key, format_float_text(value));
}

void write_setting_comment(std::FILE* file, std::string_view key, std::int32_t value) {
    write_setting_line(file, key, format_int_text(value));
}

void write_setting_comment(std::FILE* file, std::string_view key, std::uint32_t value) {
    write_setting_line(file, key, format_unsigned_text(value));
}

void write_decoded_comment(std::FILE* file, std::string_view title, std::string& text) {
    // text is emptied before the null-file check, so it is emptied even when nothing is written.
    std::string lines = normalize_line_endings(text, true);
    text.clear();
    if (file == nullptr) return;
    write_bytes(file, "; > ", title);
    std::string_view rest = lines;
    while (!rest.empty()) {
        const std::size_t line_end = rest.find("\r\n");
        // A line of at most 56 bytes is written whole with its own CR LF. A longer one, or a tail
        // without CR LF, goes out in pieces of 56 bytes, each ended with CR LF by write_bytes.
        if (line_end != std::string_view::npos && line_end <= kContinuationBytes) {
            std::fwrite("; >   ", 1, 6, file);
            std::fwrite(rest.data(), 1, line_end + 2, file);
            rest.remove_prefix(line_end + 2);
            continue;
        }
        const std::size_t piece = std::min(rest.size(), kContinuationBytes);
        write_bytes(file, "; >   ", rest.substr(0, piece));
        rest.remove_prefix(piece);
    }
}
