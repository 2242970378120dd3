/*
 * Turns dropped text into file names. dropped_file_names turns backslashes into "/" and splits the
 * text at line feeds. name_of_line then strips a carriage return and either hands a file URI to
 * path_of_file_uri or turns only "%20" into blanks. path_of_file_uri cuts the scheme and host and
 * has decode_uri_escapes decode the rest.
 */
#include "view/dropped_files.h"

namespace {

// Returns the value of one hexadecimal digit in either case, or -1 for any other character, which
// the decoder reads as "not an escape".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // Searching again from past the inserted text keeps a replacement that itself contains `from`
    // from being replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

const std::string kFileScheme = "file://";

bool is_file_uri(const std::string& text) {
    return text.compare(0, kFileScheme.size(), kFileScheme) == 0;
}

// One line of the dropped text as a file name.
std::string name_of_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_file_uri(line)) return path_of_file_uri(line);
    replace_all(line, "%20", " ");
    return line;
}

}  // namespace

std::string path_of_file_uri(const std::string& text) {
    if (!is_file_uri(text)) return text;
    // "file:///path" or "file://host/path": the path starts at the first "/" after the scheme.
    const size_t path_start = text.find('/', kFileScheme.size());
    if (path_start == std::string::npos) return {};
    std::string name = decode_uri_escapes(text.substr(path_start));
    // An escaped NUL would cut the name short wherever it is used as a C string: no such file is opened.
    if (name.find('\0') != std::string::npos) return {};
    return name;
}

std::string decode_uri_escapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both following characters must be hex digits, so "a%20b" gives "a b" while "%zz", or a
        // "%2" at the very end, is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<std::string> dropped_file_names(const std::string& text) {
    std::string copy = text;
    // Backslashes are turned before any decoding, so an escaped "%5C" in a URI still decodes to a
    // backslash.
    replace_all(copy, "\\", "/");
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t feed = copy.find('\n'); feed != std::string::npos; feed = copy.find('\n', start)) {
        std::string name = name_of_line(copy.substr(start, feed - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = feed + 1;
    }
    std::string last = name_of_line(copy.substr(start));
    // A last line of "ab.c" (4 characters) is dropped, while "a.stl" (5) is kept.
    if (last.size() > 4) names.push_back(std::move(last));
    return names;
}
