#pragma once
#include <memory>
#include <string>

#include "dialogs/PopupView.h"
#include "dialogs/ProgressPopupViewDelegate.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
class ProgressView;
}  // namespace ui

namespace korvane {

// Where the progress popup's parts go on its panel (panel coordinates), for an activity
// indicator of a given size.
struct ProgressPopupLayout {
    gfx::Rect titleFrame;
    gfx::Rect indicatorFrame;
    gfx::Rect buttonFrame;
    gfx::Rect panelFrame;
};
ProgressPopupLayout progressPopupLayout(gfx::Size indicatorSize);

// The waiting panel of a long operation the user may stop: a title, a spinning indicator and a
// "Cancel" button on a popup. The owner presents it when the work starts, may change the title
// while it runs, stops the work when told of Cancel (the popup does not close itself) and
// dismisses it when the work ends. Main thread only.
class ProgressPopupView : public PopupView {
public:
    // The indicator spins from the start. The delegate is not owned.
    ProgressPopupView(const std::string& title, ProgressPopupViewDelegate* delegate);

    ProgressPopupViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ProgressPopupViewDelegate* delegate) { delegate_ = delegate; }
    // Slots nothing fills: null unless an owner sets them.
    const std::shared_ptr<ui::ProgressView>& progress() const { return progress_; }
    void setProgress(std::shared_ptr<ui::ProgressView> progress) { progress_ = std::move(progress); }
    const std::shared_ptr<ui::Label>& detailLabel() const { return detailLabel_; }
    void setDetailLabel(std::shared_ptr<ui::Label> label) { detailLabel_ = std::move(label); }

    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    void setIndicator(std::shared_ptr<ui::ActivityIndicatorView> indicator) { indicator_ = std::move(indicator); }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<ui::Label> label) { titleLabel_ = std::move(label); }
    // The Cancel button.
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }

    // The Cancel button's action: tells the delegate, every time.
    void onCancel();

private:
    ProgressPopupViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::ProgressView> progress_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> detailLabel_;
    std::shared_ptr<ui::Button> cancelButton_;
};

}  // namespace korvane
