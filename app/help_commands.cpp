#include "app/help_commands.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <memory>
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

std::vector<std::unique_ptr<OpenerProcess>>& running_openers() {
    static std::vector<std::unique_ptr<OpenerProcess>> openers;
    return openers;
}

void report_failed_opening() {
    show_alert(tr("Opening the QuickStart PDF failed."));
}

void opener_timeout_cb(void*) {
    if (poll_quick_reference_openers() > 0) Fl::repeat_timeout(kOpenerPollSeconds, opener_timeout_cb);
}

}  // namespace

int poll_quick_reference_openers() {
    auto& openers = running_openers();
    int failed = 0;
    for (auto it = openers.begin(); it != openers.end();) {
        const OpenerProcess::State state = (*it)->poll();
        if (state == OpenerProcess::State::running) {
            ++it;
            continue;
        }
        if (state == OpenerProcess::State::failed) ++failed;
        it = openers.erase(it);
    }
    for (int i = 0; i < failed; ++i) report_failed_opening();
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
        report_failed_opening();
        return;
    }
    auto opener = std::make_unique<OpenerProcess>("xdg-open", path);
    if (opener->state() != OpenerProcess::State::running) {
        report_failed_opening();
        return;
    }
    running_openers().push_back(std::move(opener));
    if (!Fl::has_timeout(opener_timeout_cb)) Fl::add_timeout(kOpenerPollSeconds, opener_timeout_cb);
}
