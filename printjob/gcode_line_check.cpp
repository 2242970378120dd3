#include "printjob/gcode_line_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "printjob/gcode_format.h"
#include "profiles/setting_table.h"

namespace {

constexpr std::string_view kTextCommands[] = {"M23", "M28", "M30", "M32", "M117", "M118", "M928"};
constexpr std::string_view kTemperatureCommands[] = {"M104", "M109", "M140", "M190", "M141", "M191"};

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool starts_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (upper(text[i]) != word[i]) return false;
    return true;
}

// The command word at the start of `code` ("G1", "M104"), upper case; empty when there is none.
std::string command_word(std::string_view code) {
    size_t i = 0;
    while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) ++i;
    // A line number comes before the command.
    if (i < code.size() && upper(code[i]) == 'N' && i + 1 < code.size() && is_digit(code[i + 1])) {
        ++i;
        while (i < code.size() && is_digit(code[i])) ++i;
        while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) ++i;
    }
    if (i >= code.size() || !is_letter(code[i])) return {};
    std::string word(1, upper(code[i++]));
    while (i < code.size() && is_digit(code[i])) word += code[i++];
    return word;
}

// The largest size a number of `letter` may have in a line of `command`, as a power of ten.
int limit_exponent(char letter, const std::string& command) {
    for (std::string_view heater : kTemperatureCommands)
        if (command == heater && (letter == 'S' || letter == 'R')) return 4;
    if (command == "G4" && letter == 'P') return 8;
    if (command == "G4" && letter == 'S') return 5;
    switch (letter) {
        case 'X':
        case 'Y':
        case 'Z':
            return 5;
        case 'F':
            return 6;
        default:
            return 9;
    }
}

// True when the number at `text` (sign, digits, point, a lower-case exponent) is at least 10^exponent in
// size. `length` receives how many bytes it took.
bool too_large(std::string_view text, int exponent, size_t& length) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t integer_digits = 0;
    bool leading = true;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (leading && text[i] == '0') continue;
        leading = false;
        ++integer_digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    // Only a lower-case "e" followed by digits is an exponent: an upper-case "E" starts the next word.
    const bool has_exponent = i + 1 < text.size() && text[i] == 'e' &&
                              (is_digit(text[i + 1]) || ((text[i + 1] == '+' || text[i + 1] == '-') &&
                                                         i + 2 < text.size() && is_digit(text[i + 2])));
    if (!has_exponent) {
        length = i;
        return integer_digits > static_cast<size_t>(exponent);
    }
    ++i;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    length = i;
    double value = 0.0;
    const size_t sign = text[0] == '+' ? 1 : 0;
    std::from_chars(text.data() + sign, text.data() + i, value);
    return !(std::fabs(value) < std::pow(10.0, exponent));
}

// True when the text at `text` (after an optional sign) spells a value that is not finite.
bool not_finite(std::string_view text, size_t& length) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string_view rest = text.substr(i);
    // The whole word only: "nan", "inf", "infinity" (any case); a word such as "INFO" is not a number.
    for (std::string_view word : {"INFINITY", "NAN", "INF"}) {
        if (!starts_with_word(rest, word)) continue;
        if (word.size() < rest.size() && is_letter(rest[word.size()])) continue;
        length = i + word.size();
        return true;
    }
    return false;
}

// The range a value of `letter` in a line of `command` must lie in, as the settings that produce such
// values are held: heater temperatures as the material's (nozzle 0 to 600 C, bed and chamber 0 to 300 C),
// feeds of a move above 0, the Z of a move no lower than the lowest bed a printer profile takes.
struct WordRange {
    double low = 0.0;
    double high = 0.0;
    bool low_included = true;
    const char* what = nullptr;  // null: no range beyond the size limit
};

bool is_move(const std::string& command) {
    return command == "G0" || command == "G1" || command == "G2" || command == "G3";
}

WordRange word_range(char letter, const std::string& command) {
    if (letter == 'S' || letter == 'R') {
        if (command == "M104" || command == "M109")
            return {0.0, kMachineNozzle_C, true, "a nozzle heater takes"};
        if (command == "M140" || command == "M190") return {0.0, kMachineBed_C, true, "a bed heater takes"};
        if (command == "M141" || command == "M191")
            return {0.0, kMachineBed_C, true, "a chamber heater takes"};
    }
    if (is_move(command) && letter == 'F')
        return {0.0, std::numeric_limits<double>::infinity(), false, "a feed must be above 0"};
    if (is_move(command) && letter == 'Z')
        return {-kMachineLift_mm, std::numeric_limits<double>::infinity(), true,
                "a move may go below the bed no further than the bed's lowest Z offset"};
    return {};
}

// Why the number `text` of `letter` lies outside its range; empty when it is inside or has no range.
std::string outside_range(char letter, const std::string& command, std::string_view text) {
    const WordRange range = word_range(letter, command);
    if (range.what == nullptr) return {};
    double value = 0.0;
    const size_t sign = !text.empty() && text[0] == '+' ? 1 : 0;
    std::from_chars(text.data() + sign, text.data() + text.size(), value);
    const bool above_low = range.low_included ? value >= range.low : value > range.low;
    if (above_low && value <= range.high) return {};
    const std::string word = std::string(1, letter) + " = " + std::string(text);
    // Feeds and heights have a lower limit only; heaters a range of degrees.
    if (std::isinf(range.high))
        return word + ": " + range.what +
               (letter == 'Z' ? " (" + format_trimmed_number(range.low, 0) + " mm)" : "");
    return word + " is outside what " + range.what + " (" + format_trimmed_number(range.low, 0) + " to " +
           format_trimmed_number(range.high, 0) + " C)";
}

std::string limit_text(int exponent) {
    std::string text = "1";
    text.append(static_cast<size_t>(exponent), '0');
    return text;
}

}  // namespace

std::string unprintable_gcode_number(std::string_view line) {
    // What the firmware reads: up to the comment or the checksum.
    const size_t end = line.find_first_of(";*");
    std::string_view code = line.substr(0, end);
    const std::string command = command_word(code);
    for (std::string_view text_command : kTextCommands)
        if (command == text_command) return {};

    bool in_parentheses = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (in_parentheses) {
            in_parentheses = c != ')';
            continue;
        }
        if (c == '(') {
            in_parentheses = true;
            continue;
        }
        if (!is_letter(c) || (i > 0 && is_letter(code[i - 1]))) continue;
        const std::string_view number = code.substr(i + 1);
        size_t length = 0;
        if (not_finite(number, length))
            return std::string(1, upper(c)) + " = " + std::string(number.substr(0, length)) +
                   " is not a number";
        const bool starts_number =
            !number.empty() && (is_digit(number[0]) || number[0] == '.' ||
                                ((number[0] == '-' || number[0] == '+') && number.size() > 1 &&
                                 (is_digit(number[1]) || number[1] == '.')));
        if (!starts_number) continue;
        const int exponent = limit_exponent(upper(c), command);
        if (too_large(number, exponent, length))
            return std::string(1, upper(c)) + " = " + std::string(number.substr(0, length)) +
                   " is more than any printer takes (the limit is " + limit_text(exponent) + ")";
        std::string outside = outside_range(upper(c), command, number.substr(0, length));
        if (!outside.empty()) return outside;
        i += length;
    }
    return {};
}

namespace {

// What a command word means to the plain check: a move (feeds above 0, Z not below 0 are plain), a command
// whose words only have their size limits, or one the plain check leaves to the full one.
enum class PlainCommand { move, other, full_check_only };

PlainCommand plain_command(std::string_view command) {
    if (command == "G0" || command == "G1" || command == "G2" || command == "G3") return PlainCommand::move;
    if (command == "G4") return PlainCommand::full_check_only;
    for (std::string_view heater : kTemperatureCommands)
        if (command == heater) return PlainCommand::full_check_only;
    for (std::string_view text_command : kTextCommands)
        if (command == text_command) return PlainCommand::full_check_only;
    return PlainCommand::other;
}

// True when a digit from `from` up to `to` is not 0; false without digits (`from` null).
bool has_nonzero_digit(const char* from, const char* to) {
    return from != nullptr && std::find_if(from, to, [](char digit) { return digit != '0'; }) != to;
}

// The size limit of `letter` outside heaters and pauses, as a power of ten.
int plain_limit_exponent(char letter) {
    if (letter == 'X' || letter == 'Y' || letter == 'Z') return 5;
    return letter == 'F' ? 6 : 9;
}

}  // namespace

bool plainly_printable_gcode_line(std::string_view line) {
    const char* p = line.data();
    const char* const end = p + line.size();
    if (p == end || *p == ';') return true;
    if (*p != 'G' && *p != 'M') return false;
    const char* const command_start = p++;
    while (p != end && is_digit(*p)) ++p;
    const size_t command_length = static_cast<size_t>(p - command_start);
    if (command_length < 2 || command_length > 5) return false;
    const PlainCommand command = plain_command(std::string_view(command_start, command_length));
    if (command == PlainCommand::full_check_only) return false;
    if (p != end && *p != ' ' && *p != ';' && *p != '*') return false;

    while (p != end) {
        const char c = *p;
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c == ';' || c == '*') return true;  // the rest is comment or checksum
        if (c < 'A' || c > 'Z') return false;
        ++p;
        const bool negative = p != end && *p == '-';
        if (negative) ++p;
        // The number: digits (leading zeros apart, as many as the limit allows), then a point and digits.
        const char* const digits = p;
        while (p != end && *p == '0') ++p;
        const char* const significant = p;
        while (p != end && is_digit(*p)) ++p;
        if (p == digits) return false;
        const bool whole_nonzero = p != significant;
        if (p - significant > plain_limit_exponent(c)) return false;
        const char* const decimals = p != end && *p == '.' ? ++p : nullptr;
        if (decimals != nullptr) {
            while (p != end && is_digit(*p)) ++p;
            if (p == decimals) return false;
        }
        if (p != end && *p != ' ' && *p != ';' && *p != '*') return false;
        if (command != PlainCommand::move) continue;
        if (c == 'Z' && negative) return false;
        if (c == 'F' && (negative || !(whole_nonzero || has_nonzero_digit(decimals, p)))) return false;
    }
    return true;
}
