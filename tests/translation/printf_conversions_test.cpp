/*
 * Checks the printf conversion scanner. scan_format_specifiers reports whether a text holds a
 * malformed conversion or one that writes a count. list_format_specifiers returns every conversion
 * found, joined by blanks. compare_formats judges whether a translation keeps the English text's
 * conversions.
 */
#include "translation/printf_conversions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Expected scan of one text: the conversions listed as written, plus the two flags the scan must
// report.
struct ScanRow {
    const char* text;
    const char* list;  // expected conversions joined by blanks
    bool malformed;
    bool writes_count;
};

// A conversion runs from "%" through flags, argument positions, width, precision and length to a
// conversion letter. When no valid letter follows, the text is malformed, but the partial run is
// still listed, e.g. "%5" at the end or "%hhh". A blank or "I" counts as a flag, so "% In" reaches
// "n" and writes a count.
TEST(FormatSpecifiersTest, ReadsThePrintfGrammar) {
    const ScanRow rows[] = {
        {"plain text", "", false, false},
        {"%d %i %o %u %x %X %e %E %f %F %g %G %a %A %c %s %p %m %C %S",
         "%d %i %o %u %x %X %e %E %f %F %g %G %a %A %c %s %p %m %C %S", false, false},
        {"%ld %zu %lld %hhd %hd %Lf %jd %td %qd %Zd %lc %ls",
         "%ld %zu %lld %hhd %hd %Lf %jd %td %qd %Zd %lc %ls", false, false},
        {"%1$s then %2$i", "%1$s %2$i", false, false},
        {"%*d %.*f %*.*f %-*3$d %.*2$s %.f", "%*d %.*f %*.*f %-*3$d %.*2$s %.f", false, false},
        {"%#08.3lx %+5d %-10s %'d %I d", "%#08.3lx %+5d %-10s %'d %I d", false, false},
        {"1%% to 100%%.", "%% %%", false, false},
        {"Infill: %1.1f%%  ", "%1.1f %%", false, false},
        {" [cm^3] %1.2f\n    [$] %1.2f\n[HH:MM] %i:0%1.1f", "%1.2f %1.2f %i %1.1f", false, false},
        {"100% sicher", "% s", false, false},  // a blank is a flag
        {"count%n", "%n", false, true},
        {"Set % Infill", "% In", false, true},  // blank and "I" are flags, so this writes a count
        {"ends with %", "%", true, false},
        {"ends with %5", "%5", true, false},
        {"%y is no conversion, %s is", "%y %s", true, false},
        {"% % and %5%", "% % %5%", true, false},
        {"%\xc3\xa9t\xc3\xa9", "%\xc3\xa9", true, false},  // the whole UTF-8 character is listed
        {"%hhh", "%hhh", true, false},
    };
    for (const ScanRow& row : rows) {
        SCOPED_TRACE(row.text);
        const FormatScan scan = scan_format_specifiers(row.text);
        EXPECT_EQ(list_format_specifiers(row.text), row.list);
        EXPECT_EQ(scan.malformed, row.malformed);
        EXPECT_EQ(scan.writes_count, row.writes_count);
    }
}

struct CompareRow {
    const char* english;
    const char* translation;
    FormatVerdict verdict;
};

// The same conversions are needed in the same order and spelling: swapped or positional arguments,
// %i versus %d, an added length and a different precision all give differs. The rows show that a
// malformed or count-writing translation gets its own verdict even when its conversions also
// differ.
TEST(FormatSpecifiersTest, ATranslationMustHoldTheSameConversions) {
    const CompareRow rows[] = {
        {"Delete %s Profile '%s'?", "Profil %s '%s' l\xc3\xb6schen?", FormatVerdict::same},
        {"Infill: %1.1f%%  ", "F\xc3\xbcllung: %1.1f%%", FormatVerdict::same},
        {"No conversions", "Keine", FormatVerdict::same},
        {"%s: %i", "%i: %s", FormatVerdict::differs},  // reordered
        {"%s: %i", "%2$i: %1$s", FormatVerdict::differs},
        {"Saved '%s'.", "Gespeichert.", FormatVerdict::differs},
        {"Saved '%s'.", "'%s' '%s'", FormatVerdict::differs},
        {"Extruder %i", "Extruder %d", FormatVerdict::differs},
        {"Extruder %i", "Extruder %li", FormatVerdict::differs},
        {"Size %1.1f",
         "Gr\xc3\xb6\xc3\x9f"
         "e %1.2f",
         FormatVerdict::differs},
        {"1%% to 100%%.", "1%% bis 100% sicher", FormatVerdict::differs},  // "% s" is a conversion
        {"Plain", "100% sicher", FormatVerdict::differs},
        {"Saved '%s'.", "'%s' %n", FormatVerdict::writes_count},
        {"Saved '%s'.", "'%s' 100%", FormatVerdict::malformed},
        {"Saved '%s'.", "'%s' %q", FormatVerdict::malformed},
        {"1%% to 100%%.", "1 % bis 100 %.", FormatVerdict::malformed},
    };
    for (const CompareRow& row : rows) {
        SCOPED_TRACE(std::string(row.english) + " -> " + row.translation);
        EXPECT_EQ(compare_formats(row.english, row.translation), row.verdict);
    }
}

}  // namespace
