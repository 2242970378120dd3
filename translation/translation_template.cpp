/*
 * Builds the gettext template as one string: a fixed head holding the header entry and the credit
 * entry, then one entry for each distinct escaped text and widget tooltip, every line ending in CR
 * LF. Texts are escaped before duplicates are compared, so two inputs that escape alike share one
 * entry.
 */
#include "translation/translation_template.h"

#include <set>

#include "translation/internal/report_file_write.h"
#include "translation/po_catalogue.h"

namespace {

// Its two msgids are the empty header id and the credit key spelled out, the same two keys that
// translation_template_text seeds into its written set.
constexpr const char* kTemplateHead =
    "msgid \"\"\r\n"
    "msgstr \"\"\r\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
    "#.  Plyvander Translation File\r\n"
    "#.  - Thank you for your help!!\r\n"
    "#.  - Save this file as 'Plyvander_[your language code].po'\r\n"
    "#.  - Fill in the msgstr values with translations of the matching msgid value\r\n"
    "#.  - Leave any characters you do not recognize\r\n"
    "#.  - Any translation left blank will default to the original English\r\n"
    "#.  - You can use standard gettext tools (like Poedit) to create a .po file\r\n"
    "#.\r\n"
    "#.  - Please enter 'XYZ Translation by [your name(s)]'\r\n"
    "msgid \"_Translation_By_\"\r\n"
    "msgstr \"\"\r\n";

void append_entry(std::string& out, const std::string& comment, const std::string& escaped_text) {
    out += "\r\n#.  " + comment + "\r\nmsgid \"" + escaped_text + "\"\r\nmsgstr \"\"\r\n";
}

}  // namespace

std::string escape_template_text(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Line breaks become the <CR> and <LF> markers rather than backslash escapes; for example,
    // "a\nb" is written as a<LF>b, which the catalogue reader turns back into a line feed.
    for (const char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "<CR>";
                break;
            case '\n':
                escaped += "<LF>";
                break;
            default:
                escaped += c;
                break;
        }
    }
    return escaped;
}

std::string translation_template_text(std::span<const TemplateText> texts) {
    std::string out = kTemplateHead;
    // Texts already written; the header's empty msgid and the credit are written above.
    std::set<std::string, std::less<>> written = {"", kTranslationCreditKey};
    for (const TemplateText& entry : texts) {
        const std::string key = escape_template_text(entry.text);
        // insert(...).second is false for an escaped text already written, so a repeated text, or
        // one equal to an earlier tooltip, gets no second entry; its tooltip is still considered
        // below.
        if (written.insert(key).second) {
            append_entry(out, entry.kind == UiTextKind::widget ? "Widget" : "Menu Item", key);
        }
        // Menu items never get a tooltip entry, even when their tooltip field is set.
        if (entry.kind != UiTextKind::widget || entry.tooltip.empty()) continue;
        const std::string tooltip = escape_template_text(entry.tooltip);
        if (written.insert(tooltip).second) append_entry(out, "Tooltip for '" + key + "'", tooltip);
    }
    return out;
}

std::string translation_template_path(std::string_view settings_folder) {
    return std::string(settings_folder) + "/" + kTemplateFileName;
}

bool write_translation_template(const std::string& path, std::span<const TemplateText> texts) {
    return write_file_or_report(path, translation_template_text(texts));
}
