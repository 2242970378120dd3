// The printf conversions of a text, read with the full printf grammar, and the rule that decides whether a
// translated text may stand in for its English text as a printf format.
//
// A conversion is "%", an optional argument position ("2$"), flags ("-", "+", blank, "#", "0", "'", "I"),
// a width (digits, "*" or "*3$"), a precision ("." followed by digits, "*", "*3$" or nothing), a length
// modifier ("hh", "h", "l", "ll", "L", "q", "j", "z", "Z", "t") and a conversion letter; "%%" counts as a
// conversion of its own. A "%" that does not open such a conversion (an unknown letter, or the end of the
// text) makes the text malformed. A blank is a flag: "100% sicher" holds the conversion "% s".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a text holds as a printf format.
struct FormatScan {
    std::vector<std::string> conversions;  // every conversion in text order, each as it is written
    bool malformed = false;     // a "%" that opens no complete conversion (listed as far as it got)
    bool writes_count = false;  // a "%n" conversion, which would write through an argument

    bool operator==(const FormatScan&) const = default;
};

// Reads the conversions of `text`; never fails (problems are flagged in the result).
FormatScan scan_format_specifiers(std::string_view text);

// The conversions of `text` joined by one blank ("%s %1.2f %%"); empty when it holds none.
std::string list_format_specifiers(std::string_view text);

// Whether a translation may be used as the printf format in place of its English text.
enum class FormatVerdict { same, differs, writes_count, malformed };

// `same` when `translation` holds exactly the conversions of `english`, written the same way and in the
// same order; else why not (malformed before "%n" before any other difference).
FormatVerdict compare_formats(std::string_view english, std::string_view translation);
