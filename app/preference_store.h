// The application's preference store: groups of named values ("selections", "GUI", "key") kept in one text
// file per user, in the window toolkit's preferences file format, at
// $HOME/.fltk/<vendor>/<application>.prefs.
//
// The store reads the file once when it is made and writes it only when `save` is called and something
// changed, through a temporary file that replaces the old one only when whole. Reading never creates or
// touches a file (the toolkit's own store rewrites its file as soon as a group is opened, which an
// unattended run must not do), and a read-only store never writes at all. Numbers are written and read in
// the "C" locale. Main thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>

class PreferenceStore {
  public:
    // Texts longer than this many bytes are cut when read (the toolkit's buffer, terminator excluded).
    static constexpr std::size_t kTextLimit = 2047;

    // The most bytes the store's file may hold; a real one holds a few kilobytes.
    static constexpr std::size_t kMostFileBytes = std::size_t{4} << 20;

    // Reads the store at `path` when the file exists; an unreadable or missing file gives an empty store.
    // A name that is not a regular file (a named pipe, a device, also through a link) or a file larger than
    // kMostFileBytes is not read at all, and the store then never writes over it (`read_refusal`).
    explicit PreferenceStore(std::string path);

    // The user's store file of an application: $HOME/.fltk/<vendor>/<application>.prefs (the folder of
    // the user's account when HOME is not set).
    static std::string user_store_path(std::string_view vendor, std::string_view application);

    const std::string& path() const { return path_; }
    // True when the file existed and was read.
    bool was_read() const { return was_read_; }
    // Why an existing file was not read ("it is a named pipe, not a regular file"); empty when it was read
    // or is absent.
    const std::string& read_refusal() const { return read_refusal_; }

    bool has(std::string_view group, std::string_view key) const;
    // The stored text (cut to kTextLimit bytes), or `fallback` when there is none.
    std::string text(std::string_view group, std::string_view key, std::string_view fallback) const;
    // The stored value's leading whole number, or `fallback` when there is no value (a value without a
    // leading number reads as 0, as the toolkit reads it).
    int integer(std::string_view group, std::string_view key, int fallback) const;
    // The stored value's leading number, or `fallback` when there is no value (no number reads as 0).
    double real(std::string_view group, std::string_view key, double fallback) const;

    void set_text(std::string_view group, std::string_view key, std::string_view value);
    void set_integer(std::string_view group, std::string_view key, int value);
    // Written like printf "%g" in the "C" locale.
    void set_real(std::string_view group, std::string_view key, double value);

    // A read-only store keeps every change in memory and never writes its file (unattended runs, and a
    // store whose file was refused).
    void set_read_only(bool read_only) { read_only_ = read_only; }
    bool read_only() const { return read_only_ || !read_refusal_.empty(); }

    // Writes the file when something changed since it was read or last saved, creating its folders. True
    // when nothing needed writing, when the store is read-only, or when the file was written whole.
    bool save();
    // The system's error number of the reason why the last `save` failed (EACCES); 0 after a good save.
    int save_failure_error() const { return save_failure_error_; }

  private:
    void read_file();

    std::string path_;
    std::map<std::string, std::map<std::string, std::string>> groups_;  // raw (unescaped) values
    bool was_read_ = false;
    bool changed_ = false;
    bool read_only_ = false;
    std::string read_refusal_;
    int save_failure_error_ = 0;
};

// A new random identifier, 8-4-4-4-12 upper-case hex digits (an installation or run identifier).
std::string new_unique_id();
