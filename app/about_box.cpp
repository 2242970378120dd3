/*
 * Builds the about box's text from facts the caller gathers, finds the quick-reference document
 * among fixed candidate paths, and starts an opener program on it without a shell. The path
 * helpers stand alone, except that find_quick_reference walks quick_reference_candidates in order.
 * An OpenerProcess is made once per opening. Its constructor spawns the child and records either a
 * start error or the pid. The caller then calls poll() until the state leaves running, and
 * failure() turns a failed state into a message.
 */
#include "app/about_box.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/stop_signals.h"
#include "translation/translation_catalogue.h"

// posix_spawnp takes the environment explicitly, and passing this gives the child the program's
// current environment unchanged.
extern char** environ;

namespace {

// Keeps an empty OpenGL string from leaving a blank after "OpenGL: ". The returned pointer borrows
// from text, so it is valid only while text lives, which holds within one expression of
// about_text.
const char* or_unknown(const std::string& text) {
    return text.empty() ? "unknown" : text.c_str();
}

}  // namespace

std::string translator_credit() {
    static const char kKey[] = "_Translation_By_";
    const char* credit = tr(kKey);
    // A result that is the key array's own address, or null, counts as no credit. The comparison
    // is by address, so only kKey itself matches.
    if (credit == kKey || !credit) return "";
    return credit;
}

std::string about_text(const AboutFacts& f) {
    std::string text = "Plyvander - a 3D printing slicer\n";
    text += "Version " + f.version + ", built " + f.build_date + "\n\n";
    text += "CPU has " + std::to_string(f.cores) + " cores\n";
    text += std::string("OpenGL: ") + or_unknown(f.opengl_vendor) + "\n        " +
            or_unknown(f.opengl_renderer) + "\n\n";
    const std::string toolkit = std::to_string(f.toolkit_version[0]) + "." +
                                std::to_string(f.toolkit_version[1]) + "." +
                                std::to_string(f.toolkit_version[2]);
    text += "+------------------------------------------------------+\n";
    text += ": Library .......... Version .. License                :\n";
    // Pads the toolkit version to nine columns so the license column lines up. For example,
    // "1.3.8" is 5 characters and gets 4 blanks, while a version of nine or more characters gets a
    // single blank and pushes the column right.
    text += ": FLTK ............. " + toolkit +
            std::string(toolkit.size() < 9 ? 9 - toolkit.size() : 1, ' ') + "  LGPL 2 with exceptions :\n";
    text += ": stb_image ........ 2 ........ Public domain or MIT   :\n";
    text += ": OpenGL (Mesa) .... system ... MIT                    :\n";
    text += "+------------------------------------------------------+\n\n";
    text += "Thanks to the makers of FLTK, stb_image and Mesa,\n";
    text += "and to everyone who printed, tested and reported.\n";
    if (!f.translator_credit.empty()) text += "\n" + f.translator_credit;
    return text;
}

std::string quick_reference_path(const std::string& settings_folder, const char* name) {
    std::error_code error;
    // An empty folder name stands for the current directory.
    const std::filesystem::path folder(settings_folder.empty() ? std::string(".") : settings_folder);
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // If absolute() fails, the relative folder is kept rather than dropped, so the caller still
    // gets a candidate.
    if (error) absolute = folder;
    // lexically_normal removes "." and "x/.." parts without touching the disk. For example,
    // "/home/u/cfg/../cfg" joined with the name gives "/home/u/cfg/" followed by the name.
    return (absolute / name).lexically_normal().string();
}

std::vector<std::string> quick_reference_candidates(const std::string& settings_folder,
                                                    const std::string& program_folder) {
    std::vector<std::string> candidates = {quick_reference_path(settings_folder, kQuickReferenceName),
                                           quick_reference_path(settings_folder, kQuickStartGuideName)};
    if (!program_folder.empty())
        candidates.push_back(quick_reference_path(program_folder, kQuickStartGuideName));
    return candidates;
}

std::string find_quick_reference(const std::string& settings_folder, const std::string& program_folder) {
    for (const std::string& path : quick_reference_candidates(settings_folder, program_folder)) {
        std::error_code error;
        // The error_code overload makes a missing or unreadable path count as not a file instead
        // of throwing. The first regular file in candidate order wins.
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return {};
}

std::string running_program_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read the folder is empty, and quick_reference_candidates then leaves
    // out the guide beside the program.
    return error ? std::string() : program.parent_path().string();
}

OpenerProcess::OpenerProcess(const std::string& program, const std::string& argument)
    : program_(program), argument_(argument) {
    // posix_spawnp wants mutable char* arguments, so the strings are copied. The copies live until
    // the call returns.
    std::string program_copy = program;
    std::string argument_copy = argument;
    char* argv[] = {program_copy.data(), argument_copy.data(), nullptr};
    pid_t pid = -1;
    // The opener gets SIGPIPE and SIGXFSZ as a program expects them, whatever this one does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const sigset_t at_default = signals_at_default_in_started_programs();
    posix_spawnattr_setsigdefault(&attributes, &at_default);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // posix_spawnp returns an error number instead of setting errno, and looks the program up on
    // PATH when its name has no slash.
    start_error_ = posix_spawnp(&pid, program_copy.c_str(), nullptr, &attributes, argv, environ);
    // The attributes are destroyed before the error check, so both the failing and the succeeding
    // path release them.
    posix_spawnattr_destroy(&attributes);
    // On failure pid_ stays -1 and state_ keeps its default failed, so started() is false and
    // failure() reports start_error_.
    if (start_error_ != 0) return;
    pid_ = pid;
    state_ = State::running;
}

std::string OpenerProcess::failure() const {
    if (state_ != State::failed) return {};
    // The checks run from the earliest possible failure to the latest: start error, then an end
    // that could not be told, then a signal, then an exit status.
    if (start_error_ != 0)
        return "'" + program_ + "' could not be started: " + std::strerror(start_error_) + ".";
    if (lost_ || !(WIFEXITED(wait_status_) || WIFSIGNALED(wait_status_)))
        return "'" + program_ + "' could not be watched to its end.";
    if (WIFSIGNALED(wait_status_))
        return "'" + program_ + "' was ended by signal " + std::to_string(WTERMSIG(wait_status_)) + ".";
    // The desktop opener's documented exit statuses.
    const int status = WEXITSTATUS(wait_status_);
    // Index 0 is never shown because only statuses 1 to 4 are looked up. For example, status 2
    // gives "... ended with status 2: the file was not found." and status 7 gives just "... ended
    // with status 7."
    static const char* const kMeanings[] = {"", "its command line was refused", "the file was not found",
                                            "a program it needs to open this kind of file was not found",
                                            "the opening failed"};
    std::string text = "'" + program_ + "' ended with status " + std::to_string(status);
    if (status >= 1 && status <= 4) text += std::string(": ") + kMeanings[status];
    return text + ".";
}

OpenerProcess::~OpenerProcess() {
    // A process that is still running is left to run; one that has ended is reaped now.
    poll();
}

OpenerProcess::State OpenerProcess::poll() {
    // Once the child has been reaped, the stored state is returned and waitpid is not called again
    // for that pid.
    if (state_ != State::running) return state_;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // With WNOHANG, waitpid returns 0 while the child is still running.
    if (done == 0) return state_;
    if (done < 0) {
        // An interrupted wait leaves the state running, so the next poll simply asks again.
        if (errno == EINTR) return state_;
        // Any other waitpid error means the end can no longer be observed, and failure() then
        // reports that the process could not be watched.
        lost_ = true;
        state_ = State::failed;
        return state_;
    }
    wait_status_ = status;
    // Only a normal exit with status 0 succeeds. A nonzero exit or a signal counts as failed, and
    // the raw status is kept for failure().
    state_ = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? State::succeeded : State::failed;
    return state_;
}
