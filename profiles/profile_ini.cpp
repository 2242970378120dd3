/*
 * Reads and writes profiles as INI text, using each profile type's settings table, whose rows give
 * a key, a value type, bounds, defaults and a pointer to the member that holds the value. Helpers
 * read value text as int, unsigned or float the way a stream extraction would: they take the
 * leading number, ignore the rest and saturate on overflow. Formatting turns members back into
 * text. read_profiles_from_ini_text splits text into lines and starts a profile at each header. It
 * sends each key=value line through the profile's set_by_key_or_name. When notes are asked for, it
 * also records odd numbers, values moved by bounds or by the profile's clamp, keys with stray
 * blanks, and what a zero byte cut off. Writing builds a section with profile_ini_text, and
 * write_profile_ini_dated then appends a fresh profile_date line.
 */
#include "profiles/profile_ini.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "profiles/hex_text.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/setting_refusals.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"
#include "profiles/text_helpers.h"

namespace {

// Keys handled outside the settings tables: profile_date is stamped on write and read back by
// set_profile_setting, and linked_printers may occur on several lines, one printer each.
constexpr const char* kProfileDateKey = "profile_date";
constexpr const char* kLinkedPrintersKey = "linked_printers";
// Removed from the start of a line in classify_ini_line before the line is looked at.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the leading "[+-]digits" of `text` as a stream extraction of an integer takes it; 0 when
// there is no digit.
std::size_t leading_integer_length(std::string_view text) {
    std::size_t i = 0;
    // Examples: "+12x" gives 3, "42" gives 2, and a lone "-" or "x" gives 0, so a sign with no
    // digits counts as no number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i == digits_start ? 0 : i;
}

// Magnitude of a leading integer with its sign, saturated at `limit` + 1 so that overflow stays visible.
struct SignedMagnitude {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// Precondition: `number` is non-empty and, after an optional sign, all digits; callers pass
// exactly the span leading_integer_length measured.
SignedMagnitude read_saturated(std::string_view number, std::uint64_t limit) {
    SignedMagnitude result;
    std::size_t i = 0;
    if (number[0] == '+' || number[0] == '-') {
        result.negative = number[0] == '-';
        ++i;
    }
    for (; i < number.size(); ++i) {
        result.magnitude = result.magnitude * 10 + static_cast<unsigned>(number[i] - '0');
        // Stopping at limit + 1 keeps magnitude * 10 + 9 far inside uint64 for the limits used
        // (about 4.3e9 at most), however many digits follow.
        if (result.magnitude > limit) {
            result.magnitude = limit + 1;
            break;
        }
    }
    return result;
}

// The leading part of `text` that a stream extraction of a floating-point number accumulates:
// [+-] digits [. digits] and, when a digit was seen, [eE [+-] digits].
std::string_view leading_float_text(std::string_view text) {
    // Example: "-1.5e3kg" gives "-1.5e3". For ".e5" no digit was seen, so the exponent is not
    // taken and only "." comes back.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool found_digit = false;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        found_digit = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            found_digit = true;
        }
    }
    if (found_digit && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    return text.substr(0, i);
}

// Whether an out-of-range decimal number (digits, optional fraction, exponent) is too large rather than
// too small: its decimal order of magnitude is estimated from the digits and the exponent.
bool decimal_text_overflows(std::string_view unsigned_number) {
    // Worked cases: "123e40" counts 3 integer digits plus exponent 40, giving order 43, so it
    // overflows. "0.0001e-50" drops to -3 over the three fraction zeros, then adds -50, giving
    // -53, so it is too small.
    long long order = 0;
    std::size_t i = 0;
    bool seen_nonzero = false;
    for (; i < unsigned_number.size() && is_digit(unsigned_number[i]); ++i) {
        if (unsigned_number[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++order;
    }
    if (i < unsigned_number.size() && unsigned_number[i] == '.') {
        for (++i; i < unsigned_number.size() && is_digit(unsigned_number[i]); ++i) {
            // After the first nonzero digit, later fraction digits cannot change the order; the
            // scan below skips them to the exponent.
            if (seen_nonzero) break;
            if (unsigned_number[i] != '0')
                seen_nonzero = true;
            else
                --order;
        }
    }
    while (i < unsigned_number.size() && unsigned_number[i] != 'e' && unsigned_number[i] != 'E') ++i;
    if (i < unsigned_number.size()) {
        ++i;
        bool negative_exponent = false;
        if (i < unsigned_number.size() && (unsigned_number[i] == '+' || unsigned_number[i] == '-')) {
            negative_exponent = unsigned_number[i] == '-';
            ++i;
        }
        long long exponent = 0;
        for (; i < unsigned_number.size() && is_digit(unsigned_number[i]); ++i) {
            // The cap keeps exponent * 10 from overflowing long long on a long run of exponent
            // digits; any exponent this big already settles the sign of the order.
            exponent = std::min<long long>(exponent * 10 + (unsigned_number[i] - '0'), 1'000'000'000);
        }
        order += negative_exponent ? -exponent : exponent;
    }
    // A positive order means the value is at least about 1, so an out-of-range value of that size
    // must be too large; otherwise it underflowed.
    return order > 0;
}

// row.member is a variant of member pointers; get_if picks the alternative for T. Callers choose T
// from row.type, and the assert catches a table row whose pointer has another type.
template <class T, class Profile>
T& member_of(Profile& profile, const SettingRow<Profile>& row) {
    T Profile::*const* member = std::get_if<T Profile::*>(&row.member);
    assert(member && "setting row type and member type disagree");
    return profile.**member;
}

template <class T, class Profile>
const T& member_of(const Profile& profile, const SettingRow<Profile>& row) {
    T Profile::*const* member = std::get_if<T Profile::*>(&row.member);
    assert(member && "setting row type and member type disagree");
    return profile.**member;
}

template <class Number>
void clamp_number(Number& value, const SettingBounds& bounds) {
    if (std::isfinite(bounds.min_value) && value < static_cast<Number>(bounds.min_value)) {
        value = static_cast<Number>(bounds.min_value);
    }
    if (std::isfinite(bounds.max_value) && value > static_cast<Number>(bounds.max_value)) {
        value = static_cast<Number>(bounds.max_value);
    }
}

// Detected at compile time so the same templates serve profile kinds with and without linked
// printers.
template <class Profile>
constexpr bool kHasLinkedPrinters = requires(Profile p) {
    p.linked_printers;
};

// When the profile has written_settings, reading and clamping also keep a record of how checked
// numbers were written.
template <class Profile>
constexpr bool kKeepsWrittenSettings = requires(Profile p) {
    p.written_settings;
};

// A number that slicing checks: one with a range a printer takes or a demand beyond it.
template <class Profile>
bool is_checked_number(const SettingRow<Profile>& row) {
    // Only int and float rows qualify; unsigned, flag and text rows are never checked, whatever
    // their machine range or demand.
    return (row.type == SettingType::integer || row.type == SettingType::real) &&
           (row.machine.has_any() || row.demand != SettingDemand::none);
}

// The value of an int or float setting, exactly, as a double; 0 for the other types.
template <class Profile>
double number_of(const Profile& profile, const SettingRow<Profile>& row) {
    // Both int and float convert to double without loss, so callers can compare values read before
    // and after a clamp exactly.
    if (row.type == SettingType::integer) return member_of<int>(profile, row);
    if (row.type == SettingType::real) return member_of<float>(profile, row);
    return 0.0;
}

// A number of an int or float setting in the setting's own INI form.
std::string number_text(SettingType type, double value) {
    // Callers pass numbers taken from a row of this same type, so the casts back lose nothing.
    if (type == SettingType::integer) return format_int_text(static_cast<std::int32_t>(value));
    return format_float_text(static_cast<float>(value));
}

void append_line(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += '=';
    out.append(value);
    // Lines end in "\r\n", which IniLines reads back as a single line end.
    out += "\r\n";
}

}  // namespace

// Case folding covers only ASCII A–Z; every other byte, including any above 127, must match
// exactly. Example: "Layer_Height" equals "layer_height", but strings of different length never
// match.
bool setting_keys_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Only the leading integer counts: "12abc" gives 12 and "abc" or "" gives 0. Values past the int
// range saturate, so "99999999999" gives INT_MAX.
int parse_setting_int(std::string_view text) {
    const std::size_t length = leading_integer_length(text);
    if (length == 0) return 0;
    constexpr std::uint64_t kMaxInt = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // The limit is one above INT_MAX so that "-2147483648" reads exactly. Its magnitude 2147483648
    // then passes the check below and returns INT_MIN.
    const SignedMagnitude number = read_saturated(text.substr(0, length), kMaxInt + 1);
    if (number.negative) {
        if (number.magnitude > kMaxInt) return std::numeric_limits<int>::min();
        // Here magnitude is at most INT_MAX, so the cast and the negation both fit.
        return -static_cast<int>(number.magnitude);
    }
    if (number.magnitude > kMaxInt) return std::numeric_limits<int>::max();
    return static_cast<int>(number.magnitude);
}

// A negative number wraps modulo 2^32, so "-1" gives 4294967295. A magnitude past the range, such
// as "5000000000", gives the maximum instead.
std::uint32_t parse_setting_unsigned(std::string_view text) {
    const std::size_t length = leading_integer_length(text);
    if (length == 0) return 0;
    constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<std::uint32_t>::max();
    const SignedMagnitude number = read_saturated(text.substr(0, length), kMaxUnsigned);
    if (number.magnitude > kMaxUnsigned) return std::numeric_limits<std::uint32_t>::max();
    const auto magnitude = static_cast<std::uint32_t>(number.magnitude);
    // Unsigned subtraction wraps by definition, which performs the modulo 2^32 negation.
    return number.negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

// Trailing text is ignored, so "2.5mm" gives 2.5. An out-of-range value keeps its sign: "-1e50"
// gives the negative float maximum, and "1e-50" gives 0.
float parse_setting_float(std::string_view text) {
    std::string_view number = leading_float_text(text);
    bool negative = false;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    // from_chars takes no "+" but does take "-"; the sign is applied afterwards so both read alike.
    float value = 0.0f;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Example: leading_float_text accepts "." or "1e", but from_chars stops before their end, so
    // the result is 0.
    if (end != number.data() + number.size()) return 0.0f;  // nothing or only part of it is a number
    if (error == std::errc::result_out_of_range) {
        value = decimal_text_overflows(number) ? std::numeric_limits<float>::max() : 0.0f;
    } else if (error != std::errc()) {
        return 0.0f;
    }
    return negative ? -value : value;
}

// Writes each row's default into its member. default_number is a double shared by all numeric and
// flag types, and a null default_text leaves an empty string.
template <class Profile>
void apply_setting_defaults(Profile& profile) {
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        switch (row.type) {
            case SettingType::integer:
                member_of<int>(profile, row) = static_cast<int>(row.default_number);
                break;
            case SettingType::unsigned_integer:
                member_of<std::uint32_t>(profile, row) = static_cast<std::uint32_t>(row.default_number);
                break;
            case SettingType::flag:
                // Any nonzero default, including a fractional one, makes the flag true.
                member_of<bool>(profile, row) = row.default_number != 0.0;
                break;
            case SettingType::real:
                member_of<float>(profile, row) = static_cast<float>(row.default_number);
                break;
            case SettingType::text:
            // plain_text_as_hex members hold plain text and are encoded only when written.
            // hex_text members hold the encoded form itself, which is why their default is encoded
            // below.
            case SettingType::plain_text_as_hex:
                member_of<std::string>(profile, row) = row.default_text ? row.default_text : "";
                break;
            case SettingType::hex_text:
                member_of<std::string>(profile, row) =
                    row.default_text ? hex_encode_text(row.default_text) : std::string();
                break;
        }
    }
}

// Inverse of set_setting_from_text for each type: hex_text is returned as it is stored, and
// plain_text_as_hex is encoded on the way out.
template <class Profile>
std::string setting_value_text(const Profile& profile, const SettingRow<Profile>& row) {
    switch (row.type) {
        case SettingType::integer:
            return format_int_text(member_of<int>(profile, row));
        case SettingType::unsigned_integer:
            return format_unsigned_text(member_of<std::uint32_t>(profile, row));
        case SettingType::flag:
            return member_of<bool>(profile, row) ? "1" : "0";
        case SettingType::real:
            return format_float_text(member_of<float>(profile, row));
        case SettingType::text:
        case SettingType::hex_text:
            return member_of<std::string>(profile, row);
        case SettingType::plain_text_as_hex:
            return hex_encode_text(member_of<std::string>(profile, row));
    }
    // Reached only when row.type holds a value none of the cases above names.
    return {};
}

// Parses `value` by the row's type into the member. A flag is true for any nonzero leading
// integer, so "2" is true and "abc" is false.
template <class Profile>
void set_setting_from_text(Profile& profile, const SettingRow<Profile>& row, std::string_view value) {
    switch (row.type) {
        case SettingType::integer:
            member_of<int>(profile, row) = parse_setting_int(value);
            break;
        case SettingType::unsigned_integer:
            member_of<std::uint32_t>(profile, row) = parse_setting_unsigned(value);
            break;
        case SettingType::flag:
            member_of<bool>(profile, row) = parse_setting_int(value) != 0;
            break;
        case SettingType::real:
            member_of<float>(profile, row) = parse_setting_float(value);
            break;
        case SettingType::text:
        case SettingType::hex_text:
            member_of<std::string>(profile, row).assign(value);
            break;
        case SettingType::plain_text_as_hex:
            member_of<std::string>(profile, row) = hex_decode_text(value);
            break;
    }
    if constexpr (kKeepsWrittenSettings<Profile>) {
        // Only numbers that slicing checks get a record; every other type returns here after the
        // assignment.
        if (!is_checked_number(row)) return;
        // A text that is the number's own form says nothing the record does not.
        if (value == setting_value_text(profile, row)) {
            profile.written_settings.forget(row.key);
            return;
        }
        const double read = number_of(profile, row);
        profile.written_settings.remember(row.key, value, read, read);
    }
}

template <class Profile>
void clamp_setting_bounds(Profile& profile) {
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        if (row.type != SettingType::integer && row.type != SettingType::real) continue;
        const double before = number_of(profile, row);
        if (row.type == SettingType::integer && row.bounds.has_any())
            clamp_number(member_of<int>(profile, row), row.bounds);
        if (row.type == SettingType::real && row.bounds.has_any()) {
            float& value = member_of<float>(profile, row);
            // A NaN passes both comparisons in clamp_number unchanged, so it is first replaced by
            // the default. Example: NaN with bounds [0, 10] and default 2 becomes 2.
            if (std::isnan(value)) value = static_cast<float>(row.default_number);
            clamp_number(value, row.bounds);
        }
        if constexpr (kKeepsWrittenSettings<Profile>) {
            if (!is_checked_number(row)) continue;
            const double after = number_of(profile, row);
            // Only a value the clamp moved needs its own form as the text it was written as.
            const bool moved = !(before == after);
            // Called for every checked row, moved or not; the text argument is empty when the
            // value did not move.
            profile.written_settings.clamped(row.key, before, after,
                                             moved ? number_text(row.type, before) : std::string());
        }
    }
}

template <class Profile>
std::string profile_ini_text(const Profile& profile) {
    std::string text = "\r\n[" + trim_text(profile.display_name) + "]\r\n";
    if constexpr (kHasLinkedPrinters<Profile>) {
        for (const std::string& printer : profile.linked_printers)
            append_line(text, kLinkedPrintersKey, printer);
    }
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        append_line(text, row.key, setting_value_text(profile, row));
    }
    return text;
}

template <class Profile>
bool write_profile_ini_dated(Profile& profile, const std::string& text, std::FILE* file) {
    if (!file) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    profile.profile_date = current_timestamp();
    std::string date_line;
    append_line(date_line, kProfileDateKey, profile.profile_date);
    // The second fwrite comes before "&& written", so it runs even when the first write came up
    // short.
    written = std::fwrite(date_line.data(), 1, date_line.size(), file) == date_line.size() && written;
    return written;
}

template <class Profile>
const char* set_profile_setting(Profile& profile, std::string_view key, std::string_view value) {
    if (setting_keys_equal(key, kProfileDateKey)) {
        profile.profile_date.assign(value);
        return kProfileDateKey;
    }
    if constexpr (kHasLinkedPrinters<Profile>) {
        if (setting_keys_equal(key, kLinkedPrintersKey)) {
            profile.linked_printers.emplace(value);
            return kLinkedPrintersKey;
        }
    }
    const SettingRow<Profile>* row = find_setting_row(Profile::settings_table(), key);
    if (!row) return nullptr;
    set_setting_from_text(profile, *row, value);
    // Example: "Layer_Height" comes back in the table's spelling, which callers can use as a
    // stable identity for the setting.
    return row->key;
}

template <class Profile>
const char* set_profile_setting_or_name(Profile& profile, std::string_view key, std::string_view value) {
    if (setting_keys_equal(key, Profile::kNameKey)) {
        profile.display_name.assign(value);
        return Profile::kNameKey;
    }
    return profile.set_by_key(key, value);
}

// Returns a header when the first non-control byte is "[", a setting when the line holds "=", and
// otherwise an IniLine left at its defaults. name and value are views into `line`, so they live
// only as long as its text. Setting names and values are not trimmed.
IniLine classify_ini_line(std::string_view line) {
    IniLine result;
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
    std::size_t first = 0;
    while (first < line.size() && static_cast<unsigned char>(line[first]) <= ' ') ++first;
    if (first < line.size() && line[first] == '[') {
        std::string_view inside = line.substr(first + 1);
        // The name runs to the last "]", so that names holding "]" or "[" come back whole.
        const std::size_t close = inside.rfind(']');
        if (close != std::string_view::npos) inside = inside.substr(0, close);
        // "[]" and "[ ]"-like lines differ: "[]" is not a header at all, while "[ ]" is a header
        // whose trimmed name is empty.
        if (inside.empty()) return result;
        result.kind = IniLine::Kind::header;
        // The trimmed name is a sub-range of the line, so no copy is needed.
        std::size_t begin = 0;
        std::size_t end = inside.size();
        // Trims control bytes, the space and DEL from both ends of the name.
        const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 32 || c == 127; };
        while (begin < end && trimmed(inside[begin])) ++begin;
        while (end > begin && trimmed(inside[end - 1])) --end;
        result.name = inside.substr(begin, end - begin);
        return result;
    }
    // The first "=" splits, so "k=a=b" gives the name "k" and the value "a=b", and "=5" gives an
    // empty name.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return result;
    result.kind = IniLine::Kind::setting;
    result.name = line.substr(0, equals);
    result.value = line.substr(equals + 1);
    return result;
}

// The whole trimmed text must be one number. Non-real types take only an optional sign and digits.
// A real takes anything from_chars consumes fully, and an out-of-range value still counts, so
// "1e999" is true while "inf" and "" are false.
bool is_number_text(std::string_view text, SettingType type) {
    const std::string trimmed = trim_spaces(text);
    std::string_view number = trimmed;
    if (type != SettingType::real) return !number.empty() && leading_integer_length(number) == number.size();
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.remove_prefix(1);
    // from_chars also reads "nan" and "inf", which are no settings: a number starts with a digit or ".".
    if (number.empty() || !(is_digit(number[0]) || number[0] == '.')) return false;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return end == number.data() + number.size() &&
           (error == std::errc() || error == std::errc::result_out_of_range);
}

// Traced for an int row: " 5" is starts_with_blank, "5x" is partly, "5.5" is not_whole,
// "3000000000" is too_large and "12" is whole. For a real row, "1e-50" is too_small and "1.5.3" is
// partly.
NumberReading number_reading(std::string_view text, SettingType type) {
    // The leading blank is tested before trimming, so a blank-led number is reported as that,
    // whatever else is true of it.
    if (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        return is_number_text(text, type) ? NumberReading::starts_with_blank : NumberReading::not_a_number;
    const std::string trimmed = trim_spaces(text);
    std::string_view number = trimmed;
    if (type != SettingType::real) {
        const std::size_t length = leading_integer_length(number);
        if (length == 0) return NumberReading::not_a_number;
        if (length < number.size())
            return is_number_text(number, SettingType::real) ? NumberReading::not_whole
                                                             : NumberReading::partly;
        // For unsigned rows only the magnitude is checked, so "-1" counts as whole even though
        // parse_setting_unsigned wraps it.
        std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
        if (type != SettingType::unsigned_integer)
            limit = std::uint64_t{std::numeric_limits<int>::max()} + (number[0] == '-' ? 1 : 0);
        return read_saturated(number, limit).magnitude > limit ? NumberReading::too_large
                                                               : NumberReading::whole;
    }
    if (!is_number_text(number, SettingType::real)) {
        // Leading digits that read as a number, with more after them ("3x", "1.5.3", "0x10").
        const std::string_view lead = leading_float_text(number);
        return !lead.empty() && lead.size() < number.size() && is_number_text(lead, SettingType::real)
                   ? NumberReading::partly
                   : NumberReading::not_a_number;
    }
    // Safe to index: is_number_text accepted the text, so it is non-empty.
    if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
    float value = 0.0f;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc::result_out_of_range) return NumberReading::whole;
    return decimal_text_overflows(number) ? NumberReading::too_large : NumberReading::too_small;
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The lines of a text, each without its line end; "\r\n" ends one line, not two.
class IniLines {
  public:
    // Each "\r", "\n" or "\r\n" ends one line, and a final line end adds no empty line. Example:
    // "a\n" yields one line, "a\n\n" yields "a" and "", and "\n\r" yields two empty lines.
    explicit IniLines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        std::size_t line_end = text_.find_first_of("\r\n", position_);
        if (line_end == std::string_view::npos) line_end = text_.size();
        line = text_.substr(position_, line_end - position_);
        ++number_;
        if (line_end + 1 < text_.size() && text_[line_end] == '\r' && text_[line_end + 1] == '\n') ++line_end;
        position_ = line_end + 1;
        return true;
    }
    // The count of lines returned so far, which is the 1-based number of the latest line.
    int number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
    int number_ = 0;
};

// What a zero byte at `cut` of `text` drops: the rest of its line and every line after it.
template <class Profile>
ZeroByteCut zero_byte_cut(std::string_view text, std::size_t cut) {
    ZeroByteCut result;
    IniLines before(text.substr(0, cut));
    std::string_view line;
    while (before.next(line)) {
    }
    // A zero byte at the start of a line is on that line, not on the one before.
    result.line = before.number() + (cut == 0 || text[cut - 1] == '\r' || text[cut - 1] == '\n' ? 1 : 0);
    // `cut` indexes a byte of `text`, so cut + 1 is at most its size.
    const std::string_view rest = text.substr(cut + 1);
    const std::size_t rest_of_line = rest.find_first_of("\r\n");
    // Only the name key and table keys are listed; profile_date and linked_printers lines are not.
    const auto note_key = [&](std::string_view piece) {
        const IniLine dropped = classify_ini_line(piece);
        if (dropped.kind != IniLine::Kind::setting) return;
        if (setting_keys_equal(dropped.name, Profile::kNameKey) ||
            find_setting_row(Profile::settings_table(), dropped.name) != nullptr)
            result.keys_dropped.emplace_back(dropped.name);
    };
    note_key(rest.substr(0, rest_of_line));
    if (rest_of_line == std::string_view::npos) return result;
    IniLines after(rest.substr(rest_of_line));
    while (after.next(line)) note_key(line.substr(0, line.find('\0')));
    // The line end that closes the zero byte's own line counts as an empty first line.
    result.lines_dropped = std::max(0, after.number() - 1);
    return result;
}

// The number the setting's own range (the table's bounds) leaves of what the record holds.
template <class Profile>
double number_in_bounds(const Profile& profile, const SettingRow<Profile>& row) {
    if (row.type == SettingType::integer) {
        int value = member_of<int>(profile, row);
        clamp_number(value, row.bounds);
        return value;
    }
    float value = member_of<float>(profile, row);
    if (std::isnan(value)) value = static_cast<float>(row.default_number);
    clamp_number(value, row.bounds);
    return value;
}

bool is_number_type(SettingType type) {
    return type == SettingType::integer || type == SettingType::unsigned_integer ||
           type == SettingType::flag || type == SettingType::real;
}

// The notes on the values of one section: each number that is not wholly one as written or that its range
// moves, when its line is read, and at the section's end each whole number that the kind's clamp changes to
// go with the section's other settings (an extruder beyond the printer's count, say).
template <class Profile>
class SectionValueNotes {
  public:
    explicit SectionValueNotes(IniReadNotes& notes)
        : notes_(notes), lines_(Profile::settings_table().size()) {}

    // `current` already holds the assigned value. Example: an int row with bounds [1, 10] read
    // from "15" gives read 15 and kept 10, so fit is above and used is "10".
    void read(const Profile& current, const char* key, const IniLine& line, int line_number) {
        const SettingTable<Profile> table = Profile::settings_table();
        const SettingRow<Profile>* row = find_setting_row(table, key);
        if (!row || !is_number_type(row->type)) return;
        ValueNote note;
        note.line = line_number;
        note.key = row->key;
        note.value = line.value;
        note.reading = number_reading(line.value, row->type);
        note.read = setting_value_text(current, *row);
        note.used = note.read;
        if (row->type == SettingType::integer || row->type == SettingType::real) {
            const double read = number_of(current, *row);
            const double kept = number_in_bounds(current, *row);
            note.fit = kept < read ? RangeFit::above : kept > read ? RangeFit::below : RangeFit::inside;
            note.used = number_text(row->type, kept);
            note.refused = slice_refuses(*row, kept, read);
        }
        // Only whole-number rows are kept for end(), where a later line for the same key replaces
        // the earlier one. They are kept even when nothing about them is noted now.
        if (row->type == SettingType::integer) lines_[static_cast<std::size_t>(row - table.data())] = note;
        // Values that read wholly and sit inside their range go out now only if end() later finds
        // the profile's clamp moves them.
        if (note.reading != NumberReading::whole || note.fit != RangeFit::inside)
            notes_.values.push_back(std::move(note));
    }

    // Clamps a copy so the stored profile keeps its values as read. A remembered number that
    // clamp_profile moves beyond its own bounds is noted as fitting other settings. lines_ is then
    // emptied for the next section.
    void end(const Profile& current) {
        const SettingTable<Profile> table = Profile::settings_table();
        bool any = false;
        for (const std::optional<ValueNote>& line : lines_) any = any || line.has_value();
        if (any) {
            Profile clamped = current;
            clamped.clamp_profile();
            for (std::size_t i = 0; i < lines_.size(); ++i) {
                if (!lines_[i]) continue;
                const double kept = number_of(clamped, table[i]);
                // Comparing with the bounds-only value, not the read one, keeps a move already
                // noted as above or below from being noted twice.
                if (kept == number_in_bounds(current, table[i])) continue;
                ValueNote note = *lines_[i];
                note.fit = RangeFit::other_settings;
                note.used = number_text(SettingType::integer, kept);
                notes_.values.push_back(std::move(note));
            }
        }
        for (std::optional<ValueNote>& line : lines_) line.reset();
    }

  private:
    IniReadNotes& notes_;
    std::vector<std::optional<ValueNote>> lines_;  // the last line of each whole-number row, by row
};

// Notes a key that is unknown only because blanks or tabs surround it.
template <class Profile>
void note_blanked_key(std::string_view key, int line_number, IniReadNotes& notes) {
    std::size_t begin = 0, end = key.size();
    while (begin < end && is_blank(key[begin])) ++begin;
    while (end > begin && is_blank(key[end - 1])) --end;
    if (begin == 0 && end == key.size()) return;
    const std::string_view bare = key.substr(begin, end - begin);
    const char* known = nullptr;
    if (setting_keys_equal(bare, Profile::kNameKey)) known = Profile::kNameKey;
    if (setting_keys_equal(bare, kProfileDateKey)) known = kProfileDateKey;
    if (kHasLinkedPrinters<Profile> && setting_keys_equal(bare, kLinkedPrintersKey))
        known = kLinkedPrintersKey;
    if (const SettingRow<Profile>* row = find_setting_row(Profile::settings_table(), bare)) known = row->key;
    if (known) notes.blanked_keys.push_back({line_number, std::string(key), known});
}

}  // namespace

template <class Profile>
std::vector<Profile> read_profiles_from_ini_text(std::string_view text, IniReadNotes* notes) {
    // The text ends at a zero byte, as a file read as a C text does; what that drops is said.
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        // The cut is measured on the whole text, before it is shortened below.
        if (notes) notes->zero_byte = zero_byte_cut<Profile>(text, zero);
        text = text.substr(0, zero);
    }
    std::vector<Profile> profiles;
    Profile current;
    bool has_data = false;
    std::optional<SectionValueNotes<Profile>> values;
    if (notes) values.emplace(*notes);
    // values->end runs before the move, so it still sees the section's values.
    const auto end_section = [&] {
        if (!has_data) return;
        if (values) values->end(current);
        profiles.push_back(std::move(current));
    };
    IniLines lines(text);
    std::string_view text_line;
    while (lines.next(text_line)) {
        const IniLine line = classify_ini_line(text_line);
        if (line.kind == IniLine::Kind::header) {
            end_section();
            // Replaces the moved-from profile, so each section starts from defaults whether or not
            // the last one was kept.
            current = Profile();
            current.section_name.assign(line.name);
            has_data = false;
        } else if (line.kind == IniLine::Kind::setting) {
            // Returns the known key, or nullptr when the key is unknown, in which case the line
            // does not count as data.
            const char* key = current.set_by_key_or_name(line.name, line.value);
            if (!key) {
                if (notes) note_blanked_key<Profile>(line.name, lines.number(), *notes);
                continue;
            }
            has_data = true;
            // Runs after the assignment, so the notes compare the parsed value with the bounded
            // one.
            if (values) values->read(current, key, line, lines.number());
        }
    }
    end_section();
    return profiles;
}

// Emits every template here for one profile type, so the definitions can stay in this file; a type
// used with these functions needs its own line below.
#define PLYVANDER_INSTANTIATE_PROFILE_INI(Profile)                                                           \
    template void apply_setting_defaults<Profile>(Profile&);                                                 \
    template std::string setting_value_text<Profile>(const Profile&, const SettingRow<Profile>&);            \
    template void set_setting_from_text<Profile>(Profile&, const SettingRow<Profile>&, std::string_view);    \
    template void clamp_setting_bounds<Profile>(Profile&);                                                   \
    template std::string profile_ini_text<Profile>(const Profile&);                                          \
    template bool write_profile_ini_dated<Profile>(Profile&, const std::string&, std::FILE*);                \
    template const char* set_profile_setting<Profile>(Profile&, std::string_view, std::string_view);         \
    template const char* set_profile_setting_or_name<Profile>(Profile&, std::string_view, std::string_view); \
    template std::vector<Profile> read_profiles_from_ini_text<Profile>(std::string_view, IniReadNotes*);

PLYVANDER_INSTANTIATE_PROFILE_INI(PrinterProfile)
PLYVANDER_INSTANTIATE_PROFILE_INI(MaterialProfile)
PLYVANDER_INSTANTIATE_PROFILE_INI(StyleProfile)
PLYVANDER_INSTANTIATE_PROFILE_INI(SupportProfile)
template void apply_setting_defaults<SliceSettings>(SliceSettings&);
