/*
 * Applies the name check in a fixed order: empty first, then control bytes, then length, then an
 * existing name of the kind. A name therefore gets the first refusal that fits, so a 300-byte name
 * holding a tab is refused for the control byte. Message texts are given for the two refusals
 * whose wording is shared. A 251-byte name passes the length check, and one of 252 bytes does not.
 */
#include "app/profile_names.h"

#include "app/profile_kinds.h"

NameRefusal profile_name_refusal(int kind, std::string_view cleaned_name) {
    if (cleaned_name.empty()) return NameRefusal::empty;
    for (const char c : cleaned_name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return NameRefusal::control_byte;
    }
    if (cleaned_name.size() > kMostProfileNameBytes) return NameRefusal::too_long;
    if (find_profile_of_kind(kind, cleaned_name) >= 0) return NameRefusal::exists;
    return NameRefusal::none;
}

std::string name_refusal_message(NameRefusal refusal, std::string_view cleaned_name) {
    switch (refusal) {
        case NameRefusal::control_byte:
            return "A profile name cannot hold control characters such as line breaks or tabs.";
        case NameRefusal::too_long:
            return "The profile name is " + std::to_string(cleaned_name.size()) +
                   " bytes long; a profile name may have at most " + std::to_string(kMostProfileNameBytes) +
                   " bytes.";
        case NameRefusal::none:
        case NameRefusal::empty:
        case NameRefusal::exists:
            break;
    }
    return {};
}
