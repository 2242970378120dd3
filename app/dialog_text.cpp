/*
 * Converts text between what the toolkit's labels, menus and file chooser read and what they show.
 * The two literal-label functions share with_doubled, which repeats each listed character.
 * drawn_label_text goes the other way and removes symbols, shortcut marks and extra blanks.
 * toolkit_chooser_filter splits lines and formats each one with one_filter.
 */
#include "app/dialog_text.h"

namespace {

// Each character listed in doubled is written twice: "a@b" with "@" gives "a@@b".
std::string with_doubled(std::string_view text, std::string_view doubled) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (doubled.find(c) != std::string_view::npos) out += c;
        out += c;
    }
    return out;
}

}  // namespace

std::string literal_label_text(std::string_view text) {
    return with_doubled(text, "@");
}

std::string literal_button_label_text(std::string_view text) {
    return with_doubled(text, "@&");
}

std::string drawn_label_text(std::string_view label) {
    // The toolkit draws a symbol for an "@" word at the start, and for the text after the last single "@"
    // past the first two characters.
    if (label.size() > 1 && label[0] == '@' && label[1] != '@') {
        const size_t blank = label.find_first_of(" \t\n");
        // The symbol word ends at the first blank, tab or line feed; a label with none is all
        // symbol and reads empty.
        label = blank == std::string_view::npos ? std::string_view() : label.substr(blank);
    }
    while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '\n'))
        label.remove_prefix(1);
    // A trailing symbol starts at the last "@" that is past index 1 and is not the second of a
    // pair, so "X @<->" loses "@<->" while "a@@" keeps its pair.
    if (const size_t at = label.rfind('@'); at != std::string_view::npos && at > 1 && label[at - 1] != '@')
        label = label.substr(0, at);
    std::string text;
    for (size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        if ((c == '@' || c == '&') && i + 1 < label.size() && label[i + 1] == c) {
            ++i;  // a doubled character reads as one
        } else if (c == '&') {
            continue;  // marks the next letter as the shortcut
        } else if (c == '\n' || c == '\t' || c == '\r') {
            c = ' ';
        }
        // Blanks go in only after a non-blank, so leading blanks vanish and runs shrink to one; a
        // single trailing blank is dropped after the loop.
        if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += c;
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Without a tab, "*.stl" becomes "*.stl (*.stl)". With one and the pattern "*.stl", the name "STL
// (*.stl)" is kept, "STL" becomes "STL (*.stl)", and an empty name uses the pattern.
std::string one_filter(std::string_view line) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        const std::string_view pattern = trim_blanks(line);
        return std::string(pattern) + " (" + std::string(pattern) + ")";
    }
    const std::string_view name = trim_blanks(line.substr(0, tab));
    const std::string_view pattern = trim_blanks(line.substr(tab + 1));
    const std::string in_parentheses = "(" + std::string(pattern) + ")";
    if (name.size() >= in_parentheses.size() &&
        name.substr(name.size() - in_parentheses.size()) == in_parentheses) {
        return std::string(name);
    }
    if (name.empty()) return std::string(pattern) + " " + in_parentheses;
    return std::string(name) + " " + in_parentheses;
}

}  // namespace

std::string toolkit_chooser_filter(std::string_view filter) {
    std::string out;
    // Each pass takes the text up to the next line feed, and the last line may lack one; entries
    // are joined with tabs.
    while (!filter.empty()) {
        const size_t end = filter.find('\n');
        const std::string_view line = filter.substr(0, end);
        filter = end == std::string_view::npos ? std::string_view() : filter.substr(end + 1);
        if (trim_blanks(line).empty()) continue;
        if (!out.empty()) out += '\t';
        out += one_filter(line);
    }
    return out;
}

std::string literal_menu_item_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        // The backslash stops the menu path syntax from reading "a/b" as a submenu: it becomes
        // "a\/b".
        if (c == '/' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}
