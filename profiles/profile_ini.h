// The INI text form that the four profile kinds share, driven by each kind's setting rows.
//
// A profile's INI section is "\r\n[" + trimmed display name + "]\r\n", then one "linked_printers=" line per
// linked printer (byte order), then one "key=value\r\n" line per setting in table order; a saved section
// ends with "profile_date=...". Numbers are written and read in the "C" locale whatever the global locale:
// floats like printf "%g" (`format_float_text`, profiles/text_helpers.h), numbers read like a stream
// extraction that does not skip blanks (the longest leading number counts, anything else reads as 0; too
// large a number reads as the type's extreme).
//
// The templates below work for `PrinterProfile`, `MaterialProfile`, `StyleProfile` and `SupportProfile`
// (instantiated in profile_ini.cpp); the records reach them through `ProfileRecord`
// (profiles/profile_record.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/setting_table.h"
#include "profiles/written_settings.h"

// Reads a leading int as a stream would ("3abc" gives 3, " 3" and "x" give 0, overflow gives the limit).
int parse_setting_int(std::string_view text);
// Reads a leading unsigned 32-bit number ("-1" wraps to 4294967295 as a stream does); 0 when none.
std::uint32_t parse_setting_unsigned(std::string_view text);
// Reads a leading decimal float ("1.5.3" gives 1.5, "1e" gives 0, 1e50 gives the largest float); 0 when
// none. Never gives NaN or infinity.
float parse_setting_float(std::string_view text);

// Sets every setting of the table to its default.
template <class Profile>
void apply_setting_defaults(Profile& profile);
// The INI value text of one setting (hex texts as stored; plain-as-hex texts encoded).
template <class Profile>
std::string setting_value_text(const Profile& profile, const SettingRow<Profile>& row);
// Stores one setting from its INI value text (plain-as-hex texts decoded; numbers parsed as above). A
// checked number (one with a printer range or a demand) whose text is not the number's own form keeps it as
// written.
template <class Profile>
void set_setting_from_text(Profile& profile, const SettingRow<Profile>& row, std::string_view value);
// Brings every numeric setting with bounds into them; a NaN float becomes its default first. The written
// texts of the checked settings follow (profiles/written_settings.h).
template <class Profile>
void clamp_setting_bounds(Profile& profile);

// The INI section text of a record as it is (the caller clamps first); no `profile_date` line.
template <class Profile>
std::string profile_ini_text(const Profile& profile);
// Writes `text`, stamps `profile_date` with the local time and writes its line. False when `file` is
// null (nothing written) or a write fails.
template <class Profile>
bool write_profile_ini_dated(Profile& profile, const std::string& text, std::FILE* file);
// The shared key reader: `profile_date`, `linked_printers` (kinds that have it) and the table's keys,
// compared ignoring case. Returns the key text, or null when the key is unknown (record unchanged).
template <class Profile>
const char* set_profile_setting(Profile& profile, std::string_view key, std::string_view value);
// As `set_profile_setting`, but the kind's name key sets the display name.
template <class Profile>
const char* set_profile_setting_or_name(Profile& profile, std::string_view key, std::string_view value);

// One line of INI text: a section header (name trimmed), a setting (key and value, neither trimmed) or
// something else (ignored).
struct IniLine {
    enum class Kind { header, setting, other };
    Kind kind = Kind::other;
    std::string_view name;   // header name, or setting key
    std::string_view value;  // setting value
};

// Classifies one line (without its line end). Only a line whose first non-blank byte is "[" is a header:
// its name is the text after that "[" up to the last "]" of the line (or the line end), trimmed, so that
// "[x]y]" names "x]y" and "[[x]]" names "[x]"; a header with empty text between the brackets is `other`.
// Any other line holding "=" is a setting split at the first "=". A UTF-8 byte-order mark at the start of
// the line is no part of it (editors put one before the first "[").
IniLine classify_ini_line(std::string_view line);

// How the number of a value text reads: the reader takes its longest leading number, as a stream does.
enum class NumberReading : std::uint8_t {
    whole,              // wholly a number of the setting's type
    not_a_number,       // nothing of it is a number ("abc", "", "nan", "inf"): it reads as 0
    starts_with_blank,  // a number after a blank or a tab, which the reader does not skip: it reads as 0
    not_whole,          // a number that is not whole where the setting takes a whole one ("1e-30", "200.5"):
                        // its leading digits count
    partly,             // a number followed by what is none ("3x", "0x10"): the number counts
    too_large,          // beyond what the setting's type holds: the type's extreme counts
    too_small,          // nearer to 0 than a float holds: 0 counts
};

// Where the clamp put the number read.
enum class RangeFit : std::uint8_t {
    inside,          // left as read
    below,           // raised to the lowest value of the setting's range
    above,           // lowered to the highest value of the setting's range
    other_settings,  // changed to go with other settings of the profile (an extruder the printer lacks)
};

// A value the user should hear of: a number that is not wholly one, or one that the clamp changed. The
// record keeps what the reader made of it; `used` is what the clamp makes of that.
struct ValueNote {
    int line = 0;  // counted from 1
    std::string key;
    std::string value;  // as written
    NumberReading reading = NumberReading::whole;
    std::string read;  // the number it reads as
    RangeFit fit = RangeFit::inside;
    std::string used;
    bool refused = false;  // a slice that prints with the value refuses it, so `used` is never printed with
};

// A key that is none of the kind's keys only because of blanks or tabs around it ("temperature_C = 230"):
// the line is ignored, as every unknown key is.
struct BlankedKey {
    int line = 0;
    std::string key;    // as written, blanks included
    std::string known;  // the key it would be without them
};

// A zero byte in the text: nothing after it is read.
struct ZeroByteCut {
    int line = 0;                           // the line that holds it
    int lines_dropped = 0;                  // whole lines after that line
    std::vector<std::string> keys_dropped;  // the keys of the kind on the dropped lines (and after the byte)
};

// What reading an INI text met that the user should hear of.
struct IniReadNotes {
    std::vector<ValueNote> values;
    std::vector<BlankedKey> blanked_keys;
    std::optional<ZeroByteCut> zero_byte;
};

// Reads every profile of an INI text in text order. The text ends at its first zero byte (a file is read
// as a C text). It is taken line by line at "\r" and "\n"; a header starts a new record (default values,
// section name = header name); each setting goes to the record's `set_by_key_or_name`. A record is kept
// only when at least one key was recognised. Settings before the first header fill a record with an empty
// section name. Never fails; any input is accepted. With `notes`, also tells which numbers could not be
// read as written or are changed by the clamp, which keys are unknown only because of blanks, and what a
// zero byte cut off.
template <class Profile>
std::vector<Profile> read_profiles_from_ini_text(std::string_view text, IniReadNotes* notes = nullptr);

// True when `text`, without blanks at either end, is wholly a number of the setting's type: digits with a
// sign for whole numbers, and also a point and an exponent for reals ("nan" and "inf" are not numbers).
bool is_number_text(std::string_view text, SettingType type);

// How `text` reads as the value of a number setting of `type` (int, unsigned, flag or float).
NumberReading number_reading(std::string_view text, SettingType type);
