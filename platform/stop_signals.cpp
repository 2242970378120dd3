#include "platform/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/shell_command.h"

namespace {

std::atomic<bool> installed{false};
std::atomic<int> first_signal{0};
std::atomic<StopResponse> response{StopResponse::record};
std::atomic<std::atomic<bool>*> cancel_target{nullptr};
std::atomic<int> exit_status_on_stop{1};

static_assert(std::atomic<StopResponse>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::atomic<bool>*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads these");

// Writes a text on standard error with the one call a signal handler may make.
void say(const char* text) {
    const std::size_t length = std::strlen(text);
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(STDERR_FILENO, text + written, length - written);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) written += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void exit_at_once(int signal_number) {
    say(signal_number == SIGTERM ? "Canceled by SIGTERM.\n" : "Canceled by SIGINT.\n");
    ::_exit(exit_status_on_stop.load());
}

void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    int none = 0;
    first_signal.compare_exchange_strong(none, signal_number);
    if (std::atomic<bool>* cancel = cancel_target.load()) cancel->store(true);
    end_running_shell_command();
    if (response.load() == StopResponse::exit_now) exit_at_once(signal_number);
    errno = saved_errno;
}

// The actions the program was started with, given back by `remove_stop_signals` (a window started in
// the background of a shell keeps ignoring SIGINT, as it always did).
struct sigaction started_with_int {};
struct sigaction started_with_term {};

void set_handler() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits returns, so that the program can see the stop.
    action.sa_flags = 0;
    struct sigaction before_int {};
    struct sigaction before_term {};
    sigaction(SIGINT, &action, &before_int);
    sigaction(SIGTERM, &action, &before_term);
    if (before_int.sa_handler != on_stop_signal) started_with_int = before_int;
    if (before_term.sa_handler != on_stop_signal) started_with_term = before_term;
}

}  // namespace

void install_stop_signals(std::atomic<bool>* cancel_flag, int exit_status) {
    cancel_target.store(cancel_flag);
    exit_status_on_stop.store(exit_status);
    response.store(StopResponse::record);
    installed.store(true);
    set_handler();
    // A parent may have started the program with these signals blocked; they must still reach it.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void set_stop_response(StopResponse next) {
    response.store(next);
    // A signal that came before the switch is answered now.
    if (next == StopResponse::exit_now && installed.load() && first_signal.load() != 0)
        exit_at_once(first_signal.load());
}

StopResponse stop_response() {
    return response.load();
}

int stop_signal_number() {
    return first_signal.load();
}

void remove_stop_signals() {
    installed.store(false);
    response.store(StopResponse::record);
    sigaction(SIGINT, &started_with_int, nullptr);
    sigaction(SIGTERM, &started_with_term, nullptr);
    // Raised again under the action the program was started with: the default one ends it.
    if (const int recorded = first_signal.exchange(0)) ::raise(recorded);
}

StopResponseScope::StopResponseScope(StopResponse next) : previous_(stop_response()) {
    if (installed.load()) set_stop_response(next);
}

StopResponseScope::~StopResponseScope() {
    if (installed.load()) set_stop_response(previous_);
}
