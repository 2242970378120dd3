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

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A number as firmware may read it after a word's letter and its blanks. Firmwares differ: some read with
// the C library (a hexadecimal "0x1F", an exponent "1e3" or "1E3"), some stop at an "e" or an "E" and take
// what follows as the next word. The check takes the widest reading and then, as a firmware that stops
// there would, looks at the exponent's letter as a word of its own.
struct FirmwareNumber {
    size_t length = 0;         // bytes of the widest reading; 0 when the text holds no number
    size_t next_word = 0;      // where the next word may start: before a decimal exponent, else after it all
    double value = 0.0;        // the widest reading; infinite beyond a double, NaN when spelled out
    bool spelled_out = false;  // "nan", "inf" or "infinity": no number at all
};

// Whether a decimal number that a double cannot hold (digits, a point, an exponent) is too large rather than
// too small, from its order of magnitude.
bool decimal_overflows(std::string_view digits) {
    long long order = 0;
    size_t i = 0;
    bool significant = false;
    for (; i < digits.size() && is_digit(digits[i]); ++i) {
        significant = significant || digits[i] != '0';
        if (significant) ++order;
    }
    if (i < digits.size() && digits[i] == '.') {
        for (++i; i < digits.size() && is_digit(digits[i]) && !significant; ++i) {
            significant = digits[i] != '0';
            if (!significant) --order;
        }
    }
    while (i < digits.size() && upper(digits[i]) != 'E') ++i;
    if (i + 1 >= digits.size()) return order > 0;
    ++i;
    const bool negative = digits[i] == '-';
    if (digits[i] == '+' || digits[i] == '-') ++i;
    long long exponent = 0;
    for (; i < digits.size() && is_digit(digits[i]); ++i)
        exponent = std::min(exponent * 10 + (digits[i] - '0'), 1LL << 40);
    return order + (negative ? -exponent : exponent) > 0;
}

FirmwareNumber read_firmware_number(std::string_view text) {
    FirmwareNumber number;
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    const std::string_view rest = text.substr(i);
    // The whole word only: "nan", "inf", "infinity" (any case); a word such as "INFO" is not a number.
    for (std::string_view word : {"INFINITY", "NAN", "INF"}) {
        if (!starts_with_word(rest, word)) continue;
        if (word.size() < rest.size() && is_letter(rest[word.size()])) continue;
        number.length = number.next_word = i + word.size();
        number.spelled_out = true;
        number.value = std::numeric_limits<double>::quiet_NaN();
        return number;
    }
    double value = 0.0;
    const bool hex = rest.size() > 2 && rest[0] == '0' && upper(rest[1]) == 'X' &&
                     (is_hex_digit(rest[2]) || (rest[2] == '.' && rest.size() > 3 && is_hex_digit(rest[3])));
    if (hex) {
        const char* const first = rest.data() + 2;
        const auto read = std::from_chars(first, rest.data() + rest.size(), value, std::chars_format::hex);
        const std::string_view digits(first, static_cast<size_t>(read.ptr - first));
        if (read.ec == std::errc::result_out_of_range) {
            const size_t power = digits.find_first_of("pP");
            const bool tiny =
                power != std::string_view::npos && power + 1 < digits.size() && digits[power + 1] == '-';
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        }
        number.length = number.next_word = i + 2 + digits.size();
    } else {
        size_t end = 0;
        bool any_digit = false;
        for (; end < rest.size() && is_digit(rest[end]); ++end) any_digit = true;
        if (end < rest.size() && rest[end] == '.')
            for (++end; end < rest.size() && is_digit(rest[end]); ++end) any_digit = true;
        if (!any_digit) return number;
        number.next_word = i + end;
        if (end + 1 < rest.size() && upper(rest[end]) == 'E') {
            size_t exponent = end + 1;
            if (rest[exponent] == '+' || rest[exponent] == '-') ++exponent;
            if (exponent < rest.size() && is_digit(rest[exponent])) {
                while (exponent < rest.size() && is_digit(rest[exponent])) ++exponent;
                end = exponent;
            }
        }
        const std::string_view digits = rest.substr(0, end);
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (read.ec == std::errc::result_out_of_range)
            value = decimal_overflows(digits) ? std::numeric_limits<double>::infinity() : 0.0;
        number.length = i + end;
    }
    number.value = negative ? -value : value;
    return number;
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

// Why `value` (written `text`) of `letter` lies outside its range; empty when it is inside or has no range.
std::string outside_range(char letter, const std::string& command, double value, std::string_view text) {
    const WordRange range = word_range(letter, command);
    if (range.what == nullptr) return {};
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

// The commands whose every word is a number the firmware acts on, so that a word without one is read as 0:
// a move to Z 0 (into the bed), a feed of 0, a heater set to 0, a limit of 0. Commands whose letters may
// stand alone as flags (G28 X, M84 E, M220 B) are not among them.
bool every_word_has_a_number(const std::string& command) {
    static constexpr std::string_view kValueCommands[] = {"G0",   "G1",   "G2",   "G3",   "G4",   "G92",
                                                          "M104", "M109", "M140", "M190", "M141", "M191",
                                                          "M92",  "M201", "M203", "M204", "M205"};
    return std::find(std::begin(kValueCommands), std::end(kValueCommands), command) !=
           std::end(kValueCommands);
}

std::string limit_text(int exponent) {
    std::string text = "1";
    text.append(static_cast<size_t>(exponent), '0');
    return text;
}

}  // namespace

std::string gcode_command_word(std::string_view code) {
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

std::string unprintable_gcode_number(std::string_view line) {
    // What the firmware reads: up to the comment or the checksum.
    const size_t end = line.find_first_of(";*");
    std::string_view code = line.substr(0, end);
    const std::string command = gcode_command_word(code);
    for (std::string_view text_command : kTextCommands)
        if (command == text_command) return {};
    const bool needs_numbers = every_word_has_a_number(command);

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
        const char letter = upper(c);
        // Firmware skips the blanks between a word's letter and its number.
        size_t at = i + 1;
        while (at < code.size() && (code[at] == ' ' || code[at] == '\t')) ++at;
        const FirmwareNumber number = read_firmware_number(code.substr(at));
        if (number.length == 0) {
            if (needs_numbers) return std::string(1, letter) + " has no number, which a firmware reads as 0";
            continue;
        }
        const std::string_view text = code.substr(at, number.length);
        if (number.spelled_out)
            return std::string(1, letter) + " = " + std::string(text) + " is not a number";
        const int exponent = limit_exponent(letter, command);
        if (!(std::fabs(number.value) < std::pow(10.0, exponent)))
            return std::string(1, letter) + " = " + std::string(text) +
                   " is more than any printer takes (the limit is " + limit_text(exponent) + ")";
        std::string outside = outside_range(letter, command, number.value, text);
        if (!outside.empty()) return outside;
        i = at + number.next_word - 1;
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
