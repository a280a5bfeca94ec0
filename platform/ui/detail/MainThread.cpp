/*
 * Guards changes to views and layers: answers true on the main thread, and otherwise asserts in
 * debug builds and answers false.
 */
#include "ui/detail/MainThread.h"

#include <atomic>

#include "fnd/Log.h"
#include "fnd/RunLoop.h"

namespace ui::detail {

bool checkMainThread() {
    if (fnd::RunLoop::isMainThread()) return true;
    KV_DEBUG_ASSERT(false,
                    "a view or layer was changed off the main thread: make the change on the main run loop "
                    "(fnd::RunLoop::main().post, or Layer::submitContents for frames drawn elsewhere)");
    // The atomic exchange lets only the first failing call in the process, on any thread, write
    // the log line.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) fnd::logLine("ui: a view or layer was changed off the main thread; not shown");
    return false;
}

}  // namespace ui::detail
