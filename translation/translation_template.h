// The translation template: every English text of the interface once, as a gettext template that
// translators fill in and the catalogue reader reads back.
//
// The template starts with the standard header entry (UTF-8) and the entry for the translator's credit,
// then lists each text once, at its first occurrence, with a comment that says whether a widget or a menu
// item shows it; a widget's tooltip follows as an entry of its own. Inside quoted texts "\" and a double
// quote are escaped with a backslash, a tab is written as \t, and line breaks as the markers "<CR>" and
// "<LF>". Lines end with CR LF.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The file name of the template in the settings folder.
inline constexpr const char* kTemplateFileName = "Plyvander_language.pot";

// What shows a text of the interface.
enum class UiTextKind { widget, menu_item };

// One registered text: the English text, what shows it and, for a widget, its English tooltip (empty when
// it has none).
struct TemplateText {
    std::string_view text;
    UiTextKind kind = UiTextKind::menu_item;
    std::string_view tooltip;
};

// `text` as it stands between the quotes of the template.
std::string escape_template_text(std::string_view text);

// The whole template for `texts`, taken in the order given (the table's byte order of the English texts).
std::string translation_template_text(std::span<const TemplateText> texts);

// The template's path: `settings_folder` + "/" + `kTemplateFileName`.
std::string translation_template_path(std::string_view settings_folder);

// Writes the template to `path` (created or truncated). Reports a file that cannot be created or written
// through the user interface and returns false.
bool write_translation_template(const std::string& path, std::span<const TemplateText> texts);
