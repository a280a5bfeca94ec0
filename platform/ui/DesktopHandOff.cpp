/*
 * Hands URLs and file paths to the desktop's opener and mail programs through fnd::spawnProcess
 * and reports back through a HandOffResult callback. The public entry points check their input and
 * return false without running anything when they refuse it. Accepted input goes to run(), which
 * maps the child's exit status, or a failure to start it, onto a result. Mail hand-offs also show
 * an alert when the outcome is NoProgram, before the caller's callback runs.
 */
#include "ui/DesktopHandOff.h"

#include <filesystem>
#include <memory>

#include "fnd/ChildProcess.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "ui/AlertView.h"

namespace ui {

namespace {

// xdg-utils: 3 means a tool the action needs is not there (for mail: no mail program).
constexpr int kExitNoTool = 3;

bool run(const char* program, const std::vector<std::string>& args, std::function<void(HandOffResult)> done,
         bool tellNoMailProgram) {
    fnd::Error error;
    // Used by both the exit path and the start-failure path, so the alert and the callback behave
    // the same either way.
    auto finish = [done, tellNoMailProgram](HandOffResult r) {
        if (r == HandOffResult::NoProgram && tellNoMailProgram) {
            auto alert = std::make_shared<AlertView>(fnd::L("No Mail Program"),
                                                     fnd::L("Set up a mail program on this computer to send mail."),
                                                     nullptr, fnd::L("OK"));
            alert->show();
        }
        if (done) done(r);
    };
    const bool started = fnd::spawnProcess(program, args, [finish, program](int status) {
        if (status != 0) fnd::logLine(std::string(program) + " ended with status " + std::to_string(status));
        // Exit 0 is HandedOver, 3 is NoProgram and any other status is Failed; for example, the
        // mail program ending with 3 shows the alert, then done hears NoProgram.
        finish(status == 0 ? HandOffResult::HandedOver
                           : status == kExitNoTool ? HandOffResult::NoProgram : HandOffResult::Failed);
    }, &error);
    // A program that cannot be started counts as NoProgram, so a missing mail program also brings
    // up the alert.
    if (!started) {
        fnd::logLine(std::string(program) + " could not be started: " + error.localizedDescription());
        // Reported like an exit, on a later turn.
        fnd::RunLoop::current().post([finish] { finish(HandOffResult::NoProgram); });
    }
    // The return only says the input was accepted; the outcome arrives later through done.
    return true;
}

bool cleanText(const std::string& s) {
    // Rejects space, every control character below it and DEL, so whitespace or controls never
    // reach a program.
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

bool isHandOffURL(const std::string& url) {
    if (!cleanText(url)) return false;
    const std::string lower = fnd::toLower(url);
    if (fnd::hasPrefix(lower, "http://") || fnd::hasPrefix(lower, "https://")) return lower.size() > lower.find("//") + 2;
    return fnd::hasPrefix(lower, "mailto:");
}

bool openURLOnDesktop(const std::string& url, std::function<void(HandOffResult)> done) {
    if (!isHandOffURL(url)) {
        fnd::logLine("Not handed to the desktop: only http, https and mailto URLs are.");
        return false;
    }
    // Compared in lower case, so "MAILTO:" also goes to the mail program and gets the alert.
    const bool mail = fnd::hasPrefix(fnd::toLower(url), "mailto:");
    return run(mail ? kMailProgram : kOpenProgram, {url}, std::move(done), mail);
}

bool openFileOnDesktop(const std::string& path, std::function<void(HandOffResult)> done) {
    // The error_code overload keeps a failed stat from throwing; the path then just reads as not a
    // regular file.
    std::error_code ec;
    // Absolute, so the argument never reads as an option.
    if (path.empty() || path.front() != '/' || !std::filesystem::is_regular_file(path, ec)) {
        fnd::logLine("Not handed to the desktop: not an existing file.");
        return false;
    }
    return run(kOpenProgram, {path}, std::move(done), false);
}

bool runMailProgram(const std::vector<std::string>& arguments, std::function<void(HandOffResult)> done) {
    return run(kMailProgram, arguments, std::move(done), true);
}

}  // namespace ui
