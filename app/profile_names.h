// The one check of a new profile name, shared by the profile wizards and the Copy and Rename commands: the
// typed name is cleaned (`sanitise_profile_name`), then refused when it is empty, holds a control byte
// (below 0x20, or 0x7F: a line break would split the INI section header), or would make a file name of
// more than 255 bytes, or when a profile of the kind already has it (case ignored).
#pragma once

#include <string>
#include <string_view>

enum class NameRefusal { none, empty, control_byte, too_long, exists };

// The most bytes a profile name may have: with ".ini" its file name stays within 255 bytes.
constexpr std::size_t kMostProfileNameBytes = 251;

// Why the cleaned name cannot name a new profile of the kind (1..4; `exists` only when another profile of
// the kind has it, case ignored).
NameRefusal profile_name_refusal(int kind, std::string_view cleaned_name);

// The message for a refusal other than `empty` and `exists`, whose texts belong to each dialog.
std::string name_refusal_message(NameRefusal refusal, std::string_view cleaned_name);
