// Catalogues for translation tests: a template filled with marked copies of its English texts, so that a
// test sees at once which texts took their translation, and gettext's own check of a catalogue file.
#pragma once

#include <cstdlib>
#include <string>

// `text` between guillemets: the marked translation of `text`.
inline std::string marked_text(const std::string& text) {
    return "\xc2\xab" + text + "\xc2\xbb";
}

// The template text `pot` (CR LF lines) with every msgstr filled with the marked copy of its msgid as
// written (so conversions are kept); the credit entry takes `credit`.
inline std::string fill_marked(const std::string& pot, const std::string& credit = "Marked by a tester") {
    std::string po;
    std::string msgid;
    std::size_t start = 0;
    while (start < pot.size()) {
        const std::size_t end = pot.find("\r\n", start);
        std::string line = pot.substr(start, end - start);
        start = end == std::string::npos ? pot.size() : end + 2;
        if (line.starts_with("msgid \"")) msgid = line.substr(7, line.size() - 8);
        if (line == "msgstr \"\"" && !msgid.empty()) {
            line = "msgstr \"" + (msgid == "_Translation_By_" ? credit : marked_text(msgid)) + "\"";
        }
        po += line + "\r\n";
    }
    return po;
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
