// Catalogues for translation tests: a template filled with marked copies of its English texts, so that a
// test sees at once which texts took their translation; one filled with longer copies, as a language of
// longer words gives them; and gettext's own check of a catalogue file.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// `text` between guillemets: the marked translation of `text`.
inline std::string marked_text(const std::string& text) {
    return "\xc2\xab" + text + "\xc2\xbb";
}

// The template text `pot` (CR LF lines) with every msgstr filled with `translate` of its msgid as written;
// the credit entry takes `credit`.
template <class Translate>
std::string fill_template(const std::string& pot, const std::string& credit, Translate translate) {
    std::string po;
    std::string msgid;
    std::size_t start = 0;
    while (start < pot.size()) {
        const std::size_t end = pot.find("\r\n", start);
        std::string line = pot.substr(start, end - start);
        start = end == std::string::npos ? pot.size() : end + 2;
        if (line.starts_with("msgid \"")) msgid = line.substr(7, line.size() - 8);
        if (line == "msgstr \"\"" && !msgid.empty()) {
            line = "msgstr \"" + (msgid == "_Translation_By_" ? credit : translate(msgid)) + "\"";
        }
        po += line + "\r\n";
    }
    return po;
}

// The template text `pot` with every msgstr filled with the marked copy of its msgid as written (so
// conversions are kept); the credit entry takes `credit`.
inline std::string fill_marked(const std::string& pot, const std::string& credit = "Marked by a tester") {
    return fill_template(pot, credit, [](const std::string& msgid) { return marked_text(msgid); });
}

// Runs gettext's `msgfmt --check` on `file`; empty when it accepts the file, else what it said (written
// to `log` on the way).
inline std::string msgfmt_complaints(const std::string& file, const std::string& log) {
    const std::string command = "msgfmt --check -o /dev/null '" + file + "' 2>'" + log + "'";
    if (std::system(command.c_str()) == 0) return {};
    std::string said = "msgfmt rejected " + file;
    if (std::FILE* stream = std::fopen(log.c_str(), "rb")) {
        char buffer[4096];
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        said += ":\n" + std::string(buffer, got);
        std::fclose(stream);
    }
    return said;
}

// `text` (a template's msgid as written, "<LF>" for a line break) made about `factor` times as long, as a
// language with longer words would make it: in each line, letters are repeated, spread evenly over the
// line, until the line has grown by (factor - 1) times its length. Line breaks, escapes ("\\t"),
// conversions ("%1.2f"), symbols ("@8<", "@>"), the G-code tokens that a user types as they are shown
// ("<EXT+n>", "<WARM1/2/3/4>") and the mnemonic mark "&" stay as they are.
inline std::string lengthened_text(const std::string& text, double factor) {
    struct Unit {
        std::string text;
        bool letter = false;
    };
    std::string out;
    std::vector<Unit> line;
    const auto flush_line = [&] {
        std::size_t length = 0, letters = 0;
        for (const Unit& unit : line) {
            length += unit.text.size();
            letters += unit.letter ? 1 : 0;
        }
        const auto extra = static_cast<std::size_t>(std::ceil((factor - 1.0) * static_cast<double>(length)));
        std::size_t seen = 0;
        for (const Unit& unit : line) {
            out += unit.text;
            if (!unit.letter) continue;
            // Letter k gets the extra letters that fall between k and k + 1 of the line's share.
            const std::size_t repeats = (seen + 1) * extra / letters - seen * extra / letters;
            ++seen;
            for (std::size_t r = 0; r < repeats; ++r) out += unit.text;
        }
        line.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        std::size_t end = i + 1;
        if (text.compare(i, 4, "<LF>") == 0) {
            flush_line();
            out += "<LF>";
            i += 4;
            continue;
        }
        if (text.compare(i, 4, "<CR>") == 0) {
            end = i + 4;
        } else if (c == '\\' && i + 1 < text.size()) {
            end = i + 2;
        } else if (c == '%') {
            // A conversion runs to its conversion letter; "%%" is a per cent sign.
            while (end < text.size() && std::strchr("-+ #0123456789.lhz", text[end])) ++end;
            if (end < text.size()) ++end;
        } else if (c == '<') {
            // A G-code token: capitals, digits, "+", "/" and "_" between angle brackets.
            std::size_t close = i + 1;
            while (close < text.size() && std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/_", text[close]))
                ++close;
            if (close < text.size() && text[close] == '>' && close > i + 1) end = close + 1;
        } else if (c == '@') {
            // A symbol runs to the next blank or line end; "@@" is an at sign.
            if (i + 1 < text.size() && text[i + 1] == '@') {
                end = i + 2;
            } else {
                while (end < text.size() && text[end] != ' ' && text.compare(end, 4, "<LF>") != 0) ++end;
            }
        }
        const bool letter = end == i + 1 && std::isalpha(static_cast<unsigned char>(c));
        line.push_back({text.substr(i, end - i), letter});
        i = end;
    }
    flush_line();
    return out;
}

// The template text `pot` with every msgstr filled with its msgid made `factor` times as long
// (lengthened_text); the credit entry takes `credit`.
inline std::string fill_lengthened(const std::string& pot, double factor,
                                   const std::string& credit = "Lengthened by a tester") {
    return fill_template(pot, credit,
                         [factor](const std::string& msgid) { return lengthened_text(msgid, factor); });
}
