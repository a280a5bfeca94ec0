#pragma once
#include <string>

namespace korvane {

class WebBrowserViewController;

// The browser's owner (the main screen, the reader): hears that the user closed the browser,
// and receives a book picked in the bookmarks or history lists inside it. Not owned.
class WebBrowserViewDelegate {
public:
    virtual ~WebBrowserViewDelegate() = default;
    virtual void browserViewDelegateOnClose(WebBrowserViewController& browser) = 0;
    // Open the book (path relative to Documents) at the page; sent after the browser has
    // dismissed itself.
    virtual void browserViewDelegateOnSelectContent(WebBrowserViewController& browser, const std::string& path,
                                                    int page) = 0;
};

}  // namespace korvane
