/*
 * Checks the translation table behind tr. install_translations replaces the whole table,
 * clear_translations empties it, and tr returns the given pointer unchanged when no exact key
 * matches. The fixture clears the table after each test.
 */
#include "translation/translation_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Installs a catalogue for one test and empties it again afterwards.
class TranslationCatalogueTest : public ::testing::Test {
  protected:
    void TearDown() override { clear_translations(); }
};

// Pointer equality, not string equality: an unknown text, and null, come back as the very pointer
// passed in.
TEST_F(TranslationCatalogueTest, UnknownTextComesBackAsTheSamePointer) {
    const char* text = "Save";
    EXPECT_EQ(tr(text), text);
    EXPECT_EQ(tr(nullptr), nullptr);
    install_translations({{"Other", "Andere"}});
    EXPECT_EQ(tr(text), text);
}

// Keys match byte for byte, with no case folding, trimming or removal of "&".
TEST_F(TranslationCatalogueTest, KeysMatchOnlyTheExactText) {
    install_translations({{"Save", "Speichern"}, {"Line\nbreak", "Zeilen\numbruch"}, {"50%", "50 %"}});
    EXPECT_STREQ(tr("Save"), "Speichern");
    const char* accelerated = "&Save";
    EXPECT_EQ(tr(accelerated), accelerated);
    const char* lower = "save";
    EXPECT_EQ(tr(lower), lower);
    const char* trailing_blank = "Save ";
    EXPECT_EQ(tr(trailing_blank), trailing_blank);
    EXPECT_STREQ(tr("Line\nbreak"), "Zeilen\numbruch");
    EXPECT_STREQ(tr("50%"), "50 %");
}

TEST_F(TranslationCatalogueTest, ALoadReplacesEverything) {
    install_translations({{"Save", "Speichern"}, {"_Translation_By_", "German by someone"}});
    EXPECT_STREQ(tr("_Translation_By_"), "German by someone");
    install_translations({{"Open", "Ouvrir"}});
    const char* save = "Save";
    EXPECT_EQ(tr(save), save);
    const char* credit = "_Translation_By_";
    EXPECT_EQ(tr(credit), credit);  // no credit: the key itself
    clear_translations();
    const char* open = "Open";
    EXPECT_EQ(tr(open), open);
    EXPECT_TRUE(translation_catalogue().empty());
}

// Iteration follows plain byte order: "B" precedes "b", and a key starting with a byte above 0x7F
// sorts after the ASCII ones.
TEST_F(TranslationCatalogueTest, CatalogueIsOrderedByBytes) {
    install_translations({{"b", "2"}, {"B", "1"}, {"\xc3\xa9", "3"}});
    std::string keys;
    for (const auto& [key, translation] : translation_catalogue()) keys += key + translation;
    EXPECT_EQ(keys,
              "B1b2\xc3\xa9"
              "3");
}

}  // namespace
