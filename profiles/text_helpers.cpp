/*
 * Implements the shared text, path and file helpers as free functions that keep no state between
 * calls. Case-insensitive comparison decodes UTF-8 with `next_code_point` and folds each code
 * point with `fold_case`; `compare_text_ignoring_case`, `equal_ignoring_case`, `same_profile_name`
 * and `case_folded_key` all go through that pair, so they agree on which texts match. Trimming
 * goes through `trimmed_part`, and line-end handling goes through `collapse_line_ends`, which is
 * built on `replace_all`. The file helpers ask `file_exists` before naming, removing or renaming,
 * and `read_text_file` turns an open FILE into a normalised stream and closes it.
 */
#include "profiles/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/regular_file.h"

namespace {

// These three numbers are joined with dots in `version_text`.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 6;
constexpr int kVersionPatch = 4;

// Position of the last "/" or "\" of a path, or npos.
std::size_t last_separator(std::string_view path) {
    return path.find_last_of("/\\");
}

bool in_trim_set(unsigned char byte, bool trim_delete) {
    // Bytes 0..32 cover every control byte and the space. Byte 127 joins them only when
    // `trim_delete` is set, which is the `trim_text` case.
    return byte <= 32 || (trim_delete && byte == 127);
}

std::string_view trimmed_part(std::string_view text, bool trim_delete) {
    std::size_t first = 0;
    while (first < text.size() && in_trim_set(static_cast<unsigned char>(text[first]), trim_delete)) ++first;
    std::size_t end = text.size();
    while (end > first && in_trim_set(static_cast<unsigned char>(text[end - 1]), trim_delete)) --end;
    return text.substr(first, end - first);
}

// Collapses CR and doubled LF the way every text reader of the program does.
std::string collapse_line_ends(std::string_view text) {
    // For example, "\r\n" becomes "\n\n" and then "\n". Because each pass resumes after its
    // replacement, four LFs become two, not one.
    return replace_all(replace_all(text, "\r", "\n"), "\n\n", "\n");
}

// Decodes the UTF-8 sequence at `text[position]` and moves past it. A byte that starts no valid sequence
// is taken as itself (above the Unicode range, so it never equals a letter).
char32_t next_code_point(std::string_view text, std::size_t& position) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(position);
    int length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF match none of these ranges, keep length 0 and are taken
    // as lone bytes.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    // A lead byte whose sequence would run past the end is also taken alone. The 0x110000 offset
    // keeps each such byte apart from every real code point and from the other lead bytes.
    if (length == 0 || position + length > text.size()) {
        ++position;
        return 0x110000 + lead;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char continuation = byte(position + i);
        // A byte that is not of the form 10xxxxxx stops the decode. Only the lead byte is
        // consumed, so the following bytes are decoded again on their own.
        if ((continuation & 0xC0) != 0x80) {
            ++position;
            return 0x110000 + lead;
        }
        // For example, C3 A9 gives lead bits 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (continuation & 0x3F);
    }
    position += length;
    return code;
}

// The small letter of a capital of the scripts profile names are usually written in.
char32_t fold_case(char32_t c) {
    // For example, 'A' (65) becomes 'a' (97). Latin-1 capitals 0xC0..0xDE move up by 32, except
    // 0xD7, which the code leaves alone.
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
    // In these ranges capitals sit on even code points and their small letters on the next odd
    // one, so setting bit 0 folds them, e.g. 0x100 to 0x101. In the next two ranges the capitals
    // are odd and step up by one.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) != 0 ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

template <class Number>
std::string format_integer(Number value) {
    // Sixteen bytes hold any 32-bit value with its sign (at most 11 characters), so `to_chars`
    // never runs out of room for the two callers below.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool is_c_space(char c) {
    // Matches the space and bytes 9..13 ('\t' through '\r'), the blanks that C's isspace accepts
    // in the "C" locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// ---- Texts ----

std::string current_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // A failed clock read or a failed local-time conversion gives an empty text rather than a
    // wrong date.
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return {};
    char buffer[128];
    // strftime returns 0 when the text does not fit, but the fixed 19-character format fits the
    // 128-byte buffer.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    // Built in one pass from left to right: the text after a match is copied once, never moved again, and
    // an inserted replacement is never searched.
    std::string result;
    // Reserving the input size is enough whenever the replacement is no longer than the search.
    result.reserve(text.size());
    std::size_t copied = 0;
    std::size_t found = 0;
    while ((found = text.find(search, copied)) != std::string_view::npos) {
        result.append(text, copied, found - copied);
        result.append(replacement);
        copied = found + search.size();
    }
    result.append(text, copied, std::string_view::npos);
    return result;
}

std::string version_text() {
    // The platform the program was built for and its word size, as "Linux64".
#if defined(_WIN32)
    constexpr const char* kPlatform = "Win";
#elif defined(__APPLE__)
    constexpr const char* kPlatform = "Mac";
#else
    constexpr const char* kPlatform = "Linux";
#endif
    // The pointer size is turned into bits: 8 bytes give 64 and 4 give 32.
    constexpr int kWordSizeBits = static_cast<int>(sizeof(void*) * 8);
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionPatch) + " Release " + kPlatform + std::to_string(kWordSizeBits);
}

std::string normalize_line_endings(std::string_view text, bool to_crlf) {
    // For example, with `to_crlf` set, "a\r\nb" collapses to "a\nb" and becomes "a\r\nb" again, so
    // mixed endings come out uniform.
    std::string result = collapse_line_ends(text);
    if (to_crlf) result = replace_all(result, "\n", "\r\n");
    return result;
}

std::string trim_text(std::string_view text) {
    return std::string(trimmed_part(text, true));
}

std::string trim_spaces(std::string_view text) {
    return std::string(trimmed_part(text, false));
}

bool same_profile_name(std::string_view a, std::string_view b) {
    // Both names are trimmed of blanks first, so "PLA " and "pla" reach the comparison as texts of
    // equal length.
    return equal_ignoring_case(trimmed_part(a, false), trimmed_part(b, false));
}

std::string visible_control_bytes(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Tab is tested before the general control range, since it would otherwise show as "<9>".
        // Byte 13, for example, shows as "<13>".
        if (c == '\t')
            shown += "<TAB>";
        else if (static_cast<unsigned char>(c) < 32 || c == 127)
            shown += "<" + std::to_string(static_cast<unsigned char>(c)) + ">";
        else
            shown += c;
    }
    return shown;
}

std::string sanitise_profile_name(std::string_view name) {
    std::string result(name);
    // For example, "a__b" becomes "a--b" here and "a-b" after the "--" pass below.
    for (const char* reserved : {"&", "/", "@", "_", "\\", "[", "]", "<", ">"}) {
        result = replace_all(result, reserved, "-");
    }
    result = replace_all(result, "--", "-");
    result = replace_all(result, "  ", " ");
    // The text is cut first and trimmed last, so a cut that ends on a blank leaves no trailing
    // blank.
    return trim_spaces(cut_utf8_text(result, kMaxProfileNameBytes));
}

int compare_text_ignoring_case(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto byte_a = static_cast<unsigned char>(a[i]), byte_b = static_cast<unsigned char>(b[j]);
        // Plain ASCII, the bytes of most names, needs no decoding.
        if (byte_a < 0x80 && byte_b < 0x80) {
            const char32_t ca = fold_case(byte_a), cb = fold_case(byte_b);
            if (ca != cb) return ca < cb ? -1 : 1;
            ++i, ++j;
            continue;
        }
        // Otherwise both sides decode one whole code point. A multi-byte character is compared as
        // one unit, and i and j may move by different byte counts.
        const char32_t ca = fold_case(next_code_point(a, i));
        const char32_t cb = fold_case(next_code_point(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one text runs out first, the longer one orders after the shorter, so "ab" comes after
    // "a".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compare_text_ignoring_case(a, b) == 0;
}

std::u32string case_folded_key(std::string_view text) {
    std::u32string key;
    // Each code point takes at least one byte, so the byte count bounds the key length.
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) key += fold_case(next_code_point(text, i));
    return key;
}

std::vector<std::string> split_string(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t position = 0;
    std::size_t match;
    while ((match = text.find(separator, position)) != std::string_view::npos) {
        pieces.emplace_back(text.substr(position, match - position));
        // For example, "a,b," with "," gives "a" and "b" in this loop, then the empty tail ""
        // below.
        position = match + separator.size();
    }
    pieces.emplace_back(text.substr(position));
    return pieces;
}

std::string pad_to_width(std::string& text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// ---- Numbers ----

std::string format_float_text(float value) {
    // to_chars with a precision formats exactly as printf "%g" does in the "C" locale.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string format_int_text(std::int32_t value) {
    return format_integer(value);
}

std::string format_unsigned_text(std::uint32_t value) {
    return format_integer(value);
}

// ---- Paths ----

std::string directory_part(std::string_view path) {
    // Scans from the last byte down to index 1 only, so a separator in the first byte is never
    // taken and "/app" gives "".
    for (std::size_t p = path.size(); p-- > 1;) {
        if (path[p] == '/' || path[p] == '\\') return replace_all(path.substr(0, p), "\\", "/");
    }
    return {};
}

std::string normalize_folder_path(std::string_view path) {
    std::string result = replace_all(path, "\\", "/");
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string file_extension_text(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::size_t separator = last_separator(path);
    // A dot before the last separator belongs to a folder name, so "dir.v2/file" has no extension.
    if (separator != std::string_view::npos && separator > dot) return {};
    return std::string(path.substr(dot));
}

std::string file_name_part(std::string_view path) {
    const std::size_t separator = last_separator(path);
    if (separator == std::string_view::npos) return std::string(path);
    return std::string(path.substr(separator + 1));
}

// ---- Files ----

bool file_exists(const std::string& path) {
    // Asked without opening: a named pipe would keep an open waiting for a writer.
    return names_readable_entry(path);
}

bool remove_file_if_exists(const std::string& path) {
    // An absent file counts as done, so the result is false only when a removal was tried and
    // failed.
    if (!file_exists(path)) return true;
    return std::remove(path.c_str()) == 0;
}

std::string available_file_name(const std::string& path, bool avoid_overwrite,
                                std::string_view extension_text) {
    if (!avoid_overwrite) return path;

    // With an empty `extension_text` this searches for "." alone, which is the same as the plain
    // fallback.
    std::size_t dot = path.rfind("." + std::string(extension_text));
    if (dot == std::string::npos) dot = path.rfind('.');
    std::string stem = path;
    std::string extension;
    const std::size_t separator = last_separator(path);
    // A dot inside a folder name is ignored, and the whole path becomes the stem. For example,
    // "out/part.gcode" with "gcode" splits into "out/part" and ".gcode".
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) {
        stem = path.substr(0, dot);
        extension = path.substr(dot);
    }

    if (!file_exists(path)) return path;
    for (unsigned long i = 0;; ++i) {
        // For example, if "part.gcode" exists, "part(0).gcode" is tried next, then
        // "part(1).gcode". The loop has no bound and ends at the first free name.
        std::string candidate = stem + "(" + std::to_string(i) + ")" + extension;
        if (!file_exists(candidate)) return candidate;
    }
}

bool rename_file_to_available(const std::string& path, const std::string& new_path) {
    if (!file_exists(path)) return false;
    const std::string target = new_path.empty() ? available_file_name(path, true, "") : new_path;
    // rename() replaces an existing target on POSIX; the contract is that an existing target fails.
    if (file_exists(target)) return false;
    return std::rename(path.c_str(), target.c_str()) == 0;
}

void read_text_file(std::FILE* file, std::stringstream& stream, std::size_t byte_limit, NulBytes nul) {
    // clear resets the stream's error flags and str empties it, so a stream reused after an
    // earlier read starts fresh.
    stream.clear();
    stream.str(std::string());
    // Without skipws, formatted character extraction keeps blanks and line ends.
    stream.unsetf(std::ios::skipws);
    if (file == nullptr) return;

    // The measured size only sizes the buffer: a folder opened as a file reports a nonsense size, and a
    // file may change while it is read. The bytes are read until the end or the limit.
    std::string bytes;
    long size_bytes = -1;
    // A failed seek leaves the size at -1, which only skips the reservation; rewind returns to the
    // start either way.
    if (std::fseek(file, 0, SEEK_END) == 0) size_bytes = std::ftell(file);
    std::rewind(file);
    constexpr std::size_t kMaxReserveBytes = std::size_t{64} << 20;
    if (size_bytes > 0) {
        std::size_t expected = static_cast<std::size_t>(size_bytes);
        if (byte_limit != 0 && byte_limit < expected) expected = byte_limit;
        // The reservation is capped at 64 MiB, so a huge reported size cannot force a huge
        // allocation up front.
        bytes.reserve(std::min(expected, kMaxReserveBytes) + 1);
    }
    char buffer[65536];
    for (;;) {
        std::size_t wanted = sizeof buffer;
        // `bytes.size()` never exceeds `byte_limit`, so the subtraction cannot wrap. When the
        // limit is reached, `wanted` becomes 0 and reading stops.
        if (byte_limit != 0) wanted = std::min(wanted, byte_limit - bytes.size());
        if (wanted == 0) break;
        const std::size_t got = std::fread(buffer, 1, wanted, file);
        // A read of 0 bytes means end of file or a read error, and either one ends the text.
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    // The file is closed here whenever it is not null, so the caller must not close it again.
    std::fclose(file);

    const std::size_t first_nul = nul == NulBytes::end_text ? bytes.find('\0') : std::string::npos;
    // The NUL cut comes before line-end collapsing, so bytes after the NUL never reach the stream.
    if (first_nul != std::string::npos) bytes.resize(first_nul);
    stream.str(collapse_line_ends(bytes));
    stream.seekg(0);
}

std::string cut_utf8_text(std::string_view text, std::size_t most_bytes) {
    if (text.size() <= most_bytes) return std::string(text);
    std::size_t end = most_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

long long leading_integer(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each step keeps the value at or below INT_MAX * 10 + 9, so a long run of
        // digits cannot overflow a long long. For example, "  -12abc" gives -12.
        if (value > INT_MAX) value = INT_MAX;
    }
    return negative ? -value : value;
}

std::optional<double> number_in_text(std::string_view text) {
    while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c_space(text.back())) text.remove_suffix(1);
    bool negative = false;
    // The sign is removed by hand because from_chars does not accept a leading '+'. After this one
    // sign, a second sign fails the digit-or-point test below, so "--1" gives nothing.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars also reads "inf" and "nan": a number starts with a digit or a point.
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return {};
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range value such as "1e999" sets ec, and any unread trailing byte fails the
    // whole-text test, so "3 copies" gives nothing.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return {};
    return negative ? -value : value;
}

double leading_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars itself reads a leading '-', so without this check "--5" would come out as 5.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;  // one sign only
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // A result that is out of range is not treated as a failure. Any other error, such as there
    // being no digits, gives 0.
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) return 0.0;
    return negative ? -value : value;
}
