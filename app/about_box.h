// The "About" box's text and the quick-reference document of the "Help / Info" menu, apart from the
// toolkit: the about text is built from plain facts (the toolkit's version numbers and the OpenGL strings
// are handed in), and the document is opened by starting the desktop's opener, `xdg-open`, on its absolute
// path with an argument vector (no shell, no command text), watched without blocking the window.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What the about text shows.
struct AboutFacts {
    std::string version;          // "1.6.4 Release Linux64"
    std::string build_date;       // the build's date and time
    int cores = 0;                // processor cores the thread kit reports
    std::string opengl_vendor;    // empty: unknown
    std::string opengl_renderer;  // empty: unknown
    int toolkit_version[3] = {0, 0, 0};
    std::string translator_credit;  // shown as written, last; empty for none
};

// The translator credit of the loaded catalogue: the translation of "_Translation_By_", or "" when there
// is none.
std::string translator_credit();

// The about text: the product and version lines, "CPU has %i cores", "OpenGL: %s" (vendor, a line break
// with eight blanks, renderer; "unknown" for a missing string), the table of libraries, the thanks and the
// credit. Every fact is copied in as data.
std::string about_text(const AboutFacts& facts);

// The file name of the quick-reference document a settings folder may hold, and of the quick-start
// guide that is installed beside the program.
inline constexpr const char* kQuickReferenceName = "Plyvander_quick_reference_EN.pdf";
inline constexpr const char* kQuickStartGuideName = "Plyvander_quick_reference_EN.html";

// The document `name` inside a folder, as an absolute path.
std::string quick_reference_path(const std::string& folder, const char* name = kQuickReferenceName);

// Where the help looks for its document, in order, as absolute paths: the settings folder's quick-reference
// document, the guide in the settings folder, the guide beside the program (`program_folder`; left out
// when it is empty).
std::vector<std::string> quick_reference_candidates(const std::string& settings_folder,
                                                    const std::string& program_folder);

// The document the help opens: the first of `quick_reference_candidates` that is a file. Empty when none
// is.
std::string find_quick_reference(const std::string& settings_folder, const std::string& program_folder);

// The folder of the running program (from /proc/self/exe); empty when it cannot be told.
std::string running_program_folder();

// A started opener process, watched until it ends.
class OpenerProcess {
  public:
    enum class State { running, succeeded, failed };

    // Starts `program` (looked up on PATH) with the one argument `argument`. The state is `failed` at
    // once when the program cannot be started.
    OpenerProcess(const std::string& program, const std::string& argument);
    ~OpenerProcess();
    OpenerProcess(const OpenerProcess&) = delete;
    OpenerProcess& operator=(const OpenerProcess&) = delete;

    // Looks whether the process has ended, without waiting; `succeeded` only for exit status 0.
    State poll();
    State state() const { return state_; }
    // False when the program could not be started at all.
    bool started() const { return pid_ >= 0; }
    // Why a `failed` opener failed, in words: the system's reason when it could not be started, else its
    // exit status or signal (with what the desktop's opener means by its statuses). Empty otherwise.
    std::string failure() const;
    const std::string& program() const { return program_; }
    const std::string& argument() const { return argument_; }

  private:
    std::string program_;
    std::string argument_;
    pid_t pid_ = -1;
    State state_ = State::failed;
    int start_error_ = 0;  // errno of a failed start
    int wait_status_ = 0;  // the status waitpid gave for an ended process
    bool lost_ = false;    // waitpid could not tell how it ended
};
