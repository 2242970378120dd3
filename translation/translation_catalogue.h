// The translation lookup: every text the program shows at run time passes through `tr`, which answers the
// loaded translation of the English text, or the English text itself. Labels the program writes while it
// runs pass through `tr_label` instead, which leaves them English while the interface translates its
// tooltips only.
//
// The translations live in one program-wide catalogue, an ordered map from the exact English text (byte
// string, no normalisation of case, blanks, "&", "%" or line breaks) to its translation. The catalogue
// reader fills it and the format check removes entries from it; each load replaces the whole contents.
// Main thread only; no lock.
#pragma once

#include <functional>
#include <map>
#include <string>

// English text -> translation, in byte order of the English text.
using TranslationCatalogue = std::map<std::string, std::string, std::less<>>;

// The program-wide catalogue; empty until the first load.
TranslationCatalogue& translation_catalogue();

// The stored translation of `text` when the catalogue holds it as a key, else the very pointer passed in
// (also for null). A returned translation stays valid until the catalogue is next changed.
const char* tr(const char* text);

// Whether labels the program writes while it runs are translated: on at start, off while the interface
// shows translated tooltips only. The catalogue is filled alike in both modes.
void set_labels_translated(bool translated);
bool labels_translated();

// The text of a label the program writes while it runs (a button caption, a slider or status label, the
// rows of a window it fills, a popup menu's items): `tr` of `text` while labels are translated, else `text`
// itself. Tooltips and messages take `tr` in either mode.
const char* tr_label(const char* text);

// Replaces the whole catalogue by `entries` (the catalogue reader, and tests).
void install_translations(TranslationCatalogue entries);

// Empties the catalogue, so that every text comes back in English.
void clear_translations();
