// The settings lock: a password that keeps the user at the Basic experience level and guards the profile
// commands Copy, Rename and Delete. It is a convenience lock against accidental changes, not a protection
// against a user who can edit the preferences file (see the README for clearing a lost password).
//
// The password itself is never stored. The preferences keep "pbkdf2-sha256$<rounds>$<salt>$<hash>": a
// PBKDF2-HMAC-SHA256 key of 32 bytes derived with a fresh random salt of 16 bytes, salt and key in lower-case
// hex. An entry stored by an older version as plain text is hashed as soon as it is read. Prompts for the
// password hide what is typed.
//
// Once, when no lock is stored, a file `_restrict.ini` in the settings folder sets it: the file must be a
// regular file owned by the user or the administrator, at most 16383 bytes, and once trailing line ends are
// cut, UTF-8 text without control characters. Its text becomes the password; the hash is stored and
// flushed, then the file is deleted. A refused file is kept, sets no lock, and the user is told why.
//
// No window toolkit here; every prompt goes through platform/user_interface.h. Main thread only.
#pragma once

#include <string>
#include <string_view>

class UserInterface;

constexpr int kLockHashRounds = 100000;
constexpr std::size_t kLockSaltBytes = 16;
constexpr std::size_t kMostRestrictFileBytes = 16383;
constexpr const char* kRestrictFileName = "_restrict.ini";

// The stored form of a password with a fresh random salt; empty when no random salt can be had.
std::string hash_lock_password(std::string_view password);
// The stored form with the given salt and number of rounds (for tests and checks).
std::string hash_lock_password(std::string_view password, std::string_view salt, int rounds);
// True when `stored` has the stored form (scheme, rounds, salt and key all well formed).
bool is_hashed_lock_entry(std::string_view stored);
// True when `entry` is the password whose stored form is `stored`; the keys are compared in constant time.
// A stored text that is not in the stored form matches nothing.
bool lock_password_matches(std::string_view entry, std::string_view stored);

// Where the lock is kept between runs: the preferences entry `advanced_settings_password` of the group
// "key".
class LockEntryStore {
  public:
    virtual ~LockEntryStore() = default;
    // The stored entry; empty when there is none.
    virtual std::string read_lock_entry() = 0;
    // Stores the entry and flushes the store; false when that failed.
    virtual bool write_lock_entry(const std::string& entry) = 0;
    // True for a store that writes nothing (a run that changes nothing on disk).
    virtual bool read_only() const { return false; }
};

// Whether the text of a `_restrict.ini` file can be a password: empty when it can, else why not.
// `text` is the file's content; the password is that text without trailing "\r" and "\n".
std::string restrict_text_refusal(std::string_view text);

class SettingsLock {
  public:
    bool is_set() const { return !stored_.empty(); }
    // What the preferences keep: empty (no lock) or the stored form.
    const std::string& stored_entry() const { return stored_; }

    // Start-up: takes the stored entry; a plain entry is hashed and written back at once. When there is no
    // entry, imports `_restrict.ini` from the settings folder as described above; messages go to `ui`.
    // With a read-only store the file's lock holds for this run only, and the file is left as it is.
    void load(LockEntryStore& store, const std::string& settings_folder, UserInterface& ui);

    // What the password prompt gave.
    enum class Answer { allowed, wrong, cancelled };
    // `allowed` at once without a lock; otherwise asks for the password (hidden): `allowed` when the entry
    // is the password, `wrong` when it is not, `cancelled` when the prompt was. Nothing is reported.
    Answer ask(UserInterface& ui) const;
    // True when `ask` allows. Nothing is reported.
    bool check(UserInterface& ui) const { return ask(ui) == Answer::allowed; }
    // As `check`, and a wrong entry is said ("Wrong password"); a cancelled prompt says nothing. For the
    // commands that the lock guards, which otherwise would simply do nothing.
    bool check_saying_wrong(UserInterface& ui) const;

    // The "Restrict Advanced Settings" command: the current password first (when set), then the new one
    // twice (hidden). Two equal entries set the lock, two empty ones remove it. Reports "Entries don't
    // match, password was not updated" or "Password updated"; cancelling either new-password prompt reports
    // "Cancelled" once, and a refused or cancelled current password ends it silently. True when the lock
    // changed; the caller stores `stored_entry()`.
    bool change(UserInterface& ui);

    // Sets the password (hashed) or removes the lock with an empty one. False, with nothing changed, when
    // no salt could be made.
    bool set_password(std::string_view password);

  private:
    std::string stored_;
};
