/*
 * Opens and reads files only after checking, by name and again through the open descriptor, that
 * they are regular files. open_regular_file yields a RegularFile with its status, size and owner.
 * read_opened_file then reads it under a cap, and read_regular_file chains the two. Failures keep
 * a kind in words (`found`) or an errno. regular_file_refusal turns these into a reason.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_replacement.h"

namespace {

// What a name that is not a regular file holds, in words.
const char* kind_of_entry(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    // Only lstat, used when links are refused, can report a link here; stat follows it.
    if (S_ISLNK(mode)) return "a link";
    return "not a file";
}

void set_failure(RegularFile& file, int error_number) {
    // ENOTDIR means some part of the path is not a folder, so the name is treated as absent.
    if (error_number == ENOENT || error_number == ENOTDIR) {
        file.status = RegularFileStatus::absent;
        return;
    }
    if (error_number == ELOOP) {
        // O_NOFOLLOW met a link, or the links lead round in a circle.
        file.status = RegularFileStatus::not_regular;
        file.found = "a link";
        return;
    }
    file.status = RegularFileStatus::unreadable;
    file.error_number = error_number;
}

}  // namespace

std::string non_regular_entry(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || S_ISREG(named.st_mode)) return {};
    return kind_of_entry(named.st_mode);
}

RegularFile open_regular_file(const std::string& path, LinkRule links) {
    RegularFile result;
    const bool follow = links == LinkRule::follow;
    // Looked at first: a pipe or a device is not even opened.
    struct stat named {};
    // lstat sees a link itself, so with LinkRule::refuse it is reported as "a link" instead of its
    // target.
    if ((follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named)) != 0) {
        set_failure(result, errno);
        return result;
    }
    if (!S_ISREG(named.st_mode)) {
        result.status = RegularFileStatus::not_regular;
        result.found = kind_of_entry(named.st_mode);
        return result;
    }
    // Opened without waiting, should the name have become a pipe since; a terminal never becomes ours.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
    // With O_NOFOLLOW, a link put in place after lstat makes open fail with ELOOP, which
    // set_failure reports as not_regular.
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        set_failure(result, errno);
        return result;
    }
    // fstat looks at the object actually opened, since the name may have changed since it was
    // first looked at.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        set_failure(result, error);
        return result;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        result.status = RegularFileStatus::not_regular;
        result.found = kind_of_entry(opened.st_mode);
        return result;
    }
    // A regular file: reads may block as usual from here on.
    const int status_flags = ::fcntl(fd, F_GETFL);
    if (status_flags == -1 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(fd);
        set_failure(result, error);
        return result;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        set_failure(result, error);
        return result;
    }
    result.file.reset(file);
    result.status = RegularFileStatus::opened;
    // A negative size counts as 0. The size only sizes the first buffer, and reading goes on past
    // it.
    result.size_bytes = opened.st_size > 0 ? static_cast<std::uint64_t>(opened.st_size) : 0;
    result.owner_id = opened.st_uid;
    return result;
}

RegularFileStatus read_opened_file(RegularFile& opened, std::size_t most_bytes, std::string& bytes) {
    bytes.clear();
    if (opened.status != RegularFileStatus::opened || !opened.file) return opened.status;
    if (opened.size_bytes > most_bytes) {
        opened.status = RegularFileStatus::too_large;
        return opened.status;
    }
    // One byte past the cap: a file that grew since it was measured is still refused.
    std::string read(static_cast<std::size_t>(opened.size_bytes) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == read.size()) {
            // The buffer already holds cap + 1 bytes. That is enough to refuse the file without
            // reading the rest.
            if (read.size() > most_bytes) break;
            read.resize(std::min(most_bytes + 1, read.size() * 2));
        }
        const std::size_t got = std::fread(read.data() + filled, 1, read.size() - filled, opened.file.get());
        filled += got;
        // fread returns 0 both at end of file and on an error; ferror below tells them apart.
        if (got == 0) break;
    }
    if (std::ferror(opened.file.get())) {
        opened.status = RegularFileStatus::unreadable;
        // A failed fread may leave errno at 0, so EIO stands in.
        opened.error_number = errno != 0 ? errno : EIO;
        return opened.status;
    }
    if (filled > most_bytes) {
        opened.status = RegularFileStatus::too_large;
        return opened.status;
    }
    // Shrinks the buffer to what was read, which is less than the measured size if the file
    // shrank.
    read.resize(filled);
    bytes = std::move(read);
    return opened.status;
}

RegularFileBytes read_regular_file(const std::string& path, std::size_t most_bytes, LinkRule links) {
    RegularFile opened = open_regular_file(path, links);
    RegularFileBytes result;
    result.most_bytes = most_bytes;
    result.status = read_opened_file(opened, most_bytes, result.bytes);
    result.found = opened.found;
    result.error_number = opened.error_number;
    return result;
}

std::string regular_file_refusal(RegularFileStatus status, const std::string& found, int error_number,
                                 std::size_t most_bytes) {
    switch (status) {
        case RegularFileStatus::opened:
            return {};
        case RegularFileStatus::absent:
            return "it does not exist";
        case RegularFileStatus::not_regular:
            return "it is " + (found.empty() ? std::string("not a file") : found) + ", not a regular file";
        case RegularFileStatus::too_large:
            return "it holds more than " + byte_count_text(most_bytes) + ", more than any such file";
        case RegularFileStatus::unreadable:
            // Without a recorded errno, the text is that of EIO.
            return "it cannot be read (" + system_error_text(error_number != 0 ? error_number : EIO) + ")";
    }
    return {};
}

std::string regular_file_refusal(const RegularFile& file) {
    return regular_file_refusal(file.status, file.found, file.error_number);
}

std::string regular_file_refusal(const RegularFileBytes& file) {
    return regular_file_refusal(file.status, file.found, file.error_number, file.most_bytes);
}

// Examples: 16777216 gives "16 MB", 65536 gives "64 KB", and 1536 gives "1536 bytes" because it is
// not a whole number of KB.
std::string byte_count_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKilo = 1024;
    if (bytes >= kKilo * kKilo && bytes % (kKilo * kKilo) == 0)
        return std::to_string(bytes / (kKilo * kKilo)) + " MB";
    if (bytes >= kKilo && bytes % kKilo == 0) return std::to_string(bytes / kKilo) + " KB";
    return std::to_string(bytes) + " bytes";
}

bool names_readable_entry(const std::string& path) {
    struct stat named {};
    // stat follows links, so a link to a folder also counts as false.
    if (::stat(path.c_str(), &named) != 0 || S_ISDIR(named.st_mode)) return false;
    // access checks permission for the real user and group ids without opening anything.
    return ::access(path.c_str(), R_OK) == 0;
}
