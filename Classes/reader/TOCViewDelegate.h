#pragma once
#include "fnd/Value.h"

namespace korvane {

class TOCViewController;

// Hears which chapter of the table of contents was chosen. Not owned by the screen.
class TOCViewDelegate {
public:
    virtual ~TOCViewDelegate() = default;
    // The chosen row: "title" (absent without one), "pagenumber" (0-based page index, absent when
    // the chapter's destination did not resolve) and "indent". The screen stays open; the
    // opener closes it. Does nothing by default.
    virtual void tocViewControllerOnSelect(TOCViewController& /*screen*/, const fnd::Dictionary& /*entry*/) {}
};

}  // namespace korvane
