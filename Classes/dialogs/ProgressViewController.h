#pragma once
#include <memory>
#include <string>

#include "core/ProgressDelegate.h"
#include "dialogs/ProgressViewDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
class ProgressView;
}  // namespace ui

namespace korvane {

// The percentage text of a progress (0 to 1): "%3.0f %%" of the hundredfold.
std::string progressPercentageText(float progress);

// A modal progress screen from the interface file "ProgressViewController": title, detail and
// percentage texts, a bar, a spinning indicator and one button. It takes the progress reports
// of a long operation; its button closes the screen and tells the delegate whether the work had
// finished. Main thread only.
class ProgressViewController : public ui::ViewController, public ProgressDelegate {
public:
    ProgressViewController();

    ProgressViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ProgressViewDelegate* delegate) { delegate_ = delegate; }  // not owned
    bool isFinished() const { return finished_; }

    // ---- ProgressDelegate ----
    void didStart() override;
    void updateWithTitle(const std::string& title, const std::string& detail, float progress) override;
    // The button becomes "Done", the indicator stops and the delegate hears of it.
    void didFinish() override;

    // The button's action: closes the screen, then tells the delegate.
    void onButton();

    // ---- outlets, set by the interface file ----
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> detailLabel;
    std::shared_ptr<ui::Label> percentageLabel;
    std::shared_ptr<ui::ProgressView> progressView;
    std::shared_ptr<ui::ActivityIndicatorView> indicator;
    std::shared_ptr<ui::Button> button;

private:
    ProgressViewDelegate* delegate_ = nullptr;
    bool finished_ = false;
};

}  // namespace korvane
