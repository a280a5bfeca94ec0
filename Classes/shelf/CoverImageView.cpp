#include "shelf/CoverImageView.h"

#include <algorithm>

#include "core/GeometryUtils.h"
#include "core/PathUtils.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageUtil.h"
#include "gfx/Context.h"
#include "reader/NoteView.h"
#include "ui/ActivityIndicatorView.h"

namespace korvane {

gfx::Rect CoverImageView::viewFrameForCover(const gfx::Rect& cover) {
    return gfx::Rect(cover.origin.x - kShadowMargin, cover.origin.y - kShadowMargin,
                     cover.size.width + 2 * kShadowMargin, cover.size.height + 2 * kShadowMargin);
}

gfx::Rect CoverImageView::imageRectInCover(gfx::Size imageSize, const gfx::Rect& cover, bool centredVertically) {
    const gfx::Size fit = fitSizeInSize(imageSize, cover.size);
    const double x = cover.origin.x + (cover.size.width - fit.width) * 0.5;
    const double y = centredVertically ? cover.origin.y + (cover.size.height - fit.height) * 0.5
                                       : cover.origin.y + (cover.size.height - fit.height);
    return gfx::Rect(x, y, fit.width, fit.height);
}

gfx::Rect CoverImageView::topStripRect(const gfx::Rect& imageRect, gfx::Size strip) {
    const double k = strip.width > 0 ? std::min(1.0, imageRect.size.height / strip.width) : 0.0;
    return gfx::Rect(imageRect.origin.x, imageRect.origin.y - strip.height * k, imageRect.size.width,
                     strip.height * k);
}

double CoverImageView::cornerRadiusOfType(int type) {
    switch (type) {
        case kTypeBook: return 4;
        case kTypeRounded: return 8;
        default: return 0;
    }
}

CoverImageView::CoverImageView(const gfx::Rect& frame) : ui::View(frame) {
    asyncImageView_ = std::make_shared<AsyncImageView>(bounds());
    asyncImageView_->setEnableNoteView(true);
    // It is never on screen: this view spins its own wheel.
    asyncImageView_->setShowIndicator(false);
    coverShade_ = loadImageNamed("cover_shade.png");
    coverTop_ = loadImageNamed("cover_topside.png");
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    const gfx::Size size = indicator_->bounds().size;
    indicator_->setFrame(gfx::Rect(frame.size.width / 2 - size.width / 2, frame.size.height / 2 - size.height / 2,
                                   size.width, size.height));
    indicator_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                    ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    indicator_->setContentMode(ui::ContentMode::Center);
    addSubview(indicator_);
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    setContentMode(ui::ContentMode::Bottom);
    setFrameOfCover(frame);
}

CoverImageView::~CoverImageView() {
    if (asyncImageView_) {
        asyncImageView_->setDelegate({});
        asyncImageView_->cancel();
    }
}

void CoverImageView::connectLoader() {
    if (auto self = weak_from_this().lock())
        asyncImageView_->setDelegate(std::shared_ptr<AsyncImageViewDelegate>(self, static_cast<AsyncImageViewDelegate*>(this)));
}

// ---- drawing ----

void CoverImageView::drawRect(gfx::Context& context, const gfx::Rect& rect) {
    const gfx::ImagePtr image = asyncImageView_->image();
    if (!image) return;
    const gfx::Rect r = asyncImageView_->frame();
    const bool shadowOn = drawsShadow(shadow_, coverImageType_);
    context.save();
    if (shadowOn) context.setShadow(shadowOffset_, shadowSize_, gfx::Color(0, 0, 0, shadowAlpha_));
    const double radius = cornerRadiusOfType(coverImageType_);
    const gfx::ImagePtr shown = radius > 0 ? ImageUtil::createRoundCornerImage(image, radius) : image;
    if (shown) context.drawImageUpright(*shown, r);
    if (shadowOn) context.setShadow(gfx::Size(), 0, std::nullopt);

    if (asyncImageView_->enableNoteView()) {
        if (const auto& note = asyncImageView_->noteView()) {
            const gfx::Size canvas = note->frame().size;
            if (canvas.width > 0 && canvas.height > 0) {
                context.save();
                context.clipToRect(r);
                context.translateCTM(r.origin.x, r.origin.y);
                context.scaleCTM(r.size.width / canvas.width, r.size.height / canvas.height);
                note->drawRect(context, rect);
                context.restore();
            }
        }
    }

    if (coverImageType_ == kTypeBook) {
        if (reverseHorizontal_) {
            context.translateCTM(2 * r.origin.x + r.size.width, 0);
            context.scaleCTM(-1, 1);
        }
        context.setBlendMode(gfx::BlendMode::Multiply);
        context.setAlpha(1.0);
        if (coverShade_) {
            if (auto shade = ImageUtil::createRoundCornerImage(coverShade_, 4)) context.drawImageUpright(*shade, r);
        }
        if (coverTop_) context.drawImageUpright(*coverTop_, topStripRect(r, coverTop_->size()));
    }
    context.restore();
}

// ---- loads ----

void CoverImageView::loadImageWithPath(const std::string& path, int page, bool sync) {
    connectLoader();
    asyncImageView_->loadImageWithPath(path, page, sync);
}

void CoverImageView::loadImageWithURL(const std::string& url) {
    connectLoader();
    asyncImageView_->loadImageWithURL(url);
}

void CoverImageView::loadImageWithFavicon(const std::string& url) {
    connectLoader();
    asyncImageView_->loadImageWithFavicon(url);
}

void CoverImageView::releaseImage() {
    setImage(nullptr);
    asyncImageView_->releaseImage();
    if (indicator_) indicator_->stopAnimating();
    setNeedsDisplay();
}

void CoverImageView::reloadIfNeeded() {
    connectLoader();
    asyncImageView_->reloadIfNeeded();
}

void CoverImageView::cancelLoadingImage() { asyncImageView_->cancel(); }

bool CoverImageView::loading() const { return asyncImageView_->loading(); }

void CoverImageView::setImage(const gfx::ImagePtr& image) {
    if (image == asyncImageView_->image()) return;
    connectLoader();
    asyncImageView_->setImage(image);
    setNeedsDisplay();
}

gfx::ImagePtr CoverImageView::image() const { return asyncImageView_->image(); }

void CoverImageView::setFrameOfCover(const gfx::Rect& cover) {
    setFrame(viewFrameForCover(cover));
    coverImageRect_ = gfx::Rect(kShadowMargin, kShadowMargin, cover.size.width, cover.size.height);
    const gfx::ImagePtr image = asyncImageView_->image();
    asyncImageView_->setFrame(image ? calcImageRect(image) : coverImageRect_);
    setNeedsDisplay();
}

gfx::Rect CoverImageView::calcImageRect(const gfx::ImagePtr& image) const {
    if (!image) return coverImageRect_;
    return imageRectInCover(image->size(), coverImageRect_, contentMode() == ui::ContentMode::Center);
}

// ---- the loader's reports ----

void CoverImageView::asyncImageViewWillStartLoading(AsyncImageView& view) {
    if (indicator_) indicator_->startAnimating();
    if (auto d = delegate_.lock()) d->asyncImageViewWillStartLoading(view);
}

void CoverImageView::asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) {
    if (indicator_) indicator_->stopAnimating();
    if (auto d = delegate_.lock()) d->asyncImageViewDidLoad(view, image);
}

void CoverImageView::asyncImageViewDidCancelLoading(AsyncImageView& view) {
    if (indicator_) indicator_->stopAnimating();
    if (auto d = delegate_.lock()) d->asyncImageViewDidCancelLoading(view);
}

void CoverImageView::asyncImageViewChangedImage(AsyncImageView& view, const gfx::ImagePtr& image) {
    switch (appearanceEffect_) {
        case kEffectNone:
        case kEffectNone2: asyncImageView_->setFrame(calcImageRect(image)); break;
        case kEffectFadeIn: {
            const double alpha = this->alpha();
            setAlpha(0);
            std::weak_ptr<View> weak = weak_from_this();
            ui::View::animate(kFadeInDuration, [weak, alpha] {
                if (auto self = weak.lock()) self->setAlpha(alpha);
            });
            asyncImageView_->setFrame(calcImageRect(image));
            break;
        }
        case kEffectGrow: {
            const gfx::Rect frame = this->frame();
            const gfx::Rect& r = coverImageRect_;
            const gfx::Rect fitted = calcImageRect(image);
            setFrame(gfx::Rect(r.origin.x + r.size.width * 0.5, r.origin.y + r.size.height - fitted.size.height * 0.5, 0, 0));
            std::weak_ptr<View> weak = weak_from_this();
            ui::View::animate(kGrowDuration, 0, ui::kAnimationOptionCurveEaseIn, [weak, frame] {
                if (auto self = weak.lock()) self->setFrame(frame);
            });
            asyncImageView_->setFrame(fitted);
            break;
        }
        default: break;
    }
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->asyncImageViewChangedImage(view, image);
}

}  // namespace korvane
