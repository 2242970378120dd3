#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace {

constexpr int kNameAttempts = 100;
// The target's name is cut to this many bytes in the temporary name, so that the temporary name stays
// within the 255 bytes a file name may have.
constexpr std::size_t kKeptNameBytes = 200;

// Six characters from [A-Za-z0-9], from the system's random source (the clock when that fails).
std::string random_tag() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix =
            static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(getpid()) << 20);
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string tag;
    for (unsigned char b : bytes) tag += kAlphabet[b % (sizeof kAlphabet - 1)];
    return tag;
}

// The folder part of `path` with its trailing "/" ("" for a bare name), and the name part.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The name cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cut_name(const std::string& name, std::size_t bytes) {
    if (name.size() <= bytes) return name;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// The system's reason why the regular file at `path` is not to be written: EACCES when its write
// permission was taken away from everybody (a read-only file, which even the administrator's runs leave
// alone) or this user may not write it, EROFS on a read-only file system; 0 when it may be written, or
// when there is no regular file there (a link is replaced, never written through). Renaming over such a
// file would ignore what its permission says.
int target_write_refusal(const std::string& path) {
    struct stat target {};
    if (lstat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return 0;
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
    return errno == ENOENT ? 0 : errno;
}

// The names of the temporary files under way, where a signal handler can read them without a lock. A
// slot is free, being filled by its owner, ready (its name may be removed), or taken by a handler that
// removes its file (then the owner leaves it alone: the process is ending).
enum SlotState : int { slot_free, slot_filling, slot_ready, slot_taken };
constexpr int kRegistrySlots = 32;
struct RegistrySlot {
    std::atomic<int> state{slot_free};
    char path[PATH_MAX] = {};
};
RegistrySlot registry[kRegistrySlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers read the slots");

// Keeps `path` in a free slot; -1 when every slot is in use or the name is too long to keep.
int keep_temporary_name(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kRegistrySlots; ++i) {
        int expected = slot_free;
        if (!registry[i].state.compare_exchange_strong(expected, slot_filling)) continue;
        std::memcpy(registry[i].path, path.c_str(), path.size() + 1);
        registry[i].state.store(slot_ready);
        return i;
    }
    return -1;
}

void forget_temporary_name(int slot) {
    if (slot < 0) return;
    int expected = slot_ready;
    registry[slot].state.compare_exchange_strong(expected, slot_free);
}

// Flushes the folder's entry list to disk, so that the rename survives a power loss.
void sync_folder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string system_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns its text, which may or may not be the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {
    const auto [folder, name] = split_path(path_);
    if (name.empty()) {
        fail(EISDIR);
        return;
    }
    if (const int refusal = target_write_refusal(path_); refusal != 0) {
        fail(refusal);
        return;
    }
    const std::string stem = folder + "." + cut_name(name, kKeptNameBytes) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = stem + random_tag() + kReplacementSuffix;
        // O_EXCL: never an existing file, never through a link, never another writer's file.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(errno);
            return;
        }
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            const int error = errno;
            close(fd);
            unlink(candidate.c_str());
            fail(error);
            return;
        }
        temporary_path_ = std::move(candidate);
        registry_slot_ = keep_temporary_name(temporary_path_);
        return;
    }
    fail(EEXIST);
}

FileReplacement::~FileReplacement() {
    discard();
}

void FileReplacement::fail(int error_number) {
    if (!failure_reason_.empty()) return;
    failure_reason_ = system_error_text(error_number);
    failure_error_ = error_number;
}

void FileReplacement::remove_temporary() {
    unlink(temporary_path_.c_str());
    forget_temporary_name(std::exchange(registry_slot_, -1));
}

void FileReplacement::discard() {
    if (file_ == nullptr) return;
    std::fclose(std::exchange(file_, nullptr));
    remove_temporary();
}

bool FileReplacement::commit() {
    if (file_ == nullptr) {
        if (failure_reason_.empty()) fail(EBADF);
        return false;
    }
    std::FILE* file = std::exchange(file_, nullptr);
    errno = 0;
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    // A failed write leaves its reason in errno only until the next call; an error flag without one is
    // still a failed write.
    if (!ok) fail(errno != 0 ? errno : EIO);
    if (ok && fsync(fileno(file)) != 0) {
        fail(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        fail(errno);
        ok = false;
    }
    if (ok) {
        if (const int refusal = target_write_refusal(path_); refusal != 0) {
            fail(refusal);
            ok = false;
        }
    }
    if (ok && std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
        fail(errno);
        ok = false;
    }
    if (!ok) {
        remove_temporary();
        return false;
    }
    forget_temporary_name(std::exchange(registry_slot_, -1));
    sync_folder(split_path(path_).first);
    return true;
}

void remove_unfinished_replacements() {
    for (RegistrySlot& slot : registry) {
        int expected = slot_ready;
        if (slot.state.compare_exchange_strong(expected, slot_taken)) unlink(slot.path);
    }
}

bool is_replacement_file_name(std::string_view name) {
    const std::string_view suffix = FileReplacement::kReplacementSuffix;
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}
