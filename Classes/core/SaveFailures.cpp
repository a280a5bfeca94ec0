#include "core/SaveFailures.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "fnd/Log.h"

namespace korvane {

namespace {

constexpr std::size_t kKinds = std::size_t(SavedData::FolderRecord) + 1;

struct State {
    std::mutex lock;
    // Per kind: failing since its last success, and which failure that is (an alert posted for an
    // older one, cleared meanwhile, is not shown).
    std::array<bool, kKinds> failing{};
    std::array<std::uint64_t, kKinds> failure{};
    SaveFailures::Presenter presenter;
};

State& state() {
    static auto* const s = new State;  // writers may still report while the process ends
    return *s;
}

std::string why(const fnd::Error& error) {
    if (error.domain == fnd::kPOSIXErrorDomain) {
        switch (error.code) {
        case ENOSPC:
        case EDQUOT: return fnd::L("the disk is full");
        case EACCES:
        case EPERM: return fnd::L("there is no permission to write there");
        case EROFS: return fnd::L("the disk is read-only");
        default: return std::strerror(int(error.code));
        }
    }
    return error.localizedDescription();
}

}  // namespace

std::string SaveFailures::message(SavedData what, const fnd::Error& error) {
    std::string format;
    switch (what) {
    case SavedData::Record: format = fnd::LF("The reading position could not be saved: %@."); break;
    case SavedData::Settings: format = fnd::LF("The settings could not be saved: %@."); break;
    case SavedData::History: format = fnd::LF("The history could not be saved: %@."); break;
    case SavedData::Bookmarks: format = fnd::LF("The bookmarks could not be saved: %@."); break;
    case SavedData::Notes: format = fnd::LF("The pen notes could not be saved: %@."); break;
    case SavedData::FolderRecord: format = fnd::LF("The folder's settings could not be saved: %@."); break;
    }
    return fnd::format(format.c_str(), why(error).c_str());
}

void SaveFailures::failed(SavedData what, const fnd::Error& error) {
    State& s = state();
    const std::size_t kind = std::size_t(what);
    std::uint64_t failure;
    {
        std::lock_guard guard(s.lock);
        if (s.failing[kind]) return;
        s.failing[kind] = true;
        failure = ++s.failure[kind];
    }
    fnd::RunLoop::main().post([what, error, kind, failure] {
        State& s = state();
        Presenter presenter;
        {
            std::lock_guard guard(s.lock);
            if (!s.failing[kind] || s.failure[kind] != failure) return;
            presenter = s.presenter;
            // Nobody to tell yet (the application not launched): the next failure tries again.
            if (!presenter) s.failing[kind] = false;
        }
        if (presenter) presenter(fnd::L("Could Not Save"), message(what, error));
    });
}

void SaveFailures::succeeded(SavedData what) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.failing[std::size_t(what)] = false;
}

void SaveFailures::setPresenter(Presenter presenter) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.presenter = std::move(presenter);
}

void SaveFailures::resetForTesting() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.failing.fill(false);
}

}  // namespace korvane
