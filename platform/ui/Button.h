#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/Control.h"
#include "ui/EdgeInsets.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/StretchableImage.h"

namespace ui {

// The platform's numbering.
enum class ButtonType { Custom = 0, RoundedRect = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

// A control with a title, an image and a background image per state; a value not set for a
// state falls back to the normal state's. The background is drawn stretched to the bounds (by
// its caps when it has them); the image and the title sit side by side within the content
// edge insets, placed by the content alignment. Without an image of its own for the
// highlighted (or disabled) state the button darkens (or fades) the normal one.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> buttonWithType(ButtonType type);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state = kControlStateNormal);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<gfx::Color> color, unsigned state = kControlStateNormal);
    std::optional<gfx::Color> titleColorForState(unsigned state) const;
    void setTitleShadowColor(std::optional<gfx::Color> color, unsigned state = kControlStateNormal);
    std::optional<gfx::Color> titleShadowColorForState(unsigned state) const;
    void setImage(const StretchableImage& image, unsigned state = kControlStateNormal);
    gfx::ImagePtr imageForState(unsigned state) const;
    void setBackgroundImage(const StretchableImage& image, unsigned state = kControlStateNormal);
    StretchableImage backgroundImageForState(unsigned state) const;

    std::string currentTitle() const { return titleForState(state()).value_or(""); }
    gfx::Color currentTitleColor() const;
    gfx::ImagePtr currentImage() const { return imageForState(state()); }
    StretchableImage currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The title's label (font, shadow offset, line-break mode are set on it) and the image view.
    Label& titleLabel() const { return *titleLabel_; }
    ImageView& imageView() const { return *imageView_; }

    bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsWhenHighlighted_ = a; stateDidChange(); }
    bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool a) { adjustsWhenDisabled_ = a; stateDidChange(); }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; setNeedsDisplay(); }
    bool reversesTitleShadowWhenHighlighted() const { return reversesShadow_; }
    void setReversesTitleShadowWhenHighlighted(bool r) { reversesShadow_ = r; stateDidChange(); }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets i) { contentInsets_ = i; setNeedsLayout(); }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets i) { titleInsets_ = i; setNeedsLayout(); }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets i) { imageInsets_ = i; setNeedsLayout(); }

    // Where the parts go for given bounds.
    gfx::Rect contentRectForBounds(const gfx::Rect& bounds) const;
    gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const;
    gfx::Rect imageRectForContentRect(const gfx::Rect& contentRect) const;

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    void stateDidChange() override;

private:
    template <typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state) {
        auto it = m.find(state);
        if (it == m.end()) it = m.find(kControlStateNormal);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
    void updateContent();
    gfx::Size titleSize() const;
    gfx::Size imageSize() const;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, gfx::Color> titleColors_;
    std::map<unsigned, gfx::Color> shadowColors_;
    std::map<unsigned, gfx::ImagePtr> images_;
    std::map<unsigned, StretchableImage> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    bool adjustsWhenHighlighted_ = true;
    bool adjustsWhenDisabled_ = true;
    bool showsTouch_ = false;
    bool reversesShadow_ = false;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
};

}  // namespace ui
