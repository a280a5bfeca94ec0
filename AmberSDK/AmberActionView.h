#pragma once
#include <memory>
#include <string>

#include "AmberProgress.h"
#include "ui/Label.h"

namespace korvane {

// A dimmed rounded panel with a message and a progress bar that pops up in the middle of a view.
// Only one shows at a time: a new one removes the last. Main thread only.
class AmberActionView : public ui::View {
public:
    // Made, added to the view, centred, and popped in.
    static std::shared_ptr<AmberActionView> errorViewForView(ui::View& view, const std::string& text);
    AmberActionView();
    ~AmberActionView() override;

    // The panel that shows now (nullptr when none).
    static AmberActionView* showing();
    // Fades out in 0.5 s, then leaves.
    void removeView();
    // Removes the showing panel at once.
    static void removeShowingView();

    ui::Label& textLabel();
    const std::shared_ptr<AmberProgress>& progress() const { return spinner_; }
    void layoutSubviews() override;

private:
    void setUp(ui::View& view, const std::string& text);
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<AmberProgress> spinner_;
};

}  // namespace korvane
