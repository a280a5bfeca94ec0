#pragma once
#include <memory>

#include "ui/View.h"

namespace fnd {
class Timer;
}

namespace ui {

// The platform's numbering.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

// A spinning wheel of twelve spokes (37 points across for the large style, 20 otherwise) that
// turns one spoke every twelfth of a second on the run loop's clock while animating. By
// default it is hidden while stopped.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorViewStyle style() const { return style_; }
    // Also resizes the view to the style's size about its centre.
    void setStyle(ActivityIndicatorViewStyle style);
    static gfx::Size sizeForStyle(ActivityIndicatorViewStyle style);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    // The spoke drawn brightest now (0 to 11), for tests.
    int phase() const { return phase_; }

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    ActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    std::shared_ptr<fnd::Timer> timer_;
};

}  // namespace ui
