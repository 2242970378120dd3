/*
 * Checks and parses a gettext-style language file into a catalogue that maps English texts to
 * translations, then installs it. `read_catalogue_file` reads the file under a size cap and
 * refuses bytes that are UTF-16, hold a NUL or are not well-formed UTF-8. `parse_po_text` splits
 * the text into lines and feeds them in order to a `PoReader`, which assembles entries and records
 * a problem for each line it skips. `load_translation_file` runs these steps, drops translations
 * whose printf conversions differ, installs what is left, and alerts the user to a refusal and to
 * a capped list of problems.
 */
#include "translation/po_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/regular_file.h"
#include "platform/user_interface.h"
#include "translation/format_texts.h"
#include "translation/internal/report_file_write.h"

namespace {

// The UTF-8 byte order mark. It is stripped before the byte checks and before parsing, and because
// it holds no line break, line numbers are unaffected.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// At most this many skipped lines are listed in the load's message; the rest are counted.
constexpr std::size_t kListedProblems = 20;

// ---- Bytes ----

int line_of_offset(std::string_view bytes, std::size_t offset) {
    int line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++line;
    }
    return line;
}

// Offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), or npos.
std::size_t first_invalid_utf8(std::string_view bytes) {
    // Walks one sequence at a time: the lead byte fixes the length and the allowed range of the
    // second byte, and every later byte must lie in 0x80..0xBF. A sequence cut off by the end of
    // the text is reported at its lead byte.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The narrowed ranges exclude the forms named above: after E0 the second byte must be at
        // least A0 (no overlong three-byte forms), after ED at most 9F (no surrogates), after F0
        // at least 90 (no overlong four-byte forms), and after F4 at most 8F (nothing above
        // U+10FFFF).
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead == 0xE0)
            length = 3, low = 0xA0;
        else if (lead == 0xED)
            length = 3, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            length = 3;
        else if (lead == 0xF0)
            length = 4, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = 4;
        else if (lead == 0xF4)
            length = 4, high = 0x8F;
        else
            return i;
        if (i + length > bytes.size()) return i;
        if (byte(i + 1) < low || byte(i + 1) > high) return i;
        for (std::size_t k = 2; k < length; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

// ---- Lines ----

// Calls `handle(line, number)` for every line; lines end at LF, CR LF or CR. A last line without a line
// break is a line too.
template <typename Handler>
void for_each_line(std::string_view text, Handler&& handle) {
    // Numbers start at 1, and a CR directly followed by an LF is a single break, so the bytes a,
    // CR, LF, b give the two lines a and b. An empty text gives no call, and a text ending in a
    // break gives no empty last line.
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        handle(text.substr(start, end - start), ++number);
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    return line;
}

// Reads the quoted texts that make up the rest of `line` from `i` on ("a" "b" gives ab), unescaped, into
// `text`. Returns why the line does not parse, or empty.
std::string read_quoted_texts(std::string_view line, std::size_t i, std::string& text) {
    int count = 0;
    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        if (line[i] != '"')
            return count == 0 ? "no quoted text" : "something other than a quoted text after it";
        ++i;
        ++count;
        bool closed = false;
        while (i < line.size()) {
            const char c = line[i];
            if (c == '"') {
                closed = true;
                ++i;
                break;
            }
            // A backslash as the last character of the line is not an escape; it is copied as
            // written.
            if (c == '\\' && i + 1 < line.size()) {
                const char next = line[i + 1];
                switch (next) {
                    case 'n':
                        text += '\n';
                        break;
                    case 't':
                        text += '\t';
                        break;
                    case 'r':
                        text += '\r';
                        break;
                    case '"':
                        text += '"';
                        break;
                    case '\\':
                        text += '\\';
                        break;
                    default:  // kept as written
                        text += c;
                        text += next;
                        break;
                }
                i += 2;
                continue;
            }
            // The markers <LF> and <CR> inside a quoted text also stand for a line feed and a
            // carriage return, so a catalogue cannot hold those four characters literally.
            if (line.substr(i, 4) == "<LF>" || line.substr(i, 4) == "<CR>") {
                text += line[i + 1] == 'L' ? '\n' : '\r';
                i += 4;
                continue;
            }
            text += c;
            ++i;
        }
        if (!closed) return "a quoted text without its closing quote";
    }
    if (count == 0) return "no quoted text";
    return {};
}

enum class Keyword { msgctxt, msgid, msgid_plural, msgstr, msgstr_form, unknown };

// A line that starts with a keyword, taken apart.
struct KeywordLine {
    Keyword keyword = Keyword::unknown;
    int form = 0;       // N of msgstr[N]
    std::string text;   // the unescaped quoted texts
    std::string error;  // why the line does not parse; empty when it does
};

KeywordLine read_keyword_line(std::string_view line) {
    KeywordLine parsed;
    std::size_t i = 0;
    while (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || line[i] == '_')) ++i;
    const std::string_view word = line.substr(0, i);
    if (word == "msgctxt")
        parsed.keyword = Keyword::msgctxt;
    else if (word == "msgid")
        parsed.keyword = Keyword::msgid;
    else if (word == "msgid_plural")
        parsed.keyword = Keyword::msgid_plural;
    else if (word == "msgstr")
        parsed.keyword = Keyword::msgstr;
    if (parsed.keyword == Keyword::unknown) {
        parsed.error = "not a msgctxt, msgid, msgstr, quoted text or comment line";
        return parsed;
    }
    if (parsed.keyword == Keyword::msgstr && i < line.size() && line[i] == '[') {
        std::size_t j = i + 1;
        long form = 0;
        // Reading digits stops once the value reaches 1000, so a long run of digits cannot
        // overflow. msgstr[1000] reads exactly 1000 and is rejected; msgstr[10000] stops before
        // the ']' and is rejected too.
        while (j < line.size() && line[j] >= '0' && line[j] <= '9' && form < 1000)
            form = form * 10 + (line[j++] - '0');
        if (j == i + 1 || j >= line.size() || line[j] != ']' || form >= 1000) {
            parsed.error = "a msgstr[N] keyword that does not parse";
            return parsed;
        }
        parsed.keyword = Keyword::msgstr_form;
        parsed.form = static_cast<int>(form);
        i = j + 1;
    }
    // The keyword must be followed by a blank or a quote, so a line such as msgid1 does not parse.
    if (i < line.size() && !is_blank(line[i]) && line[i] != '"') {
        parsed.error = "not a msgctxt, msgid, msgstr, quoted text or comment line";
        return parsed;
    }
    const std::string error = read_quoted_texts(line, i, parsed.text);
    if (!error.empty()) parsed.error = std::string(word) + " line with " + error;
    return parsed;
}

// ---- Entries ----

// Reads a catalogue line by line. An entry is an optional msgctxt, a msgid, an optional msgid_plural and
// its msgstr (or msgstr[0], msgstr[1] ... for plural forms), each followed by quoted continuation lines.
// Blank lines and comments change nothing.
class PoReader {
  public:
    void read_line(std::string_view raw_line, int number) {
        const std::string_view line = trim_blanks(raw_line);
        if (line.empty() || line.front() == '#') return;
        if (line.front() == '"') return read_continuation(line, number);

        KeywordLine parsed = read_keyword_line(line);
        if (parsed.keyword == Keyword::msgctxt || parsed.keyword == Keyword::msgid) {
            // A msgid continues an entry that so far holds only its (sound) context; anything else that
            // starts with these keywords begins a new entry.
            const bool continues =
                parsed.keyword == Keyword::msgid && entry_.has_context && !entry_.has_id && !entry_.broken;
            if (!continues) begin_entry(number);
            if (!parsed.error.empty()) return skip_entry(number, parsed.error);
            // The context only opens a field for its continuation lines. It goes to `ignored_`, so
            // entries are keyed by msgid alone, and a text that appears under two contexts keeps
            // the later translation.
            if (parsed.keyword == Keyword::msgctxt) {
                entry_.has_context = true;
                return open_field(ignored_, std::move(parsed.text));
            }
            entry_.has_id = true;
            return open_field(entry_.id, std::move(parsed.text));
        }
        if (parsed.keyword == Keyword::unknown) {
            // A stray line after a complete entry leaves that entry alone; it still ends it, so that quoted
            // lines after it extend nothing.
            if (entry_.has_str && !entry_.broken) begin_entry(number);
            return skip_entry(number, parsed.error);
        }
        if (!parsed.error.empty()) return skip_entry(number, parsed.error);
        // Well-formed lines belonging to an entry that is already skipped add no further problems.
        if (entry_.broken) return;  // the rest of a skipped entry
        switch (parsed.keyword) {
            case Keyword::msgid_plural:
                if (!entry_.has_id || entry_.has_plural || entry_.has_str) {
                    return skip_entry(number, "a msgid_plural line out of place");
                }
                entry_.has_plural = true;
                return open_field(ignored_, std::move(parsed.text));
            case Keyword::msgstr:
                if (!entry_.has_id) return skip_entry(number, "a msgstr line that follows no msgid");
                if (entry_.has_str) return skip_entry(number, "a second msgstr line for one msgid");
                if (entry_.has_plural)
                    return skip_entry(number, "a plural entry with a msgstr line without [N]");
                entry_.has_str = true;
                return open_field(entry_.str, std::move(parsed.text));
            case Keyword::msgstr_form:
                if (!entry_.has_plural)
                    return skip_entry(number, "a msgstr[N] line that follows no msgid_plural");
                // Forms must come as 0, 1, 2 and so on. Only form 0 becomes the translation; later
                // forms only open `ignored_` for their continuation lines.
                if (parsed.form != entry_.next_form)
                    return skip_entry(number, "a msgstr[N] line out of order");
                ++entry_.next_form;
                if (parsed.form == 0) {
                    entry_.has_str = true;
                    return open_field(entry_.str, std::move(parsed.text));
                }
                return open_field(ignored_, std::move(parsed.text));
            default:
                return;
        }
    }

    // Call once, after the last line: the entry that is still open is committed or reported only
    // here.
    PoParse finish() {
        finish_entry();
        return std::move(result_);
    }

  private:
    struct Entry {
        int line = 0;  // line of its first keyword, 0 when none yet
        bool broken = false;
        bool has_context = false;
        bool has_id = false;
        bool has_plural = false;
        bool has_str = false;
        int next_form = 0;
        std::string id;
        std::string str;
        std::string* open = nullptr;  // the text that continuation lines extend
    };

    void report(int line, std::string reason) { result_.problems.push_back({line, std::move(reason)}); }

    // Continuation lines append to whichever string `open` points at: this entry's id or str, or
    // the reader's `ignored_`. All of these outlive the entry's lines.
    void open_field(std::string& field, std::string text) {
        field = std::move(text);
        entry_.open = &field;
    }

    // Commits a complete entry, reports an incomplete one, drops a broken one, and starts afresh.
    void finish_entry() {
        // An entry with an empty msgid, such as a header entry, or with an empty msgstr is dropped
        // without a report; a later entry with the same msgid replaces an earlier one.
        if (entry_.line != 0 && !entry_.broken) {
            if (!entry_.has_id)
                report(entry_.line, "a msgctxt without a msgid; entry skipped");
            else if (!entry_.has_str)
                report(entry_.line, "a msgid without a msgstr; entry skipped");
            else if (!entry_.id.empty() && !entry_.str.empty())
                result_.entries[entry_.id] = std::move(entry_.str);
        }
        entry_ = Entry{};
    }

    void begin_entry(int number) {
        finish_entry();
        entry_.line = number;
    }

    // A line that does not parse: the entry it belongs to is skipped (swallowing its remaining lines).
    void skip_entry(int number, const std::string& reason) {
        report(number, reason + "; entry skipped");
        if (entry_.line == 0) entry_.line = number;
        entry_.broken = true;
        entry_.open = nullptr;
    }

    void read_continuation(std::string_view line, int number) {
        if (entry_.broken) return;
        std::string text;
        const std::string error = read_quoted_texts(line, 0, text);
        if (!error.empty()) return skip_entry(number, "a continuation line with " + error);
        // A quoted line with nothing open, such as one before the first keyword, is reported on
        // its own and breaks no entry.
        if (entry_.open == nullptr) {
            report(number, "a quoted text that continues no msgid or msgstr; line skipped");
            return;
        }
        *entry_.open += text;
    }

    PoParse result_;
    Entry entry_;
    std::string ignored_;  // contexts, plural msgids and further plural forms
};

// ---- Messages ----

std::string load_problems_message(const std::string& path, const std::vector<PoProblem>& problems,
                                  const FormatCheck& formats, bool warnings_written) {
    std::string message = "Parts of the language file '" + path + "' were not used:";
    // At most 20 lines are listed, in file order; for 25 problems the message lists 20 and ends
    // with '... and 5 more'.
    const std::size_t listed = std::min(problems.size(), kListedProblems);
    for (std::size_t i = 0; i < listed; ++i) {
        message += "\nline " + std::to_string(problems[i].line) + ": " + problems[i].reason;
    }
    if (problems.size() > listed)
        message += "\n... and " + std::to_string(problems.size() - listed) + " more";
    if (formats.dropped > 0) {
        message +=
            "\n" + std::to_string(formats.dropped) +
            (formats.dropped == 1 ? " translation was ignored because its printf conversions differ"
                                  : " translations were ignored because their printf conversions differ") +
            " from the English text";
        // The warnings file is named only when writing it succeeded.
        if (warnings_written) message += " (listed in '" + path + kWarningsFileSuffix + "')";
    }
    return message;
}

constexpr const char* kTooLargeProblem = "it is larger than 8 MB";

}  // namespace

// The checks run in this order, and the first one that fails is reported. Size comes first, and
// both UTF-16 byte order marks get their own advice. NUL is checked apart from UTF-8 because a NUL
// byte is well-formed UTF-8. The byte order mark is stripped only from this local view.
std::string catalogue_bytes_problem(std::string_view bytes) {
    if (bytes.size() > kMaxCatalogueBytes) return kTooLargeProblem;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        return "it is UTF-16 text; save it as UTF-8";
    }
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        return "line " + std::to_string(line_of_offset(bytes, nul)) +
               " holds a NUL byte; it is not a text file";
    }
    if (const std::size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
        return "line " + std::to_string(line_of_offset(bytes, bad)) +
               " is not UTF-8 text; save the file as UTF-8";
    }
    return {};
}

PoParse parse_po_text(std::string_view text) {
    PoReader reader;
    for_each_line(text, [&](std::string_view line, int number) { reader.read_line(line, number); });
    return reader.finish();
}

// An empty path or a file that does not exist returns the default status with no problem, so the
// caller neither alerts nor parses; every other failure is `refused` with a reason.
CatalogueFile read_catalogue_file(const std::string& path) {
    CatalogueFile file;
    if (path.empty()) return file;
    RegularFileBytes read = read_regular_file(path, kMaxCatalogueBytes);
    if (read.status == RegularFileStatus::absent) return file;
    file.status = CatalogueFile::Status::refused;
    if (read.status == RegularFileStatus::too_large) {
        file.problem = kTooLargeProblem;
        return file;
    }
    if (read.status != RegularFileStatus::opened) {
        file.problem = regular_file_refusal(read);
        return file;
    }
    std::string bytes = std::move(read.bytes);
    file.problem = catalogue_bytes_problem(bytes);
    if (!file.problem.empty()) return file;
    // `catalogue_bytes_problem` checked a view, so the owned bytes still hold the mark and lose it
    // here, before parsing.
    if (bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
    file.status = CatalogueFile::Status::read;
    file.text = std::move(bytes);
    return file;
}

// Makes sure the entry that switches back to English names English; searching for "nglish" accepts
// both capitalisations, so a translation that already says it is left as is.
void name_english_in_revert_entry(TranslationCatalogue& catalogue) {
    std::string& revert = catalogue[kRevertToEnglishKey];
    if (revert.find("nglish") == std::string::npos) revert += " (Revert to English)";
}

// Current translations are cleared first, so nothing of an earlier catalogue survives a load that
// fails.
CatalogueLoad load_translation_file(const std::string& path) {
    clear_translations();
    CatalogueLoad load;
    CatalogueFile file = read_catalogue_file(path);
    load.file = file.status;
    if (file.status == CatalogueFile::Status::refused) {
        show_alert("The language file '" + path + "' was not loaded: " + file.problem + ".");
    }
    PoParse parse;
    if (file.status == CatalogueFile::Status::read) parse = parse_po_text(file.text);
    // `taken` is measured before `name_english_in_revert_entry` runs, so that entry never makes an
    // empty file count as taken.
    load.taken = !parse.entries.empty();
    load.skipped_lines = static_cast<int>(parse.problems.size());
    name_english_in_revert_entry(parse.entries);

    FormatCheck formats;
    bool warnings_written = false;
    // The format check runs only on a catalogue with entries. Its report goes to a file next to
    // the catalogue, and a failed write is reported by the write itself.
    if (load.taken) {
        formats = check_translation_formats(parse.entries);
        load.formats_dropped = formats.dropped > 0;
        if (load.formats_dropped) warnings_written = write_format_warnings(path, formats.report);
    }
    install_translations(std::move(parse.entries));
    if (!parse.problems.empty() || load.formats_dropped) {
        show_alert(load_problems_message(path, parse.problems, formats, warnings_written));
    }
    return load;
}

// The report goes to the catalogue's path with the warnings suffix appended.
bool write_format_warnings(const std::string& catalogue_path, std::string_view report) {
    return write_file_or_report(catalogue_path + kWarningsFileSuffix, report);
}
