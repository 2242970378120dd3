// Reading a small file that the user put in place to configure the program, without trusting it: the file
// must be a regular file (not a link, a pipe or a device), owned by the user who runs the program or by
// the administrator, and small. Opening never follows a link and never blocks on a pipe.
#pragma once

#include <cstddef>
#include <string>

enum class OwnedFileStatus {
    read,           // `bytes` holds the whole file
    absent,         // there is no such file
    not_regular,    // a link, a pipe, a device or a folder
    foreign_owner,  // owned by another user
    too_large,      // longer than the limit
    unreadable,     // it exists but cannot be opened or read
};

struct OwnedFileRead {
    OwnedFileStatus status = OwnedFileStatus::absent;
    std::string bytes;
};

// Reads the file at `path` when it is a regular file owned by this user or by the administrator and
// holds at most `most_bytes` bytes.
OwnedFileRead read_owned_small_file(const std::string& path, std::size_t most_bytes);
