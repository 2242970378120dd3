// Opening for reading only what is a regular file: what lies under a name (a pipe, a device, a folder, a
// link) decides at once, nothing waits on a pipe, and a reader's cap holds.
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace {

// A listening-free Unix socket bound at `path`; the descriptor stays open for the test's length.
int bind_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of sun_path, so the zeroed last byte keeps the path
    // terminated; a longer path would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // EXPECT is used because ASSERT cannot return a value from this function; the descriptor is
    // returned whether or not the bind succeeded.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

}  // namespace

TEST(RegularFile, WhatLiesUnderTheNameDecides) {
    TempDir dir;
    // link_to returns a row maker that places a symbolic link to `target` under whatever name the
    // loop hands it; the target need not exist.
    const auto link_to = [](const std::string& target) {
        return [target](const std::string& path) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); };
    };
    const std::string plain = dir.file("plain.ini");
    ASSERT_TRUE(write_file_bytes(plain, "text"));
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int socket_fd = bind_socket(dir.file("socket"));
    // Each row states what goes under a fresh name, what opening it must report with links
    // followed and refused, and the kind named in the refusal text.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        RegularFileStatus followed;    // with LinkRule::follow
        RegularFileStatus unfollowed;  // with LinkRule::refuse
        const char* found;             // what is said to be there (followed)
    } rows[] = {
        {"a regular file", [](const std::string& p) { write_file_bytes(p, "abc"); },
         RegularFileStatus::opened, RegularFileStatus::opened, ""},
        {"nothing", [](const std::string&) {}, RegularFileStatus::absent, RegularFileStatus::absent, ""},
        {"a named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         RegularFileStatus::not_regular, RegularFileStatus::not_regular, "a named pipe"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         RegularFileStatus::not_regular, RegularFileStatus::not_regular, "a folder"},
        {"a link to an endless device", link_to("/dev/zero"), RegularFileStatus::not_regular,
         RegularFileStatus::not_regular, "a character device"},
        {"a link to a pipe", link_to(pipe), RegularFileStatus::not_regular, RegularFileStatus::not_regular,
         "a named pipe"},
        {"a link to a socket", link_to(dir.file("socket")), RegularFileStatus::not_regular,
         RegularFileStatus::not_regular, "a socket"},
        {"a link to a regular file", link_to(plain), RegularFileStatus::opened,
         RegularFileStatus::not_regular, ""},
        {"a link to nothing", link_to(dir.file("nowhere")), RegularFileStatus::absent,
         RegularFileStatus::not_regular, ""},
    };
    // Each row gets its own name (case0, case1, ...), so nothing an earlier row made lies under a
    // later row's name.
    int n = 0;
    for (const auto& row : rows) {
        const std::string path = dir.file("case" + std::to_string(n++));
        row.make(path);
        const RegularFile followed = open_regular_file(path);
        EXPECT_EQ(followed.status, row.followed) << row.what;
        // A file handle comes back exactly when the status is opened, and in no other case.
        EXPECT_EQ(followed.file != nullptr, row.followed == RegularFileStatus::opened) << row.what;
        EXPECT_EQ(followed.found, row.found) << row.what;
        // Refusing links turns every link into not_regular, even one to a regular file or to
        // nothing; rows that are not links report as they did when followed.
        const RegularFile unfollowed = open_regular_file(path, LinkRule::refuse);
        EXPECT_EQ(unfollowed.status, row.unfollowed) << row.what;
        // For example, the named pipe row must be refused with text containing "it is a named
        // pipe, not a regular file".
        if (row.followed == RegularFileStatus::not_regular) {
            EXPECT_NE(regular_file_refusal(followed).find(std::string("it is ") + row.found +
                                                          ", not a regular file"),
                      std::string::npos)
                << regular_file_refusal(followed);
        }
    }
    ::close(socket_fd);
    // A name with nothing under it is refused with exactly this text.
    EXPECT_EQ(regular_file_refusal(open_regular_file(dir.file("nowhere"))), "it does not exist");
}

TEST(RegularFile, ReadsWholeUpToTheCap) {
    TempDir dir;
    const std::string path = dir.file("prefs");
    // A NUL and a CR LF are included so the check covers bytes that text handling could stop at or
    // rewrite; 5 + 1000 = 1005 bytes in all.
    const std::string bytes = std::string("a\0b\r\n", 5) + std::string(1000, 'x');
    ASSERT_TRUE(write_file_bytes(path, bytes));
    // A cap equal to the size, 1005, still reads the whole file.
    const RegularFileBytes whole = read_regular_file(path, bytes.size());
    EXPECT_EQ(whole.status, RegularFileStatus::opened);
    EXPECT_EQ(whole.bytes, bytes);

    // A cap one byte short, 1004, refuses the file outright and hands back no bytes at all.
    const RegularFileBytes over = read_regular_file(path, bytes.size() - 1);
    EXPECT_EQ(over.status, RegularFileStatus::too_large);
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_EQ(regular_file_refusal(read_regular_file(path, 512)),
              "it holds more than 512 bytes, more than any such file");

    // A file that reports no length (as the kernel's own files do) is still read up to the cap.
    const RegularFileBytes status = read_regular_file("/proc/self/status", 1 << 20);
    // The 1 MB cap is far above what this file holds, so it is read whole even though no length
    // was reported.
    EXPECT_EQ(status.status, RegularFileStatus::opened);
    EXPECT_NE(status.bytes.find("Name:"), std::string::npos);
    // A cap of 8 refuses the same file, so the cap applies to the bytes actually read and not to
    // any reported length.
    EXPECT_EQ(read_regular_file("/proc/self/status", 8).status, RegularFileStatus::too_large);

    // An endless device is never read, even with a cap.
    EXPECT_EQ(read_regular_file("/dev/zero", 1 << 20).status, RegularFileStatus::not_regular);
}

TEST(RegularFile, UnreadableFilesSayWhy) {
    // Without this skip, the read below would succeed and the test would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "the administrator reads files without read permission";
    TempDir dir;
    const std::string path = dir.file("secret");
    ASSERT_TRUE(write_file_bytes(path, "x"));
    // With every permission removed, the open fails, and the refusal carries the system's own
    // error text in parentheses.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const RegularFile file = open_regular_file(path);
    EXPECT_EQ(file.status, RegularFileStatus::unreadable);
    EXPECT_EQ(regular_file_refusal(file), "it cannot be read (Permission denied)");
    // The same unreadable file is also not named a readable entry.
    EXPECT_FALSE(names_readable_entry(path));
}

TEST(RegularFile, ByteCounts) {
    // As the expected strings show, 8192 is an exact 8 × 1024 and is given in KB, while 16383
    // stays in bytes.
    EXPECT_EQ(byte_count_text(16383), "16383 bytes");
    EXPECT_EQ(byte_count_text(8192), "8 KB");
    EXPECT_EQ(byte_count_text(std::uint64_t{64} << 20), "64 MB");
}

TEST(RegularFile, ReadableEntriesAreAskedForWithoutOpening) {
    TempDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(names_readable_entry(pipe));  // would block an open for reading
    // A folder is not a readable entry, and neither is a name with nothing under it.
    EXPECT_FALSE(names_readable_entry(dir.path().string()));
    EXPECT_FALSE(names_readable_entry(dir.file("absent")));
    ASSERT_TRUE(write_file_bytes(dir.file("plain"), ""));
    EXPECT_TRUE(names_readable_entry(dir.file("plain")));
}
