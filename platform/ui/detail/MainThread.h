#pragma once

namespace ui::detail {

// Views and layers belong to the main thread. True there; elsewhere a debug build stops with a
// message, and a release build logs once and answers false (the change is then not scheduled
// for display, so it shows only with the next change made on the main thread).
bool checkMainThread();

}  // namespace ui::detail
