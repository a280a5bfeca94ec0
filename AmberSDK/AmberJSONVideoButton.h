#pragma once
#include <memory>
#include <optional>
#include <string>

#include "AmberConnection.h"
#include "fnd/URL.h"
#include "fnd/Value.h"
#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/Button.h"

namespace korvane {

class AmberJSONAdView;
class AmberJSONVideoAdView;

// One button laid over a playing video ad: a title in colours and a font, or a picture fetched
// from a URL (asynchronously: the button takes the picture's size when it arrives), placed at a
// point of the player's view. A tap goes to the video view's delegate. It is kept with the ad in
// the video cache as a record of plain values. Main thread only.
class AmberJSONVideoButton {
public:
    static constexpr std::size_t kMaxPictureBytes = 2 << 20;

    // From one element of the ad's "buttons" array; values of the wrong type count as absent.
    AmberJSONVideoButton(const fnd::Dictionary& json, AmberJSONAdView* adView);
    // From a cache record; nullptr when it is not one.
    static std::shared_ptr<AmberJSONVideoButton> fromRecord(const fnd::Value& record);
    fnd::Dictionary record() const;
    ~AmberJSONVideoButton();

    // Built on first use, the same control afterwards.
    std::shared_ptr<ui::Button> button();
    void buttonWasTapped();

    // The colour rules of button colour strings (nullopt: no colour).
    static std::optional<gfx::Color> colorFromString(std::string_view text);

    const std::optional<std::string>& activity() const { return activity_; }
    const std::string& component() const { return component_; }
    const std::optional<fnd::URL>& tapURL() const { return tapURL_; }
    const std::optional<fnd::URL>& imageURL() const { return imageURL_; }
    const std::optional<std::string>& title() const { return title_; }
    AmberJSONVideoAdView* videoAdView() const;
    void setVideoAdView(const std::shared_ptr<AmberJSONVideoAdView>& view);
    double xLocation() const { return xLocation_; }
    double yLocation() const { return yLocation_; }
    double fontSize() const { return fontSize_; }
    const std::optional<gfx::Color>& buttonColor() const { return buttonColor_; }
    const std::optional<gfx::Color>& textColor() const { return textColor_; }
    const gfx::ImagePtr& image() const { return image_; }
    bool isLoadingPicture() const { return connection_ != nullptr; }

private:
    AmberJSONVideoButton() = default;
    void loadPicture();
    void pictureArrived();

    std::weak_ptr<AmberJSONVideoAdView> videoAdView_;
    std::optional<fnd::URL> imageURL_;
    gfx::ImagePtr image_;
    fnd::Data imageData_;
    std::optional<fnd::URL> tapURL_;
    double xLocation_ = 0, yLocation_ = 0;
    std::optional<std::string> title_;
    std::optional<gfx::Color> buttonColor_ = gfx::Color::black();
    std::optional<gfx::Color> textColor_ = gfx::Color::whiteColor();
    double buttonHeight_ = 0, buttonWidth_ = 0;
    double fontSize_ = 10;
    std::string component_;
    std::optional<std::string> activity_;
    std::shared_ptr<ui::Button> generatedButton_;
    bool wasBuilt_ = false;
    std::shared_ptr<AmberConnection> connection_;
};

}  // namespace korvane
