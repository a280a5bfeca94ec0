/*
 * Turns one entry of an ad's button list, or a cache record of one, into a button description, and
 * on first use into a control on the player's view. Input is read defensively. URLs must be
 * http(s) or the end-video link. Numbers may be numbers or numeric strings, and a font size of
 * zero or less falls back to 10. record and fromRecord write and read the same fields under their
 * own keys, different from the ad JSON. The picture travels as bytes in the record, so a restored
 * button needs no new fetch. button() uses the title first, then a picture already held, and only
 * then fetches the picture, which pictureArrived fits in later.
 */
#include "AmberJSONVideoButton.h"

#include "AmberJSONVideoAdView.h"
#include "AmberValues.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "gfx/Font.h"

namespace korvane {
namespace {

// A URL an ad names: http(s) only (a file: picture would be read and kept in the cache record);
// a tap may also end the video.
std::optional<fnd::URL> urlEntry(const fnd::Dictionary& d, std::string_view key) {
    // An empty string counts as absent, the same as a string that does not parse.
    auto s = amber::stringEntry(d, key);
    if (!s || s->empty()) return std::nullopt;
    auto url = fnd::URL::parse(*s);
    if (!url) return std::nullopt;
    // The scheme is compared case-insensitively, so "HTTPS" is taken.
    const std::string scheme = fnd::toLower(url->scheme());
    if (scheme == "http" || scheme == "https") return url;
    if (key != "image" && key != "imageURL" && url->absoluteString() == "ambersdk://endVideo") return url;
    // Refused URLs are logged without their credentials.
    fnd::logf("AmberSDK: not taking the button's %s URL %s", std::string(key).c_str(),
              url->stringWithoutCredentials().c_str());
    return std::nullopt;
}

std::optional<double> numberEntry(const fnd::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    // Integers and reals both become doubles, and a string goes through amber::doubleValue. Any
    // other type counts as absent.
    if (it->second.isInteger() || it->second.isReal()) return it->second.toReal();
    if (auto s = it->second.string()) return amber::doubleValue(*s);
    return std::nullopt;
}

std::string colorText(const std::optional<gfx::Color>& c) {
    if (!c) return "";
    // %.17g writes each component with enough digits to read back the same double.
    return fnd::format("%.17g,%.17g,%.17g,%.17g", c->red, c->green, c->blue, c->alpha);
}

}  // namespace

// Missing positions and sizes become 0. The font size becomes 10 when it is absent, 0 or negative;
// a fontSize of -3 gives 10. A colour string replaces the black or white default; a string that
// colorFromString rejects gives no colour.
AmberJSONVideoButton::AmberJSONVideoButton(const fnd::Dictionary& json, AmberJSONAdView* /*adView*/) {
    imageURL_ = urlEntry(json, "image");
    tapURL_ = urlEntry(json, "url");
    activity_ = amber::stringEntry(json, "activity");
    xLocation_ = numberEntry(json, "x-location").value_or(0);
    yLocation_ = numberEntry(json, "y-location").value_or(0);
    title_ = amber::stringEntry(json, "title");
    component_ = amber::stringEntry(json, "component").value_or("");
    if (auto c = amber::stringEntry(json, "buttonColor")) buttonColor_ = colorFromString(*c);
    if (auto c = amber::stringEntry(json, "textColor")) textColor_ = colorFromString(*c);
    buttonWidth_ = numberEntry(json, "width").value_or(0);
    buttonHeight_ = numberEntry(json, "height").value_or(0);
    double size = numberEntry(json, "fontSize").value_or(10);
    fontSize_ = size > 0 ? size : 10;
}

AmberJSONVideoButton::~AmberJSONVideoButton() {
    // A picture still loading is cancelled, because its handlers capture this.
    if (connection_) connection_->cancel();
    // The control may outlive this object in a view.
    if (generatedButton_) generatedButton_->removeTarget(this);
}

std::optional<gfx::Color> AmberJSONVideoButton::colorFromString(std::string_view text) { return amber::buttonColor(text); }

fnd::Dictionary AmberJSONVideoButton::record() const {
    fnd::Dictionary r;
    // Optional fields are written only when set. Position, sizes, font, component and the built
    // flag are always written.
    if (activity_) r["activity"] = *activity_;
    if (imageURL_) r["imageURL"] = imageURL_->absoluteString();
    if (!imageData_.empty()) r["imageData"] = imageData_;
    if (tapURL_) r["tapURL"] = tapURL_->absoluteString();
    r["xLocation"] = xLocation_;
    r["yLocation"] = yLocation_;
    if (title_) r["title"] = *title_;
    if (buttonColor_) r["buttonColor"] = colorText(buttonColor_);
    if (textColor_) r["textColor"] = colorText(textColor_);
    r["buttonFont"] = fontSize_;
    r["buttonHeight"] = buttonHeight_;
    r["buttonWidth"] = buttonWidth_;
    r["component"] = component_;
    // True once the control was built, so fromRecord builds it again at once.
    r["generatedButton"] = wasBuilt_ || generatedButton_ != nullptr;
    return r;
}

std::shared_ptr<AmberJSONVideoButton> AmberJSONVideoButton::fromRecord(const fnd::Value& record) {
    const fnd::Dictionary* d = record.dictionary();
    if (!d) return nullptr;
    // The private default constructor keeps the header defaults, so the black and white colours
    // apply until they are overwritten below.
    std::shared_ptr<AmberJSONVideoButton> b(new AmberJSONVideoButton());
    b->activity_ = amber::stringEntry(*d, "activity");
    b->imageURL_ = urlEntry(*d, "imageURL");
    // Bytes over kMaxPictureBytes are ignored. Bytes that do not decode are kept while image_
    // stays empty.
    if (auto it = d->find("imageData"); it != d->end() && it->second.data() &&
                                        it->second.data()->size() <= kMaxPictureBytes) {
        b->imageData_ = *it->second.data();
        b->image_ = gfx::Image::decode(b->imageData_);
    }
    b->tapURL_ = urlEntry(*d, "tapURL");
    b->xLocation_ = numberEntry(*d, "xLocation").value_or(0);
    b->yLocation_ = numberEntry(*d, "yLocation").value_or(0);
    b->title_ = amber::stringEntry(*d, "title");
    // Unlike the JSON constructor, an absent colour here means no colour. Because record writes a
    // colour only when set, a button without a colour comes back without one.
    b->buttonColor_ = amber::stringEntry(*d, "buttonColor") ? colorFromString(*amber::stringEntry(*d, "buttonColor"))
                                                            : std::nullopt;
    b->textColor_ =
        amber::stringEntry(*d, "textColor") ? colorFromString(*amber::stringEntry(*d, "textColor")) : std::nullopt;
    double size = numberEntry(*d, "buttonFont").value_or(10);
    b->fontSize_ = size > 0 ? size : 10;
    b->buttonHeight_ = numberEntry(*d, "buttonHeight").value_or(0);
    b->buttonWidth_ = numberEntry(*d, "buttonWidth").value_or(0);
    b->component_ = amber::stringEntry(*d, "component").value_or("");
    // When the record had a built control, one is built now. A decoded picture then takes the
    // image branch of button(), which needs no fetch.
    if (auto it = d->find("generatedButton"); it != d->end() && it->second.toBool()) b->button();
    return b;
}

AmberJSONVideoAdView* AmberJSONVideoButton::videoAdView() const { return videoAdView_.lock().get(); }

void AmberJSONVideoButton::setVideoAdView(const std::shared_ptr<AmberJSONVideoAdView>& view) { videoAdView_ = view; }

std::shared_ptr<ui::Button> AmberJSONVideoButton::button() {
    if (generatedButton_) return generatedButton_;
    wasBuilt_ = true;
    generatedButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    auto& b = *generatedButton_;
    gfx::Font font = gfx::Font::systemFont(fontSize_);
    if (title_) {
        // An explicit frame needs both sizes to be non-zero. With a width of 80 and a height of 0,
        // the button takes the measured size of its title instead.
        if (buttonWidth_ != 0 && buttonHeight_ != 0) {
            b.setFrame(gfx::Rect(xLocation_, yLocation_, buttonWidth_, buttonHeight_));
        } else {
            gfx::Size s = gfx::measureLine(*title_, font);
            b.setFrame(gfx::Rect(xLocation_, yLocation_, s.width, s.height));
        }
        // The title and its colour are the same in the normal, highlighted and selected states.
        for (unsigned state : {ui::kControlStateNormal, ui::kControlStateHighlighted, ui::kControlStateSelected}) {
            b.setTitle(*title_, state);
            b.setTitleColor(textColor_, state);
        }
        b.titleLabel().setFont(font);
        b.setBackgroundColor(buttonColor_);
    } else if (image_) {
        b.setFrame(gfx::Rect(xLocation_, yLocation_, image_->size().width, image_->size().height));
        b.setBackgroundImage(ui::StretchableImage(image_), ui::kControlStateNormal);
        b.setBackgroundImage(ui::StretchableImage(image_), ui::kControlStateHighlighted);
    } else if (imageURL_) {
        // When only a picture URL exists, the button starts with zero size and takes the picture's
        // size in pictureArrived.
        b.setFrame(gfx::Rect(xLocation_, yLocation_, 0, 0));
        loadPicture();
    }
    // The target is keyed by this pointer so that removeTarget(this) in the destructor finds it.
    // The action captures this.
    b.addTarget(static_cast<const void*>(this), ui::Control::Action([this](ui::Control&, ui::Event*) { buttonWasTapped(); }),
                ui::kControlEventTouchUpInside);
    return generatedButton_;
}

void AmberJSONVideoButton::loadPicture() {
    fnd::URLRequest request(*imageURL_);
    // The response is capped at kMaxPictureBytes. The buffer is emptied because the data handler
    // only appends chunks.
    request.setMaximumResponseLength(kMaxPictureBytes);
    imageData_.clear();
    AmberConnection::Handlers h;
    h.data = [this](const fnd::Data& d) { imageData_.insert(imageData_.end(), d.begin(), d.end()); };
    h.finish = [this] {
        // connection_ is cleared first, so isLoadingPicture is already false when the picture is
        // applied.
        connection_.reset();
        pictureArrived();
    };
    h.fail = [this](const fnd::Error&) {
        // The button keeps no picture and a zero size; it still answers taps.
        connection_.reset();
        imageData_.clear();
        image_.reset();
    };
    connection_ = AmberConnection::start(request, std::move(h));
}

void AmberJSONVideoButton::pictureArrived() {
    // Bytes that do not decode are dropped, so record() stores no unreadable picture.
    image_ = gfx::Image::decode(imageData_);
    if (!image_) {
        imageData_.clear();
        return;
    }
    // The control may not exist yet. Only the normal state gets the picture here, while button()
    // also sets the highlighted state.
    if (generatedButton_) {
        generatedButton_->setFrame(gfx::Rect(xLocation_, yLocation_, image_->size().width, image_->size().height));
        generatedButton_->setBackgroundImage(ui::StretchableImage(image_), ui::kControlStateNormal);
    }
}

void AmberJSONVideoButton::buttonWasTapped() {
    // If the view is gone, or it has no delegate, the tap is dropped.
    auto view = videoAdView_.lock();
    if (!view) return;
    if (auto* d = view->delegate()) d->videoButtonWasPressed(*view, *this);
}

}  // namespace korvane
