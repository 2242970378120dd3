/*
 * Keeps the settings lock as a salted PBKDF2 key and decides whether a typed entry unlocks it.
 * Hashing turns a password into the '$'-joined stored form, which parse_stored splits and checks
 * again before any comparison; both directions go through the hex helpers. SettingsLock holds that
 * form in stored_. load fills it first, from the entry store or, when that is empty, from the
 * restrict file once its status and text pass the refusal checks. ask, check_saying_wrong and
 * change then test entries against it, and set_password replaces it.
 */
#include "app/settings_lock.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/crypto_library.h"
#include "platform/owned_file.h"
#include "platform/user_interface.h"

namespace {

// First of the four '$'-separated fields; load also uses it with a trailing '$' as the prefix that
// tells a hashed entry from a plain one.
constexpr std::string_view kScheme = "pbkdf2-sha256";
// parse_stored refuses a stored key of any other length, so the comparison in
// lock_password_matches always covers exactly these bytes.
constexpr std::size_t kKeyBytes = 32;
// A stored entry asking for more rounds than this is taken as damaged rather than worked through.
constexpr long kMostRounds = 10'000'000;

// Two lower-case digits per byte, high nibble first: the byte 0xA7 gives "a7".
std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::optional<std::string> from_hex(std::string_view hex) {
    // Odd lengths cannot pair into bytes, and only lower-case digits are taken, as to_hex writes
    // them: "a7" gives 0xA7 while "A7" is refused.
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::optional<std::string> derive_key(std::string_view password, std::string_view salt, int rounds) {
    std::array<unsigned char, kKeyBytes> key{};
    // A failed derivation gives no key at all rather than a partly filled one.
    if (!crypto_derive_key(password, salt, rounds, key.data(), key.size())) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// The fields of a stored entry after the scheme, with salt and key decoded to raw bytes.
struct StoredForm {
    int rounds = 0;
    std::string salt;
    std::string key;
};

std::optional<StoredForm> parse_stored(std::string_view stored) {
    // Splits on the first three '$' only; a further '$' stays in the key field, where hex decoding
    // refuses it.
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        const std::size_t bar = stored.find('$');
        if (bar == std::string_view::npos) return std::nullopt;
        parts[i] = stored.substr(0, bar);
        stored.remove_prefix(bar + 1);
    }
    parts[3] = stored;
    if (parts[0] != kScheme) return std::nullopt;
    long rounds = 0;
    // The whole field must be digits: "100000x" stops early and fails the end check, "+5" is not
    // taken by from_chars, and "-5" fails the lower bound.
    const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), rounds);
    // The range 1 to kMostRounds also keeps the cast to int below exact.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || rounds < 1 ||
        rounds > kMostRounds)
        return std::nullopt;
    std::optional<std::string> salt = from_hex(parts[2]);
    std::optional<std::string> key = from_hex(parts[3]);
    // Well-formed hex is still refused when the salt is empty or the key is not kKeyBytes long.
    if (!salt || salt->empty() || !key || key->size() != kKeyBytes) return std::nullopt;
    return StoredForm{static_cast<int>(rounds), std::move(*salt), std::move(*key)};
}

// Length of the UTF-8 sequence that starts at `text[i]`, or 0 when it is not a valid one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms and leads above 0xF4 only
    // values past the last code point, so both reach the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: ED A0 80 builds 0xD, then 0x360, then 0xD800,
        // which the surrogate check below refuses.
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the last code point are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string_view without_trailing_line_ends(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// Only the statuses that rule the file out give a reason; read and absent give empty, and load
// tells those two apart by the status itself.
std::string refusal_of(OwnedFileStatus status) {
    switch (status) {
        case OwnedFileStatus::not_regular:
            return "it is not a regular file";
        case OwnedFileStatus::foreign_owner:
            return "it belongs to another user";
        case OwnedFileStatus::too_large:
            return "it is longer than " + std::to_string(kMostRestrictFileBytes) + " bytes";
        case OwnedFileStatus::unreadable:
            return "it cannot be read";
        case OwnedFileStatus::read:
        case OwnedFileStatus::absent:
            break;
    }
    return {};
}

}  // namespace

std::string hash_lock_password(std::string_view password, std::string_view salt, int rounds) {
    const std::optional<std::string> key = derive_key(password, salt, rounds);
    // An empty result is what set_password takes as failure.
    if (!key || salt.empty()) return {};
    return std::string(kScheme) + "$" + std::to_string(rounds) + "$" + to_hex(salt) + "$" + to_hex(*key);
}

std::string hash_lock_password(std::string_view password) {
    std::array<unsigned char, kLockSaltBytes> salt{};
    // Without random bytes the result is empty instead of a hash over an unfilled salt.
    if (!crypto_random_bytes(salt.data(), salt.size())) return {};
    return hash_lock_password(
        password, std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()), kLockHashRounds);
}

bool is_hashed_lock_entry(std::string_view stored) {
    return parse_stored(stored).has_value();
}

bool lock_password_matches(std::string_view entry, std::string_view stored) {
    const std::optional<StoredForm> form = parse_stored(stored);
    if (!form) return false;
    // The entry is derived again with the stored salt and rounds; a failed derivation matches
    // nothing.
    const std::optional<std::string> key = derive_key(entry, form->salt, form->rounds);
    return key && crypto_bytes_equal(key->data(), form->key.data(), kKeyBytes);
}

std::string restrict_text_refusal(std::string_view text) {
    // Only trailing line ends are cut, so a CR or LF inside the password is refused as a control
    // character.
    const std::string_view password = without_trailing_line_ends(text);
    for (std::size_t i = 0; i < password.size();) {
        const auto byte = static_cast<unsigned char>(password[i]);
        // Runs before the UTF-8 check, so tab and every other byte below 0x20 are refused as
        // control characters; bytes from 0x80 up go to the UTF-8 check.
        if (byte < 0x20 || byte == 0x7F) return "its text holds a control character";
        const std::size_t length = utf8_sequence_length(password, i);
        if (length == 0) return "its text is not UTF-8";
        i += length;
    }
    return {};
}

void SettingsLock::load(LockEntryStore& store, const std::string& settings_folder, UserInterface& ui) {
    stored_ = store.read_lock_entry();
    if (!stored_.empty()) {
        // A prefixed entry is kept as read, without parsing it here.
        if (stored_.rfind(std::string(kScheme) + "$", 0) == 0) return;
        // An entry from before the lock was hashed: the text is the password itself.
        const std::string plain = stored_;
        // Written back only when hashing worked; otherwise stored_ keeps the text as read.
        if (set_password(plain)) store.write_lock_entry(stored_);
        return;
    }

    const std::string path = settings_folder + "/" + kRestrictFileName;
    const OwnedFileRead file = read_owned_small_file(path, kMostRestrictFileBytes);
    // No file means no lock and no message.
    if (file.status == OwnedFileStatus::absent) return;
    std::string why = refusal_of(file.status);
    // The text is checked only once the file itself passed.
    if (why.empty()) why = restrict_text_refusal(file.bytes);
    if (!why.empty()) {
        ui.show_message(MessageKind::alert, "The settings lock file '" + path + "' was not used: " + why +
                                                ". It was left in place.");
        return;
    }
    const std::string_view password = without_trailing_line_ends(file.bytes);
    if (store.read_only()) {
        // Nothing may change on disk in this run: the lock holds for it, and the next start that can store
        // it imports the file.
        if (!password.empty()) set_password(password);
        return;
    }
    // An empty password stores nothing, yet the file is still deleted below.
    if (!password.empty()) {
        if (!set_password(password) || !store.write_lock_entry(stored_)) {
            // Kept for the next start, so that the lock is not lost.
            ui.show_message(MessageKind::alert, "The settings lock from '" + path +
                                                    "' could not be stored; the file was left in place.");
            return;
        }
    }
    // Deletion comes last, after the hash was written and flushed, so each failure above returns
    // with the file still in place.
    if (std::remove(path.c_str()) != 0)
        ui.show_message(MessageKind::alert, "The settings lock file '" + path + "' could not be deleted.");
}

SettingsLock::Answer SettingsLock::ask(UserInterface& ui) const {
    if (!is_set()) return Answer::allowed;
    const std::optional<std::string> entry = ui.ask_text({"Enter the Advanced Settings password", "", true});
    if (!entry) return Answer::cancelled;
    return lock_password_matches(*entry, stored_) ? Answer::allowed : Answer::wrong;
}

bool SettingsLock::check_saying_wrong(UserInterface& ui) const {
    const Answer answer = ask(ui);
    if (answer == Answer::wrong) ui.show_message(MessageKind::alert, "Wrong password");
    return answer == Answer::allowed;
}

bool SettingsLock::change(UserInterface& ui) {
    // The current password is asked silently; a wrong or cancelled one ends the command with no
    // message.
    if (!check(ui)) return false;
    const std::optional<std::string> first =
        ui.ask_text({"Please enter the new Advanced Settings password", "", true});
    const std::optional<std::string> second =
        first ? ui.ask_text({"Please re-enter the new Advanced Settings password", "", true}) : std::nullopt;
    if (!first || !second) {
        ui.show_message(MessageKind::information, "Cancelled");
        return false;
    }
    if (*first != *second) {
        ui.show_message(MessageKind::information, "Entries don't match, password was not updated");
        return false;
    }
    // Two empty entries reach here and clear the lock, which also counts as a change.
    if (!set_password(*first)) {
        ui.show_message(MessageKind::alert, "The password could not be stored, password was not updated");
        return false;
    }
    ui.show_message(MessageKind::information, "Password updated");
    return true;
}

bool SettingsLock::set_password(std::string_view password) {
    // Removing the lock cannot fail.
    if (password.empty()) {
        stored_.clear();
        return true;
    }
    std::string stored = hash_lock_password(password);
    // On failure stored_ keeps its old value.
    if (stored.empty()) return false;
    stored_ = std::move(stored);
    return true;
}
