#include "app/dialog_text.h"

namespace {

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

namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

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
        if (c == '/' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}
