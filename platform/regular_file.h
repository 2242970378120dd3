// Opening a file for reading only when it is what every reader here expects: a regular file. Models,
// profiles, the preferences, translation catalogues, project files and the settings lock file all come
// through here, so that a named pipe, a device, a socket or a folder under such a name is refused at
// once, with a reason, instead of blocking the program in `open` or feeding it endless bytes.
//
// The name is looked at before it is opened (a device is never opened, which may do something by
// itself), then opened without waiting (should the name have become a pipe in between) and looked at
// again through the open file; only then does reading block as usual. Nothing here shows a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

enum class RegularFileStatus {
    opened,       // a regular file, open for reading
    absent,       // nothing under that name (also a link that leads nowhere)
    not_regular,  // a named pipe, a device, a socket or a folder (or a link, where links are refused)
    too_large,    // longer than the reader takes
    unreadable,   // it exists but cannot be opened or read (no permission, an input error)
};

// Whether a link under the name is followed to its target (which must then be a regular file) or
// refused as it is.
enum class LinkRule { follow, refuse };

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A regular file open for binary reading from its start, or why there is none.
struct RegularFile {
    RegularFileStatus status = RegularFileStatus::absent;
    FileHandle file;               // when opened
    std::uint64_t size_bytes = 0;  // when opened: its length when it was opened
    unsigned owner_id = 0;         // when opened: the user id of its owner
    std::string found;             // when not_regular: what is there instead ("a named pipe", "a folder")
    int error_number = 0;          // when unreadable: the system's reason
};

// Opens `path` for reading when it is a regular file.
RegularFile open_regular_file(const std::string& path, LinkRule links = LinkRule::follow);

// A whole regular file in memory, or why not.
struct RegularFileBytes {
    RegularFileStatus status = RegularFileStatus::absent;
    std::string bytes;           // when read (status `opened`)
    std::string found;           // as in RegularFile
    int error_number = 0;        // as in RegularFile
    std::size_t most_bytes = 0;  // the cap it was read with
};

// Reads the rest of an opened file when it holds at most `most_bytes` bytes; otherwise the status becomes
// `too_large` (checked by its length first, then by reading one byte past the cap, so that a file that
// grew meanwhile is still refused) or `unreadable` (an input error), and `bytes` is left empty.
RegularFileStatus read_opened_file(RegularFile& opened, std::size_t most_bytes, std::string& bytes);

// Reads the regular file at `path` whole when it holds at most `most_bytes` bytes.
RegularFileBytes read_regular_file(const std::string& path, std::size_t most_bytes,
                                   LinkRule links = LinkRule::follow);

// Why the file was not read, in words that follow "is not read: " ("it is a named pipe, not a regular
// file", "it holds more than 16 MB, more than any such file", "it cannot be read (Permission denied)").
// Empty for an opened file.
std::string regular_file_refusal(RegularFileStatus status, const std::string& found, int error_number,
                                 std::size_t most_bytes = 0);
std::string regular_file_refusal(const RegularFile& file);
std::string regular_file_refusal(const RegularFileBytes& file);

// A byte count in the unit that reads best: "16383 bytes", "64 KB", "16 MB" (powers of 1024).
std::string byte_count_text(std::uint64_t bytes);

// What lies under `path` (a link followed to its end) when that is something other than a regular file:
// "a named pipe", "a folder", "a character device", "a block device", "a socket". Empty when nothing is
// there (also for a link that leads nowhere) and for a regular file. Nothing is opened.
std::string non_regular_entry(const std::string& path);

// True when something other than a folder exists under `path` and this user may read it. Nothing is
// opened, so a named pipe never blocks the question.
bool names_readable_entry(const std::string& path);
