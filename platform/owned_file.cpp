#include "platform/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

OwnedFileRead read_owned_small_file(const std::string& path, std::size_t most_bytes) {
    OwnedFileRead result;
    // No link is followed, and a pipe opens without waiting for a writer.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            result.status = OwnedFileStatus::absent;
        } else if (errno == ELOOP) {
            result.status = OwnedFileStatus::not_regular;
        } else {
            // An existing link whose target is missing reports ENOENT through lstat too; anything else
            // that exists but will not open is unreadable.
            struct stat link_state {};
            result.status = ::lstat(path.c_str(), &link_state) == 0 && S_ISLNK(link_state.st_mode)
                                ? OwnedFileStatus::not_regular
                                : OwnedFileStatus::unreadable;
        }
        return result;
    }
    struct stat state {};
    if (::fstat(fd.get(), &state) != 0) {
        result.status = OwnedFileStatus::unreadable;
        return result;
    }
    if (!S_ISREG(state.st_mode)) {
        result.status = OwnedFileStatus::not_regular;
        return result;
    }
    if (state.st_uid != ::getuid() && state.st_uid != 0) {
        result.status = OwnedFileStatus::foreign_owner;
        return result;
    }
    if (state.st_size < 0 || static_cast<unsigned long long>(state.st_size) > most_bytes) {
        result.status = OwnedFileStatus::too_large;
        return result;
    }
    // Read one byte past the limit, so that a file that grew after the size check is still refused.
    std::string bytes(most_bytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.status = OwnedFileStatus::unreadable;
            return result;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > most_bytes) {
        result.status = OwnedFileStatus::too_large;
        return result;
    }
    bytes.resize(filled);
    result.status = OwnedFileStatus::read;
    result.bytes = std::move(bytes);
    return result;
}
