// The settings lock without windows: the stored form of the password, the one-time import of
// `_restrict.ini`, plain entries of older versions, and the password prompts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/settings_lock.h"
#include "support/test_support.h"

namespace {

// An in-memory LockEntryStore: entry is what a real store would hold, writes counts successful
// writes, fail_writes makes every write fail, and writes_nothing makes the store report itself
// read-only.
struct MemoryLockStore : LockEntryStore {
    std::string entry;
    int writes = 0;
    bool fail_writes = false;
    bool writes_nothing = false;
    std::string read_lock_entry() override { return entry; }
    bool read_only() const override { return writes_nothing; }
    // A failing write leaves entry and the count unchanged, so a test can tell that nothing was
    // stored.
    bool write_lock_entry(const std::string& stored) override {
        if (fail_writes) return false;
        entry = stored;
        ++writes;
        return true;
    }
};

}  // namespace

// Salt and rounds are taken as given; the stored form is the scheme, the rounds, the salt in hex
// and the key in hex, joined by $.
TEST(SettingsLock, DerivesTheKnownPbkdf2Sha256Key) {
    // PBKDF2-HMAC-SHA256 of "passwd" with the salt "salt" and one round; its first 32 bytes.
    EXPECT_EQ(hash_lock_password("passwd", "salt", 1),
              "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

TEST(SettingsLock, StoredFormHoldsSaltAndKeyButNotThePassword) {
    // Without salt and rounds, each call takes a new random salt and the default of 100000 rounds.
    const std::string first = hash_lock_password("pw");
    const std::string second = hash_lock_password("pw");
    ASSERT_TRUE(is_hashed_lock_entry(first));
    EXPECT_EQ(first.rfind("pbkdf2-sha256$100000$", 0), 0u);
    // Scheme, rounds, 16 salt bytes and 32 key bytes in hex.
    EXPECT_EQ(first.size(), std::string("pbkdf2-sha256$100000$").size() + 32 + 1 + 64);
    EXPECT_NE(first, second) << "every hash takes a new salt";
    EXPECT_TRUE(lock_password_matches("pw", first));
    EXPECT_TRUE(lock_password_matches("pw", second));
    // The comparison is exact: no trimming of spaces or line ends, no case folding, and an empty
    // answer never matches.
    for (const char* wrong : {"", "PW", "pw ", "p", "pw\r\n"})
        EXPECT_FALSE(lock_password_matches(wrong, first)) << wrong;
}

TEST(SettingsLock, DamagedStoredFormsMatchNothing) {
    // A good entry with a fixed salt and 1000 rounds, which is cut and altered below into broken
    // ones.
    const std::string good = hash_lock_password("pw", "0123456789abcdef", 1000);
    ASSERT_TRUE(lock_password_matches("pw", good));
    // In order: empty, plain text, no salt or key, another scheme, zero rounds, rounds too large,
    // rounds with a letter, a key two digits short, a key two digits long, a key ending in a
    // non-hex digit, and an empty salt; good.substr(13) drops the 13 characters of
    // "pbkdf2-sha256", so the fourth reads "pbkdf2-sha1$1000$...".
    const std::string damaged[] = {
        "",
        "pw",
        "pbkdf2-sha256$1000$",
        "pbkdf2-sha1" + good.substr(13),
        "pbkdf2-sha256$0$" + good.substr(std::string("pbkdf2-sha256$1000$").size()),
        "pbkdf2-sha256$99999999999$" + good.substr(std::string("pbkdf2-sha256$1000$").size()),
        "pbkdf2-sha256$1000x$" + good.substr(std::string("pbkdf2-sha256$1000$").size()),
        good.substr(0, good.size() - 2),
        good + "00",
        good.substr(0, good.size() - 1) + "G",
        "pbkdf2-sha256$1000$$" + good.substr(good.rfind('$') + 1),
    };
    for (const std::string& stored : damaged) {
        // Both calls reject each entry, so a broken entry is neither taken as the stored form nor
        // matched.
        EXPECT_FALSE(is_hashed_lock_entry(stored)) << stored;
        EXPECT_FALSE(lock_password_matches("pw", stored)) << stored;
    }
}

TEST(SettingsLock, RestrictFileTable) {
    // Root alone can build the other-owner case after the table.
    const bool root = ::geteuid() == 0;
    // Each row builds something at the _restrict.ini path and states the outcome of one load.
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        bool locked;     // a lock results, with the password "pw"
        bool file_kept;  // the file is still there afterwards
        bool message;    // the user is told why
    } rows[] = {
        {"a password with its line end", [](const std::string& p) { write_file_bytes(p, "pw\r\n"); }, true,
         false, false},
        {"a password alone", [](const std::string& p) { write_file_bytes(p, "pw"); }, true, false, false},
        {"an empty file", [](const std::string& p) { write_file_bytes(p, ""); }, false, false, false},
        {"line ends only", [](const std::string& p) { write_file_bytes(p, "\r\n\n"); }, false, false, false},
        {"no file", [](const std::string&) {}, false, false, false},
        {"a link to a password file",
         [](const std::string& p) {
             // The link points at a real password file, yet no lock results and the link stays in
             // place.
             write_file_bytes(p + ".target", "pw");
             ASSERT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
         },
         false, true, true},
        {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, true, true},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false, true, true},
        {"20000 bytes", [](const std::string& p) { write_file_bytes(p, std::string(20000, 'a')); }, false,
         true, true},
        {"two lines", [](const std::string& p) { write_file_bytes(p, "a\nb"); }, false, true, true},
        {"a NUL byte", [](const std::string& p) { write_file_bytes(p, std::string("p\0w", 3)); }, false, true,
         true},
        {"bytes that are not UTF-8", [](const std::string& p) { write_file_bytes(p, "p\xFFw"); }, false, true,
         true},
    };
    // Each row gets a fresh folder, store, recorder and lock, so no row sees another row's file or
    // entry.
    for (const auto& row : rows) {
        TempDir folder;
        const std::string path = folder.file(kRestrictFileName);
        row.make(path);
        MemoryLockStore store;
        RecordingUserInterface ui;
        SettingsLock lock;
        lock.load(store, folder.path().string(), ui);
        EXPECT_EQ(lock.is_set(), row.locked) << row.what;
        // Whatever the row, the lock holds exactly what the store holds.
        EXPECT_EQ(store.entry, lock.stored_entry()) << row.what;
        if (row.locked) {
            EXPECT_TRUE(lock_password_matches("pw", store.entry)) << row.what;
            // The imported password reaches the store only in hashed form, never as plain text.
            EXPECT_EQ(store.entry.find("pw"), std::string::npos) << row.what;
        }
        std::error_code error;
        // symlink_status looks at the path itself, so a link counts even when its target is gone;
        // a removed file reads as not_found.
        EXPECT_EQ(
            std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found,
            row.file_kept)
            << row.what;
        // A message is shown for exactly the rows that leave the file in place, and each one says
        // the file was "not used".
        EXPECT_EQ(!ui.messages.empty(), row.message) << row.what;
        for (const std::string& message : ui.messages) {
            EXPECT_NE(message.find("not used"), std::string::npos) << row.what;
            // The 20000-byte row shows that the file's content is kept out of every message.
            EXPECT_EQ(message.find("aaaa"), std::string::npos) << "the content is never shown";
        }
    }
    // The skip comes after the table, so a run without administrator rights still checks every row
    // above.
    if (!root) GTEST_SKIP() << "a file of another user needs the administrator to make it";
    TempDir folder;
    const std::string path = folder.file(kRestrictFileName);
    write_file_bytes(path, "pw");
    // Gives the file an owner other than root; only root can make that change.
    ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
    MemoryLockStore store;
    RecordingUserInterface ui;
    SettingsLock lock;
    lock.load(store, folder.path().string(), ui);
    // A file owned by another user gives no lock and stays in place, and the single message names
    // another user.
    EXPECT_FALSE(lock.is_set());
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("another user"), std::string::npos);
}

TEST(SettingsLock, AStoredLockWinsOverTheFile) {
    TempDir folder;
    write_file_bytes(folder.file(kRestrictFileName), "other");
    MemoryLockStore store;
    // The store already holds a hash of "pw", while the file holds a different password.
    store.entry = hash_lock_password("pw");
    const std::string stored = store.entry;
    RecordingUserInterface ui;
    SettingsLock lock;
    lock.load(store, folder.path().string(), ui);
    EXPECT_EQ(lock.stored_entry(), stored);
    // No write and an untouched file show that the file was not imported.
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(read_file_bytes(folder.file(kRestrictFileName)), "other");
}

TEST(SettingsLock, AnImportThatCannotBeStoredKeepsTheFile) {
    TempDir folder;
    write_file_bytes(folder.file(kRestrictFileName), "pw\n");
    MemoryLockStore store;
    // The store refuses every write, so the import cannot be kept.
    store.fail_writes = true;
    RecordingUserInterface ui;
    SettingsLock lock;
    lock.load(store, folder.path().string(), ui);
    // The file stays byte for byte, line end included, so a later start can import it again; the
    // user gets one message.
    EXPECT_EQ(read_file_bytes(folder.file(kRestrictFileName)), "pw\n");
    EXPECT_EQ(ui.messages.size(), 1u);
}

// A run that writes nothing (an unattended run) takes the file's lock for itself, says nothing, and leaves
// the file for the next start that can store it, also when the file holds only a line break.
TEST(SettingsLock, AReadOnlyStoreLeavesTheFile) {
    const struct {
        const char* text;
        bool locked;
    } rows[] = {{"\n", false}, {"\r\n", false}, {"", false}, {"pw\r\n", true}};
    for (const auto& row : rows) {
        TempDir folder;
        write_file_bytes(folder.file(kRestrictFileName), row.text);
        MemoryLockStore store;
        store.writes_nothing = true;
        RecordingUserInterface ui;
        SettingsLock lock;
        lock.load(store, folder.path().string(), ui);
        EXPECT_EQ(lock.is_set(), row.locked) << row.text;
        if (row.locked) {
            EXPECT_TRUE(lock_password_matches("pw", lock.stored_entry()));
        }
        // No entry is stored, yet the lock above holds the password for this run.
        EXPECT_EQ(store.writes, 0) << row.text;
        EXPECT_TRUE(ui.messages.empty()) << row.text;
        EXPECT_EQ(read_file_bytes(folder.file(kRestrictFileName)), row.text);
        EXPECT_TRUE(std::filesystem::exists(folder.file(kRestrictFileName)));
    }
}

TEST(SettingsLock, APlainEntryIsHashedAtOnce) {
    TempDir folder;
    MemoryLockStore store;
    // An entry that is not in the hashed form is read as a plain password.
    store.entry = "secret";
    RecordingUserInterface ui;
    SettingsLock lock;
    lock.load(store, folder.path().string(), ui);
    // The load rewrites it once as a hash of that same password, and the lock keeps the new form.
    EXPECT_EQ(store.writes, 1);
    EXPECT_TRUE(is_hashed_lock_entry(store.entry));
    EXPECT_TRUE(lock_password_matches("secret", store.entry));
    EXPECT_EQ(lock.stored_entry(), store.entry);
}

TEST(SettingsLock, CheckAsksHiddenAndComparesExactly) {
    SettingsLock lock;
    {
        RecordingUserInterface ui;
        // With no lock set, check allows at once and asks nothing.
        EXPECT_TRUE(lock.check(ui));
        EXPECT_TRUE(ui.text_prompts.empty()) << "no lock, no question";
    }
    ASSERT_TRUE(lock.set_password("pw"));
    using Answer = SettingsLock::Answer;
    const struct {
        std::optional<std::string> answer;
        Answer expected;
    } rows[] = {{"pw", Answer::allowed},
                {"PW", Answer::wrong},
                {"pw ", Answer::wrong},
                {"", Answer::wrong},
                {std::nullopt, Answer::cancelled}};
    for (const auto& row : rows) {
        const std::string what = row.answer.value_or("(cancel)");
        RecordingUserInterface ui;
        // Two scripted answers, because ask and check each prompt once, in that order.
        ui.scripted_texts = {row.answer, row.answer};
        // ask tells a wrong answer apart from a cancel; check folds both into false.
        EXPECT_EQ(lock.ask(ui), row.expected) << what;
        EXPECT_EQ(lock.check(ui), row.expected == Answer::allowed) << what;
        ASSERT_EQ(ui.text_prompts.size(), 2u);
        EXPECT_TRUE(ui.text_prompts[0].hidden);
        EXPECT_EQ(ui.text_prompts[0].question, "Enter the Advanced Settings password");
        // ask and check refuse silently; only check_saying_wrong reports a wrong answer.
        EXPECT_TRUE(ui.messages.empty()) << "a refusal is not reported";
    }
}

// The profile commands' form: a wrong password is said, a cancelled prompt is not.
TEST(SettingsLock, CheckSayingWrongTellsAWrongPasswordOnly) {
    SettingsLock lock;
    {
        RecordingUserInterface ui;
        // Without a lock it allows at once, with no prompt.
        EXPECT_TRUE(lock.check_saying_wrong(ui));
        EXPECT_TRUE(ui.text_prompts.empty());
    }
    ASSERT_TRUE(lock.set_password("pw"));
    const struct {
        std::optional<std::string> answer;
        bool allowed;
        std::vector<std::string> messages;
    } rows[] = {{"pw", true, {}}, {"Pw", false, {"Wrong password"}}, {std::nullopt, false, {}}};
    for (const auto& row : rows) {
        RecordingUserInterface ui;
        ui.scripted_texts = {row.answer};
        EXPECT_EQ(lock.check_saying_wrong(ui), row.allowed) << row.answer.value_or("(cancel)");
        EXPECT_EQ(ui.messages, row.messages) << row.answer.value_or("(cancel)");
    }
}

TEST(SettingsLock, ChangeTable) {
    using Texts = std::vector<std::optional<std::string>>;
    // Answers are listed in prompt order: with no lock, the new password twice; with a lock, the
    // old one first, then the new one twice. A wrong old password stops with no message and keeps
    // the lock, and two empty entries remove it.
    const struct {
        const char* what;
        bool locked_before;  // with the password "old"
        Texts answers;
        bool changed;
        const char* message;     // empty: none
        const char* opens_with;  // the password afterwards; empty: no lock
    } rows[] = {
        {"set a first lock", false, {"pw", "pw"}, true, "Password updated", "pw"},
        {"entries differ", false, {"pw", "pW"}, false, "Entries don't match, password was not updated", ""},
        {"first cancelled", false, {std::nullopt}, false, "Cancelled", ""},
        {"second cancelled", false, {"pw", std::nullopt}, false, "Cancelled", ""},
        {"new one cancelled after the old", true, {"old", std::nullopt}, false, "Cancelled", "old"},
        {"change with the old password", true, {"old", "new", "new"}, true, "Password updated", "new"},
        {"wrong old password", true, {"nope", "new", "new"}, false, "", "old"},
        {"two empty entries unlock", true, {"old", "", ""}, true, "Password updated", ""},
    };
    for (const auto& row : rows) {
        SettingsLock lock;
        if (row.locked_before) {
            ASSERT_TRUE(lock.set_password("old"));
        }
        RecordingUserInterface ui;
        // Answers are handed out in order, one per prompt.
        ui.scripted_texts = row.answers;
        EXPECT_EQ(lock.change(ui), row.changed) << row.what;
        // An empty message text means the row expects no message at all.
        if (*row.message) {
            EXPECT_EQ(ui.messages, std::vector<std::string>{row.message}) << row.what;
        } else {
            EXPECT_TRUE(ui.messages.empty()) << row.what;
        }
        for (const TextPrompt& prompt : ui.text_prompts) EXPECT_TRUE(prompt.hidden) << row.what;
        // The lock must open with the named password; an empty name means no lock is left.
        if (*row.opens_with) {
            EXPECT_TRUE(lock_password_matches(row.opens_with, lock.stored_entry())) << row.what;
        } else {
            EXPECT_FALSE(lock.is_set()) << row.what;
        }
    }
}
