/*
 * Holds the program-wide catalogue in a function-local static and answers lookups from it; tr
 * falls back to the very pointer it was given, and tr_label checks a file-level switch before
 * calling tr.
 */
#include "translation/translation_catalogue.h"

#include <utility>

TranslationCatalogue& translation_catalogue() {
    static TranslationCatalogue catalogue;
    return catalogue;
}

const char* tr(const char* text) {
    if (text == nullptr) return text;
    const TranslationCatalogue& catalogue = translation_catalogue();
    const auto found = catalogue.find(text);
    if (found == catalogue.end()) return text;
    return found->second.c_str();
}

namespace {

// Starts true, so labels are translated until set_labels_translated turns this off.
bool labels_are_translated = true;

}  // namespace

void set_labels_translated(bool translated) {
    labels_are_translated = translated;
}

bool labels_translated() {
    return labels_are_translated;
}

const char* tr_label(const char* text) {
    return labels_are_translated ? tr(text) : text;
}

void install_translations(TranslationCatalogue entries) {
    translation_catalogue() = std::move(entries);
}

void clear_translations() {
    translation_catalogue().clear();
}
