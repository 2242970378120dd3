/*
 * Each getter returns the list entry at the selected index, or one shared default profile when the
 * index is negative or past the end.
 */
#include "view/internal/current_profiles.h"

#include <vector>

namespace {

template <typename Profile>
const Profile& selected_or_default(const std::vector<Profile>& list, int index) {
    // This is built once and kept for the whole run, so every returned reference stays valid.
    static const Profile defaults;
    if (index < 0 || size_t(index) >= list.size()) return defaults;
    return list[size_t(index)];
}

}  // namespace

const PrinterProfile& current_printer_profile() {
    return selected_or_default(printer_profiles, current_printer);
}

const StyleProfile& current_style_profile() {
    return selected_or_default(style_profiles, current_style);
}

const SupportProfile& current_support_profile() {
    return selected_or_default(support_profiles, current_support);
}
