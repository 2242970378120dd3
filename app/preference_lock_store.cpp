/*
 * Maps the lock entry onto one PreferenceStore entry. A write is refused for a read-only store;
 * otherwise it sets the entry and advanced_settings_password, then saves at once.
 */
#include "app/preference_lock_store.h"

#include "app/preference_store.h"
#include "app/program_state.h"

namespace {

constexpr const char* kLockGroup = "key";
constexpr const char* kLockEntry = "advanced_settings_password";

}  // namespace

std::string PreferenceLockStore::read_lock_entry() {
    return store_.text(kLockGroup, kLockEntry, "");
}

bool PreferenceLockStore::read_only() const {
    return store_.read_only();
}

bool PreferenceLockStore::write_lock_entry(const std::string& entry) {
    if (read_only()) return false;
    store_.set_text(kLockGroup, kLockEntry, entry);
    advanced_settings_password = entry;
    return store_.save();
}
