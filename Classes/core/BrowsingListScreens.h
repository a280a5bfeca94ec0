#pragma once

namespace korvane {

// Connects the history and the bookmarks browser to the screens that open them: the main
// screen's Recents and Bookmarks tabs (modal on a phone, popovers on a tablet) and the in-app
// browser's bookmarks and history buttons. Each opener gets the choices back through its own
// operations. Runs at launch; running it again changes nothing. Main thread only.
void installBrowsingListScreens();

}  // namespace korvane
