// The settings lock's place in the program's preference store: the entry `advanced_settings_password` of
// the group "key". The entry holds only the stored form of the lock (app/settings_lock.h), never the
// password. Main thread only.
#pragma once

#include <string>

#include "app/settings_lock.h"

class PreferenceStore;

class PreferenceLockStore : public LockEntryStore {
  public:
    // The store over `store` (not owned; it must outlive this object).
    explicit PreferenceLockStore(PreferenceStore& store) : store_(store) {}
    std::string read_lock_entry() override;
    // Writes the entry and saves the store at once; also keeps `advanced_settings_password` (what every
    // later save of the preferences writes) equal to it. False, with nothing written, for a read-only
    // store (an unattended run) or when the file could not be written.
    bool write_lock_entry(const std::string& entry) override;
    bool read_only() const override;

  private:
    PreferenceStore& store_;
};
