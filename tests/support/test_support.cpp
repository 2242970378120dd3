/*
 * Implements the shared test helpers: whole-file reads and writes, a private temporary folder, a
 * recording user interface, and three scope guards. The guards change the file size limit, the CPU
 * affinity mask and the thread start limit for their lifetime and restore in their destructors
 * what they saw on entry, so nested guards of one kind must end in reverse order. The recording
 * interface installs itself when built and hands out progress windows that write into its
 * progress_windows.
 */
#include "test_support.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/threads.h"

#ifndef PLYVANDER_TEST_DATA
#error "PLYVANDER_TEST_DATA must name the tests/data folder"
#endif

std::string test_data_path(const std::string& name) {
    return std::string(PLYVANDER_TEST_DATA) + "/" + name;
}

// The process id keeps concurrent test processes apart and the shared counter keeps folders of one
// process apart; create_directory returns false when the name already exists, so the loop moves to
// the next number, while any other error throws out of the constructor.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("plyvander-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rights are added first so folders a test made read-only can still be emptied; the
    // error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> folder_bytes(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    // A folder that cannot be opened gives an empty map; keys are full paths, so two snapshots of
    // the same root compare entry by entry.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        if (entry.is_regular_file()) files[entry.path().string()] = read_file_bytes(entry.path().string());
    }
    return files;
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // When the file does not open, nothing is inserted and the result is empty.
    out << in.rdbuf();
    return out.str();
}

bool write_file_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

namespace {

// Holds the vector and an index rather than an element reference, because later open_progress
// calls push onto the vector and may move its elements; the destructor writes into the recorder,
// so the recorder must outlive every window.
class RecordedProgress : public ProgressWindow {
  public:
    RecordedProgress(std::vector<RecordingUserInterface::Progress>& all, size_t index)
        : all_(all), index_(index) {}
    ~RecordedProgress() override { all_[index_].closed = true; }
    void set_value(double value) override { all_[index_].values.push_back(value); }
    void set_label(const std::string& label) override { all_[index_].labels.push_back(label); }
    void set_colours(unsigned background, unsigned bar) override {
        all_[index_].style.background_colour = background;
        all_[index_].style.bar_colour = bar;
    }
    void set_range(double minimum, double maximum) override {
        all_[index_].style.minimum = minimum;
        all_[index_].style.maximum = maximum;
    }

  private:
    std::vector<RecordingUserInterface::Progress>& all_;
    size_t index_;
};

}  // namespace

// Keeps the interface installed before, as set_user_interface returns it, to put back in the
// destructor.
RecordingUserInterface::RecordingUserInterface() : previous_(set_user_interface(this)) {}

RecordingUserInterface::~RecordingUserInterface() {
    set_user_interface(previous_);
}

void RecordingUserInterface::show_message(MessageKind kind, const std::string& text) {
    messages.push_back(text);
    message_kinds.push_back(kind);
}

int RecordingUserInterface::ask_choice(const std::string& question, const std::vector<std::string>&,
                                       int default_answer) {
    questions.push_back(question);
    // Each call takes the front scripted answer; once they run out every question gets its
    // default. The answers offered are not recorded.
    if (scripted_answers.empty()) return default_answer;
    const int answer = scripted_answers.front();
    scripted_answers.erase(scripted_answers.begin());
    return answer;
}

std::optional<std::string> RecordingUserInterface::ask_text(const TextPrompt& prompt) {
    text_prompts.push_back(prompt);
    if (scripted_texts.empty()) return std::nullopt;
    std::optional<std::string> answer = scripted_texts.front();
    scripted_texts.erase(scripted_texts.begin());
    return answer;
}

std::vector<std::string> RecordingUserInterface::choose_files(const FileChooserRequest& request) {
    file_requests.push_back(request);
    if (scripted_files.empty()) return {};
    std::vector<std::string> answer = scripted_files.front();
    scripted_files.erase(scripted_files.begin());
    return answer;
}

std::optional<RgbColour> RecordingUserInterface::ask_colour(const std::string& title, RgbColour initial) {
    colour_requests.push_back({title, initial});
    if (scripted_colours.empty()) return std::nullopt;
    std::optional<RgbColour> answer = scripted_colours.front();
    scripted_colours.erase(scripted_colours.begin());
    return answer;
}

std::unique_ptr<ProgressWindow> RecordingUserInterface::open_progress(const ProgressStyle& style) {
    progress_windows.push_back(Progress{style, {}, {}, false});
    return std::make_unique<RecordedProgress>(progress_windows, progress_windows.size() - 1);
}

// Only the soft limit is lowered and the hard one kept; the signal is ignored before the limit is
// set, so a write past it fails with EFBIG instead of ending the process.
FileSizeLimit::FileSizeLimit(unsigned long long most_bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_soft_ = limit.rlim_cur;
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = most_bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    // The limit is read again so only its soft part is put back.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_soft_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous_handler_);
}

std::vector<std::string> replacement_files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Names only, not paths, in directory order; ".partial" is 8 characters, so a shorter name
        // cannot end with it.
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".partial") == 0) names.push_back(name);
    }
    return names;
}

OneCoreAffinity::OneCoreAffinity() {
    cpu_set_t before;
    CPU_ZERO(&before);
    // When the mask cannot be read, before_ stays empty and pinned_ false, and the destructor
    // restores nothing.
    if (sched_getaffinity(0, sizeof before, &before) != 0) return;
    before_.assign(reinterpret_cast<unsigned char*>(&before),
                   reinterpret_cast<unsigned char*>(&before) + sizeof before);
    cores_before_ = CPU_COUNT(&before);
    // The lowest allowed core: with cores 2 and 3 allowed, first ends at 2.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

OneCoreAffinity::~OneCoreAffinity() {
    if (before_.size() != sizeof(cpu_set_t)) return;
    cpu_set_t before;
    std::memcpy(&before, before_.data(), sizeof before);
    sched_setaffinity(0, sizeof before, &before);
}

ThreadStartLimit::ThreadStartLimit(int starts) {
    // Failures recorded before this scope are taken first, so what remains at its end is only what
    // the limit caused.
    take_thread_start_failure();
    limit_thread_starts_for_testing(starts);
}

ThreadStartLimit::~ThreadStartLimit() {
    limit_thread_starts_for_testing(-1);
    take_thread_start_failure();
}
