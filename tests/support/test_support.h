// Helpers shared by the tests: a private temporary folder, test data paths and a recording user interface.
#pragma once

#include <filesystem>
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

// A user interface that records every call and answers choices from a script (then with the default).
// Installed for its lifetime, the previous one restored afterwards.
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
    std::unique_ptr<ProgressWindow> open_progress(const ProgressStyle& style) override;
    void process_events() override { ++events_processed; }

    std::vector<std::string> messages;      // every message text, in order
    std::vector<MessageKind> message_kinds;
    std::vector<std::string> questions;
    std::vector<int> scripted_answers;      // consumed front to back by ask_choice
    std::vector<Progress> progress_windows;
    int events_processed = 0;

private:
    UserInterface* previous_;
};
