/*
 * Reads a small file only when it is a regular file, reached without following a link and owned by
 * the running user or by user id 0, and within a byte cap. It opens the file through the
 * regular-file helpers, checks the owner of the open file, then reads it. The reader's status maps
 * one to one onto OwnedFileStatus.
 */
#include "platform/owned_file.h"

#include <unistd.h>

#include "platform/regular_file.h"

OwnedFileRead read_owned_small_file(const std::string& path, std::size_t most_bytes) {
    OwnedFileRead result;
    // No link is followed, and a pipe is never opened.
    RegularFile file = open_regular_file(path, LinkRule::refuse);
    // The owner is checked only when the file opened. Any other status passes untouched through
    // read_opened_file, so an absent or non-regular file still reaches the switch below.
    if (file.status == RegularFileStatus::opened && file.owner_id != ::getuid() && file.owner_id != 0) {
        result.status = OwnedFileStatus::foreign_owner;
        return result;
    }
    // read_opened_file clears result.bytes first, so the bytes survive only in the read case.
    switch (read_opened_file(file, most_bytes, result.bytes)) {
        case RegularFileStatus::opened:
            result.status = OwnedFileStatus::read;
            break;
        case RegularFileStatus::absent:
            result.status = OwnedFileStatus::absent;
            break;
        case RegularFileStatus::not_regular:
            result.status = OwnedFileStatus::not_regular;
            break;
        case RegularFileStatus::too_large:
            result.status = OwnedFileStatus::too_large;
            break;
        case RegularFileStatus::unreadable:
            result.status = OwnedFileStatus::unreadable;
            break;
    }
    return result;
}
