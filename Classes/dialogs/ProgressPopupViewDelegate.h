#pragma once

namespace korvane {

class ProgressPopupView;

// Told when the user presses the progress popup's Cancel button.
class ProgressPopupViewDelegate {
public:
    virtual ~ProgressPopupViewDelegate() = default;
    virtual void progressPopupViewCancel(ProgressPopupView& popup) = 0;
};

}  // namespace korvane
