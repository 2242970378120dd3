#include "translation/printf_conversions.h"

#include <cstddef>
#include <string_view>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Flags, conversion letters and one-letter length modifiers as glibc's printf reads them.
constexpr std::string_view kFlags = "-+ #0'I";
constexpr std::string_view kConversionLetters = "diouxXeEfFgGaAcspnmCS";
constexpr std::string_view kLengthModifiers = "hlLqjzZt";

bool is_one_of(std::string_view set, char c) {
    return set.find(c) != std::string_view::npos;
}

// Moves `i` past a run of digits followed by "$" (an argument position); leaves it where it was when the
// digits are not followed by "$" or there are none.
void skip_position(std::string_view text, std::size_t& i) {
    std::size_t j = i;
    while (j < text.size() && is_digit(text[j])) ++j;
    if (j > i && j < text.size() && text[j] == '$') i = j + 1;
}

// A width or precision value: digits, or "*" with an optional argument position.
void skip_amount(std::string_view text, std::size_t& i) {
    if (i < text.size() && text[i] == '*') {
        ++i;
        skip_position(text, i);
        return;
    }
    while (i < text.size() && is_digit(text[i])) ++i;
}

void skip_length_modifier(std::string_view text, std::size_t& i) {
    if (i >= text.size() || !is_one_of(kLengthModifiers, text[i])) return;
    const char c = text[i++];
    if ((c == 'h' || c == 'l') && i < text.size() && text[i] == c) ++i;  // "hh" and "ll"
}

}  // namespace

FormatScan scan_format_specifiers(std::string_view text) {
    FormatScan scan;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        const std::size_t start = i++;
        if (i < text.size() && text[i] == '%') {
            scan.conversions.emplace_back("%%");
            ++i;
            continue;
        }
        skip_position(text, i);
        while (i < text.size() && is_one_of(kFlags, text[i])) ++i;
        skip_amount(text, i);
        if (i < text.size() && text[i] == '.') {
            ++i;
            skip_amount(text, i);
        }
        skip_length_modifier(text, i);
        if (i < text.size() && is_one_of(kConversionLetters, text[i])) {
            if (text[i] == 'n') scan.writes_count = true;
            ++i;
        } else {
            // No conversion letter: the "%" is malformed. The character that broke it belongs to the
            // listing, and scanning goes on after it.
            scan.malformed = true;
            if (i < text.size()) ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;  // rest of a UTF-8 character
        }
        scan.conversions.emplace_back(text.substr(start, i - start));
    }
    return scan;
}

std::string list_format_specifiers(std::string_view text) {
    std::string list;
    for (const std::string& conversion : scan_format_specifiers(text).conversions) {
        if (!list.empty()) list += ' ';
        list += conversion;
    }
    return list;
}

FormatVerdict compare_formats(std::string_view english, std::string_view translation) {
    const FormatScan translated = scan_format_specifiers(translation);
    if (translated.malformed) return FormatVerdict::malformed;
    if (translated.writes_count) return FormatVerdict::writes_count;
    if (translated.conversions != scan_format_specifiers(english).conversions) return FormatVerdict::differs;
    return FormatVerdict::same;
}
