#pragma once
#include <memory>
#include <optional>
#include <string>

#include "gfx/Image.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Application.h"
#include "ui/View.h"

namespace korvane {

// The busy overlay of the Cloud screens: over the key window, a dark rounded box of 160 by 160
// points with a spinning indicator (or an image) and a title. It lets touches through. Main
// thread only.
class CloudLoadingView : public ui::View {
public:
    static constexpr double kBoxSize = 160;
    static constexpr double kCornerRadius = 6;
    static constexpr double kFadeDuration = 0.8;

    explicit CloudLoadingView(std::optional<std::string> title = std::nullopt);

    ui::InterfaceOrientation orientation() const { return orientation_; }
    // Turns the view to match the interface orientation.
    void setOrientation(ui::InterfaceOrientation orientation);
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    // Shows an image in place of the indicator.
    void setImage(gfx::ImagePtr image);

    // The box, centred in the view.
    gfx::Rect beveledBoxFrame() const;
    void show();
    void dismissAnimated(bool animated);
    void finishDismiss();

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    void layoutSubviews() override;

private:
    ui::InterfaceOrientation orientation_ = ui::InterfaceOrientation::Portrait;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::ImageView> imageView_;
    bool hasImage_ = false;
};

}  // namespace korvane
