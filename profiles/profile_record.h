// What the four profile kinds (`PrinterProfile`, `MaterialProfile`, `StyleProfile`, `SupportProfile`) share
// beyond their setting rows: the INI text of a record, its dated write and the key reader, each driven by
// the kind's own table (profiles/profile_ini.h). A kind derives from `ProfileRecord<Kind>` and supplies
// `clamp_profile()`; a kind with keys of its own beyond the table declares its own `set_by_key`. A record
// also carries the texts its checked numbers were written as (profiles/written_settings.h), which are no part
// of its settings.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "profiles/profile_ini.h"
#include "profiles/written_settings.h"

template <class Profile>
struct ProfileRecord {
    // Clamps the record, then returns its INI section text (no `profile_date` line); CR LF lines.
    std::string to_ini_text() {
        self().clamp_profile();
        return profile_ini_text(self());
    }
    // Writes `to_ini_text`, then stamps `profile_date` with the local time and writes its line. False (and
    // nothing written) when `file` is null, or when a write fails.
    bool write_ini_dated(std::FILE* file) {
        if (!file) return false;
        return write_profile_ini_dated(self(), self().to_ini_text(), file);
    }
    // Applies one key (case ignored; also `profile_date`, and `linked_printers` for the kinds that have
    // it); returns the program's key text, or null when the key is not one of the kind (record unchanged).
    // Malformed numbers read as 0.
    const char* set_by_key(std::string_view key, std::string_view value) {
        return set_profile_setting(self(), key, value);
    }
    // As `set_by_key`, but the kind's name key (`Profile::kNameKey`) sets the display name.
    const char* set_by_key_or_name(std::string_view key, std::string_view value) {
        return set_profile_setting_or_name(self(), key, value);
    }

    bool operator==(const ProfileRecord&) const = default;

    // What the settings that slicing checks were written as, while the record still holds what they gave.
    WrittenSettings written_settings;

  private:
    Profile& self() { return static_cast<Profile&>(*this); }
};
