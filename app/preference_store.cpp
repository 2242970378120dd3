/*
 * Keeps a preferences file in the toolkit's text format as named groups of key/value maps. The
 * constructor reads the file once, parsing group headers, key:value lines and "+" continuations,
 * then unescapes every value. Lookups return text cut to kTextLimit or a leading number read in
 * the "C" locale, with the fallback for a missing key. Setters mark the store changed only when a
 * value differs, and save rewrites the whole file through a FileReplacement, escaping values and
 * splitting them into lines. new_unique_id is independent of the store and produces a random hex
 * identifier.
 */
#include "app/preference_store.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <type_traits>

#include "platform/c_locale_format.h"
#include "platform/regular_file.h"
#include "profiles/text_helpers.h"

namespace {

constexpr const char* kFileTitle = "; FLTK preferences file format 1.0";
// The toolkit writes long values as a first piece and "+" continuation lines.
constexpr std::size_t kFirstPieceBytes = 60;
constexpr std::size_t kContinuationBytes = 80;

// Backslash escapes for the file: "\\", "\"", "\n", "\r" and octal for the other control bytes.
std::string escape_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 32 || byte == 127) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            out += octal;
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else if (next >= '0' && next <= '7') {
            int value = 0;
            size_t digits = 0;
            // Reads at most three octal digits, so "\0111" yields a tab followed by "1".
            while (digits < 3 && i + digits < text.size() && text[i + digits] >= '0' &&
                   text[i + digits] <= '7')
                value = value * 8 + (text[i + digits++] - '0');
            // Three octal digits can reach 511 ("\777"), so only the low byte is kept.
            out += static_cast<char>(value & 0xff);
            // The loop's own ++i then steps past the last digit.
            i += digits - 1;
        } else {
            // Any other escaped character stands for itself, which covers "\\" and "\"".
            out += next;
        }
    }
    return out;
}

// The leading number of a text (blanks skipped), as strtod/strtol read it but always in the "C" locale;
// 0 when there is none.
template <class Number>
Number leading_number(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    // from_chars accepts no "+", so one is skipped here: " +12abc" gives 12.
    if (start < text.size() && text[start] == '+') ++start;
    Number value{};
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if constexpr (std::is_floating_point_v<Number>) {
        std::from_chars(first, last, value, std::chars_format::general);
    } else {
        std::from_chars(first, last, value);
    }
    // from_chars leaves value untouched on failure, so text with no number, or one out of range,
    // gives 0.
    return value;
}

std::string home_folder() {
    // Tries HOME first, then the account database, then the working folder.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) return account->pw_dir;
    return ".";
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) {
    read_file();
}

std::string PreferenceStore::user_store_path(std::string_view vendor, std::string_view application) {
    return home_folder() + "/.fltk/" + std::string(vendor) + "/" + std::string(application) + ".prefs";
}

void PreferenceStore::read_file() {
    const RegularFileBytes file = read_regular_file(path_, kMostFileBytes);
    if (file.status != RegularFileStatus::opened) {
        // A file that cannot be read for lack of permission stays as before: an empty store.
        if (file.status == RegularFileStatus::not_regular || file.status == RegularFileStatus::too_large)
            read_refusal_ = regular_file_refusal(file);
        return;
    }
    const std::string& content = file.bytes;
    // was_read_ is set only for a file that opened, even if it holds no entries.
    was_read_ = true;

    std::map<std::string, std::string>* group = nullptr;
    std::string* last_value = nullptr;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        // Accepts CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // save writes groups as "[./name]". A missing "]" takes the rest of the line as the
            // name.
            if (name.rfind("./", 0) == 0) name.erase(0, 2);
            // "[.]" is the root group; lines under it, and lines before any group, are dropped.
            group = name == "." ? nullptr : &groups_[name];
            last_value = nullptr;
            continue;
        }
        if (line[0] == '+') {
            // Continuations join the raw text before unescaping, so an escape split by save's
            // chunking is rejoined whole.
            if (last_value) *last_value += line.substr(1);
            continue;
        }
        if (!group) continue;
        const size_t colon = line.find(':');
        const std::string key = line.substr(0, colon);
        last_value = &(*group)[key];
        *last_value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    }
    // Values are kept unescaped.
    for (auto& [name, entries] : groups_)
        for (auto& [key, value] : entries) value = unescape_value(value);
}

bool PreferenceStore::has(std::string_view group, std::string_view key) const {
    const auto found = groups_.find(std::string(group));
    return found != groups_.end() && found->second.count(std::string(key)) > 0;
}

std::string PreferenceStore::text(std::string_view group, std::string_view key,
                                  std::string_view fallback) const {
    const auto found = groups_.find(std::string(group));
    if (found == groups_.end()) return std::string(fallback);
    const auto entry = found->second.find(std::string(key));
    if (entry == found->second.end()) return std::string(fallback);
    return entry->second.substr(0, kTextLimit);
}

int PreferenceStore::integer(std::string_view group, std::string_view key, int fallback) const {
    // has is checked first so a missing key gives the fallback, while a present key that holds no
    // number gives 0.
    if (!has(group, key)) return fallback;
    return leading_number<int>(text(group, key, ""));
}

double PreferenceStore::real(std::string_view group, std::string_view key, double fallback) const {
    if (!has(group, key)) return fallback;
    return leading_number<double>(text(group, key, ""));
}

void PreferenceStore::set_text(std::string_view group, std::string_view key, std::string_view value) {
    std::string& stored = groups_[std::string(group)][std::string(key)];
    // An equal value leaves changed_ alone, so save can skip rewriting the file.
    if (stored == value) return;
    stored = std::string(value);
    changed_ = true;
}

void PreferenceStore::set_integer(std::string_view group, std::string_view key, int value) {
    set_text(group, key, std::to_string(value));
}

void PreferenceStore::set_real(std::string_view group, std::string_view key, double value) {
    // "%g" keeps six significant digits, so 0.1234567 is stored as "0.123457".
    set_text(group, key, c_format("%g", value));
}

bool PreferenceStore::save() {
    // When there is nothing to write, save reports success.
    if (read_only() || !changed_) return true;
    const std::filesystem::path file_path(path_);
    std::error_code error;
    // A failure here is not checked; it shows up when the replacement file cannot be written.
    if (file_path.has_parent_path()) std::filesystem::create_directories(file_path.parent_path(), error);

    std::string out = std::string(kFileTitle) + "\n";
    // The vendor and application come from the path's folder name and file stem, the layout
    // user_store_path builds.
    out += "; vendor: " + file_path.parent_path().filename().string() + "\n";
    out += "; application: " + file_path.stem().string() + "\n\n[.]\n\n";
    for (const auto& [name, entries] : groups_) {
        out += "\n[./" + name + "]\n\n";
        for (const auto& [key, value] : entries) {
            const std::string escaped = escape_value(value);
            out += key + ":" + escaped.substr(0, kFirstPieceBytes) + "\n";
            // A 200-byte escaped value is written as a 60-byte first line, then "+" lines of 80
            // and 60 bytes.
            for (size_t at = kFirstPieceBytes; at < escaped.size(); at += kContinuationBytes)
                out += "+" + escaped.substr(at, kContinuationBytes) + "\n";
        }
    }
    FileReplacement replacement(path_);
    // A short write sets the stream's error flag, which `commit` refuses with the system's reason.
    if (replacement.file() != nullptr) std::fwrite(out.data(), 1, out.size(), replacement.file());
    // On failure changed_ stays set, so a later save writes again.
    if (!replacement.commit()) {
        save_failure_error_ = replacement.failure_error();
        return false;
    }
    save_failure_error_ = 0;
    changed_ = false;
    return true;
}

std::string new_unique_id() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte(device));
    std::string id;
    const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 upper-case hex digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[bytes[i] >> 4];
        id += hex[bytes[i] & 15];
    }
    return id;
}
