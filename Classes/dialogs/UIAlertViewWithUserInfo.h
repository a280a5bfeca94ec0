#pragma once
#include "fnd/Value.h"
#include "ui/AlertView.h"

namespace korvane {

// The system alert carrying a dictionary its delegate reads when the answer comes.
class UIAlertViewWithUserInfo : public ui::AlertView {
public:
    using ui::AlertView::AlertView;

    fnd::Dictionary& userInfo() { return userInfo_; }
    const fnd::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(fnd::Dictionary info) { userInfo_ = std::move(info); }

private:
    fnd::Dictionary userInfo_;
};

}  // namespace korvane
