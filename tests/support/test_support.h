// Helpers shared by the tests: a private temporary folder, test data paths and a recording user interface.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/user_interface.h"

// Absolute path of a file in tests/data.
std::string test_data_path(const std::string& name);

// A fresh, empty temporary folder that is removed with everything in it when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Path of `name` inside the folder, as a string.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file_bytes(const std::string& path);
// Writes bytes to a file, replacing it; false on failure.
bool write_file_bytes(const std::string& path, const std::string& bytes);
// Every regular file under a folder (recursively) with its bytes, by path.
std::map<std::string, std::string> folder_bytes(const std::filesystem::path& root);

// While it lives, writes that would make a regular file of this process longer than `most_bytes` fail
// with "File too large", as on a full disk (the file size limit, with its signal ignored). Needs no
// administrator rights; the previous limit comes back when it dies.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long long most_bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    unsigned long long previous_soft_;
    void (*previous_handler_)(int);
};

// While it lives, the calling thread (and every process it starts) may run on one core only, the first
// it was allowed, as `taskset -c N` sets it; the previous affinity comes back when it dies.
class OneCoreAffinity {
  public:
    OneCoreAffinity();
    ~OneCoreAffinity();
    OneCoreAffinity(const OneCoreAffinity&) = delete;
    OneCoreAffinity& operator=(const OneCoreAffinity&) = delete;
    bool pinned() const { return pinned_; }
    int cores_before() const { return cores_before_; }

  private:
    std::vector<unsigned char> before_;  // the previous mask
    bool pinned_ = false;
    int cores_before_ = 0;
};

// While it lives, only `starts` more threads start (platform/threads.h); every start beyond them fails as
// under a process limit (EAGAIN). At its end every start succeeds again and the failures it caused are
// forgotten (`take_thread_start_failure` gives 0).
class ThreadStartLimit {
  public:
    explicit ThreadStartLimit(int starts);
    ~ThreadStartLimit();
    ThreadStartLimit(const ThreadStartLimit&) = delete;
    ThreadStartLimit& operator=(const ThreadStartLimit&) = delete;
};

// The names of the temporary files of unfinished replacements (".partial") in a folder.
std::vector<std::string> replacement_files_in(const std::filesystem::path& folder);

// A user interface that records every call and answers from scripts: choices from `scripted_answers`
// (then with the default), text prompts from `scripted_texts`, file choosers from `scripted_files` and
// colour choosers from `scripted_colours` (then cancelled). Installed for its lifetime, the previous one
// restored afterwards.
class RecordingUserInterface : public UserInterface {
  public:
    struct Progress {
        ProgressStyle style;
        std::vector<double> values;
        std::vector<std::string> labels;
        bool closed = false;
    };

    RecordingUserInterface();
    ~RecordingUserInterface() override;

    void show_message(MessageKind kind, const std::string& text) override;
    int ask_choice(const std::string& question, const std::vector<std::string>& answers,
                   int default_answer) override;
    std::optional<std::string> ask_text(const TextPrompt& prompt) override;
    std::vector<std::string> choose_files(const FileChooserRequest& request) override;
    std::optional<RgbColour> ask_colour(const std::string& title, RgbColour initial) override;
    std::unique_ptr<ProgressWindow> open_progress(const ProgressStyle& style) override;
    void process_events() override { ++events_processed; }

    std::vector<std::string> messages;  // every message text, in order
    std::vector<MessageKind> message_kinds;
    std::vector<std::string> questions;
    std::vector<int> scripted_answers;                       // consumed front to back by ask_choice
    std::vector<TextPrompt> text_prompts;                    // every text prompt, in order
    std::vector<std::optional<std::string>> scripted_texts;  // consumed by ask_text; nullopt = cancel
    std::vector<FileChooserRequest> file_requests;           // every file chooser, in order
    std::vector<std::vector<std::string>> scripted_files;    // consumed by choose_files; {} = cancel
    struct ColourRequest {
        std::string title;
        RgbColour initial;
    };
    std::vector<ColourRequest> colour_requests;              // every colour chooser, in order
    std::vector<std::optional<RgbColour>> scripted_colours;  // consumed by ask_colour; nullopt = cancel
    std::vector<Progress> progress_windows;
    int events_processed = 0;

  private:
    UserInterface* previous_;
};
