/*
 * Runs the About box and the quick-reference opener of the Help menu on the toolkit's event loop.
 * Opening starts the desktop opener as a separate process, keeps it in a function-static list and
 * arms a 0.1 second toolkit timeout. That timeout polls the list, drops openers that ended, alerts
 * about failed ones and rearms itself while any still run. A missing file or an opener that is not
 * running right after it is created is alerted at once and never listed.
 */
#include "app/help_commands.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <memory>
#include <string>
#include <vector>

#include "app/about_box.h"
#include "app/main_ui.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "printjob/gcode_writer.h"
#include "profiles/text_helpers.h"
#include "translation/translation_catalogue.h"

namespace {

constexpr double kOpenerPollSeconds = 0.1;
constexpr const char* kDesktopOpener = "xdg-open";

// A function-local static, so the list exists on first use; it owns each opener until a poll finds
// it no longer running.
std::vector<std::unique_ptr<OpenerProcess>>& running_openers() {
    static std::vector<std::unique_ptr<OpenerProcess>> openers;
    return openers;
}

// The failure, the file tried and the reason, one a line.
void report_failed_opening(const std::string& file, const std::string& reason) {
    show_alert(std::string(tr("Opening the QuickStart PDF failed.")) + "\n" + file + "\n" + reason);
}

void report_failed_opening(const OpenerProcess& opener) {
    std::string reason = opener.failure();
    // The package hint is added only when the desktop opener could not be started at all, not when
    // it ran and then failed.
    if (opener.program() == kDesktopOpener && !opener.started())
        reason += "\nThe desktop's opener comes with the package xdg-utils.";
    report_failed_opening(opener.argument(), reason);
}

void opener_timeout_cb(void*) {
    // Rearms only while openers remain; once the count is 0 the timeout lapses until
    // open_quick_reference adds it again.
    if (poll_quick_reference_openers() > 0) Fl::repeat_timeout(kOpenerPollSeconds, opener_timeout_cb);
}

}  // namespace

int poll_quick_reference_openers() {
    auto& openers = running_openers();
    std::vector<std::unique_ptr<OpenerProcess>> failed;
    for (auto it = openers.begin(); it != openers.end();) {
        const OpenerProcess::State state = (*it)->poll();
        if (state == OpenerProcess::State::running) {
            ++it;
            continue;
        }
        // A failed opener is moved out before its slot is erased, so it lives on until reported;
        // an opener that ended in any other state is simply destroyed.
        if (state == OpenerProcess::State::failed) failed.push_back(std::move(*it));
        it = openers.erase(it);
    }
    // Reported once the list is settled: a message box lets the toolkit run this poll again.
    for (const auto& opener : failed) report_failed_opening(*opener);
    return static_cast<int>(openers.size());
}

void MainUI::show_about_box() {
    AboutFacts facts;
    facts.version = version_text();
    facts.build_date = program_build_stamp();
    facts.cores = static_cast<int>(core_count());
    const std::array<std::string, 2> opengl = view->opengl_strings();
    facts.opengl_vendor = opengl[0];
    facts.opengl_renderer = opengl[1];
    facts.toolkit_version[0] = FL_MAJOR_VERSION;
    facts.toolkit_version[1] = FL_MINOR_VERSION;
    facts.toolkit_version[2] = FL_PATCH_VERSION;
    facts.translator_credit = translator_credit();
    show_message(about_text(facts));
}

void MainUI::open_quick_reference() {
    const std::string path = find_quick_reference(settings_folder, program_folder);
    if (path.empty()) {
        std::string tried;
        // Each tried path goes on its own line with no leading line break: two candidates a and b
        // give "a\nb".
        for (const std::string& candidate : quick_reference_candidates(settings_folder, program_folder))
            tried += (tried.empty() ? "" : "\n") + candidate;
        report_failed_opening(tried, "None of these files exists.");
        return;
    }
    auto opener = std::make_unique<OpenerProcess>(kDesktopOpener, path);
    // Any state but running here is alerted straight away, and the opener is dropped instead of
    // being listed.
    if (opener->state() != OpenerProcess::State::running) {
        report_failed_opening(*opener);
        return;
    }
    running_openers().push_back(std::move(opener));
    // The has_timeout check keeps a single poll timeout however many openers are started while one
    // is pending.
    if (!Fl::has_timeout(opener_timeout_cb)) Fl::add_timeout(kOpenerPollSeconds, opener_timeout_cb);
}
