// The one way the program writes a file that must never be seen half-written: G-code, its build log,
// profiles, project files, preferences and reports.
//
// The bytes go into a new temporary file beside the target, in the target's own folder so that the final
// rename stays on one file system. Its name is unique (".<name>-XXXXXX.partial", six random characters)
// and it is created exclusively, so it is never a file or a link that someone else put there, and two
// writers of one target never share it. It replaces the target only after every write, the flush to disk
// and the close have succeeded; on every other path it is removed, and the target is left as it was. A
// link under the target's name is replaced by the file, never written through. A target file that is not
// to be written (no write permission for anybody, none for this user, a read-only file system) is not
// replaced: the write fails with the system's reason ("Permission denied").
//
// While a temporary file exists its name is also kept where a signal handler can reach it: a run that a
// signal or a fault ends removes it on its way out (`remove_unfinished_replacements`).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class FileReplacement {
  public:
    static constexpr const char* kReplacementSuffix = ".partial";

    // Creates the temporary file beside `path`; `file()` is null when it cannot be created (the reason is
    // then in `failure_reason`).
    explicit FileReplacement(std::string path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The open temporary file to write into, or null when it could not be created (or after `commit` or
    // `discard`).
    std::FILE* file() const { return file_; }
    // Where the temporary file is (empty when none was created). Its bytes can be read back while it is
    // open, after an `fflush` of `file()`.
    const std::string& temporary_path() const { return temporary_path_; }

    // Checks the writes, flushes the file to disk, closes it and renames it over the target. False (and
    // the old target left as it was, the temporary file removed) when the temporary file could not be
    // created, any write failed, the flush, the close or the rename failed.
    bool commit();
    // Closes and removes the temporary file; the target is left as it was.
    void discard();

    // The system's text for the first thing that failed ("No space left on device", "Permission
    // denied"); empty while nothing failed.
    const std::string& failure_reason() const { return failure_reason_; }
    // The system's error number of that first failure (ENOSPC, EACCES); 0 while nothing failed.
    int failure_error() const { return failure_error_; }

  private:
    void fail(int error_number);
    // Removes the temporary file and forgets it.
    void remove_temporary();

    std::string path_;
    std::string temporary_path_;
    std::FILE* file_ = nullptr;
    std::string failure_reason_;
    int failure_error_ = 0;
    int registry_slot_ = -1;  // where the signal handlers find the temporary file's name; -1: not kept
};

// True when `name` is a temporary file name of `FileReplacement` (left behind only by a crash or a
// power loss).
bool is_replacement_file_name(std::string_view name);

// Removes the temporary file of every replacement under way, leaving the targets as they are: what a
// run that ends at once (a stop signal, a fault) does last. Async-signal-safe; the replacements whose
// files it removed fail when they go on. Up to 32 replacements under way at once are known to it.
void remove_unfinished_replacements();

// The system's text for an error number, as strerror gives it in the "C" locale.
std::string system_error_text(int error_number);
