// Small text rules of the toolkit's dialogs, kept apart from the widgets so that they can be tested alone.
#pragma once

#include <string>
#include <string_view>

// The text with every "@" doubled, so that the label of a box, an output or a progress bar shows it as it
// stands instead of reading a symbol name after "@". Those labels draw "&" as it stands already: doubling
// it would show "&&".
std::string literal_label_text(std::string_view text);

// The text with every "@" and "&" doubled, for the labels that read "&" as the mark of an underlined
// shortcut letter (buttons, check buttons), so that they too show the text as it stands.
std::string literal_button_label_text(std::string_view text);

// A widget label as it reads on the screen, on one line: a symbol at its start or end ("@<->", "@2<") left
// out, "@@" and "&&" read as one character, the "&" that marks a shortcut letter left out, line breaks as
// blanks, runs of blanks as one ("Bed Size [mm]  X @<->" reads "Bed Size [mm] X"), no blanks at the ends.
std::string drawn_label_text(std::string_view label);

// Converts file-chooser filters from the door's form, one filter a line with a name and a pattern
// separated by a tab ("STL Model (*.stl)\t*.stl"), into the toolkit chooser's form, tab-separated entries
// "name (pattern)" ("STL Model (*.stl)"). A name that already ends with its pattern in parentheses is kept
// as it is; a line without a tab is taken as a pattern alone. Empty lines are skipped.
std::string toolkit_chooser_filter(std::string_view filter);

// A menu or choice item text with "/" and "\" protected, so that the toolkit's menu path syntax adds it as
// one item with exactly this label.
std::string literal_menu_item_text(std::string_view text);
