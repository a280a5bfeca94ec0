#include "shelf/CoverImageView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "core/GeometryUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageUtil.h"
#include "fnd/Thread.h"
#include "gfx/Context.h"
#include "reader/NoteView.h"
#include "ui/ActivityIndicatorView.h"

namespace korvane {

namespace {

// The shadow an opaque cover casts depends only on its size, corners, blur and colour. Covers on
// a shelf share a few sizes, so each kind is blurred once and kept: a page of covers then draws
// without blurring anything. The picture holds the shadow with the (slightly smaller) cover
// shape over it, which the cover drawn on top hides. Any thread.
gfx::ImagePtr shadowPicture(gfx::Size size, double radius, double blur, double alpha, double scale, double* margin) {
    *margin = std::ceil(blur * 1.5) + 2;
    struct Key {
        long w, h, r, b, a, s;
        bool operator<(const Key& o) const { return std::tie(w, h, r, b, a, s) < std::tie(o.w, o.h, o.r, o.b, o.a, o.s); }
    };
    static auto* lock = new std::mutex;
    static auto* cache = new std::map<Key, gfx::ImagePtr>;
    const Key key{std::lround(size.width * scale), std::lround(size.height * scale), std::lround(radius * 100),
                  std::lround(blur * 100), std::lround(alpha * 1000), std::lround(scale * 100)};
    {
        std::lock_guard hold(*lock);
        if (auto it = cache->find(key); it != cache->end()) return it->second;
    }
    const double w = size.width + 2 * *margin, h = size.height + 2 * *margin;
    auto context = gfx::Context::createBitmap(int(std::ceil(w * scale)), int(std::ceil(h * scale)), scale, false,
                                              gfx::Origin::TopLeft);
    if (!context) return nullptr;
    context->setShadow(gfx::Size(), blur, gfx::Color(0, 0, 0, alpha));
    // The shape in the shadow's own strength: a cover drawn with its shadow offset leaves part of
    // the shape in sight, which must read as shadow, not as a black edge.
    context->setFillColor(gfx::Color(0, 0, 0, alpha));
    context->addRoundedRect(gfx::Rect(*margin + 1, *margin + 1, size.width - 2, size.height - 2), std::max(0.0, radius - 1));
    context->fillPath();
    auto picture = context->makeImage();
    std::lock_guard hold(*lock);
    if (cache->size() >= 64) cache->clear();
    (*cache)[key] = picture;
    return picture;
}

// The package's shading with its corners rounded, made once. Any thread.
gfx::ImagePtr roundedShade(const gfx::ImagePtr& shade) {
    static auto* lock = new std::mutex;
    static auto* made = new std::pair<gfx::ImagePtr, gfx::ImagePtr>();
    std::lock_guard hold(*lock);
    if (made->first != shade) *made = {shade, ImageUtil::createRoundCornerImage(shade, 4)};
    return made->second;
}

}  // namespace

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

CoverLook CoverImageView::look() const {
    return CoverLook{coverImageType_, shadow_, shadowSize_, shadowAlpha_, shadowOffset_, reverseHorizontal_,
                     contentMode() == ui::ContentMode::Center, coverImageRect_.size, layer().contentsScale()};
}

void CoverImageView::drawCover(gfx::Context& context, const gfx::ImagePtr& image, const gfx::ImagePtr& rounded,
                               const gfx::Rect& r, const CoverLook& look, const gfx::ImagePtr& shade,
                               const gfx::ImagePtr& top, const std::function<void(gfx::Context&)>& overImage) {
    const bool shadowOn = drawsShadow(look.shadow, look.type);
    const double radius = cornerRadiusOfType(look.type);
    context.save();
    // An opaque cover (a page) casts its kept shadow; one with see-through parts (an icon) has
    // its shadow made from its own shape.
    double margin = 0;
    const gfx::ImagePtr kept = shadowOn && !image->hasAlpha() && r.size.width > 2 && r.size.height > 2
                                   ? shadowPicture(r.size, radius, look.shadowSize, look.shadowAlpha, context.scale(), &margin)
                                   : nullptr;
    if (kept)
        context.drawImageUpright(*kept, gfx::Rect(r.origin.x - margin + look.shadowOffset.width,
                                                  r.origin.y - margin + look.shadowOffset.height, kept->size().width,
                                                  kept->size().height));
    else if (shadowOn)
        context.setShadow(look.shadowOffset, look.shadowSize, gfx::Color(0, 0, 0, look.shadowAlpha));
    if (rounded) context.drawImageUpright(*rounded, r);
    if (shadowOn && !kept) context.setShadow(gfx::Size(), 0, std::nullopt);
    if (overImage) overImage(context);

    if (look.type == kTypeBook) {
        if (look.reverseHorizontal) {
            context.translateCTM(2 * r.origin.x + r.size.width, 0);
            context.scaleCTM(-1, 1);
        }
        context.setBlendMode(gfx::BlendMode::Multiply);
        context.setAlpha(1.0);
        if (shade)
            if (auto rounded = roundedShade(shade)) context.drawImageUpright(*rounded, r);
        if (top) context.drawImageUpright(*top, topStripRect(r, top->size()));
    }
    context.restore();
}

gfx::ImagePtr CoverImageView::drawPicture(const gfx::ImagePtr& image, const gfx::ImagePtr& rounded,
                                          const CoverLook& look) {
    if (!image || !rounded) return nullptr;
    // As a layer sizes its bitmap for the view's bounds.
    const gfx::Rect cover(kShadowMargin, kShadowMargin, look.cover.width, look.cover.height);
    const gfx::Size bounds = viewFrameForCover(cover).size;
    const double pw = std::ceil(bounds.width * look.scale - 1e-9), ph = std::ceil(bounds.height * look.scale - 1e-9);
    if (!(pw >= 1 && ph >= 1 && pw <= gfx::Image::kMaxSide && ph <= gfx::Image::kMaxSide)) return nullptr;
    auto context = gfx::Context::createBitmap(int(pw), int(ph), look.scale, false, gfx::Origin::TopLeft);
    if (!context) return nullptr;
    drawCover(*context, image, rounded, imageRectInCover(image->size(), cover, look.centredVertically), look,
              loadImageNamed("cover_shade.png"), loadImageNamed("cover_topside.png"), nullptr);
    return context->makeImage();
}

bool CoverImageView::displayLayer(ui::Layer& layer) {
    // A made cover's picture is on its way: what the layer shows stays until it comes.
    if (waitingForPicture_) return true;
    const gfx::ImagePtr image = asyncImageView_->image();
    const auto& notes = asyncImageView_->noteData();
    if (picture_ && image && image == pictureSource_ && !notes && pictureLook_ == look() &&
        asyncImageView_->frame() == calcImageRect(image) && bounds().size == viewFrameForCover(coverImageRect_).size) {
        layer.replaceContents(picture_);
        return true;
    }
    return ui::View::displayLayer(layer);
}

void CoverImageView::drawRect(gfx::Context& context, const gfx::Rect& rect) {
    const gfx::ImagePtr image = asyncImageView_->image();
    if (!image) return;
    const gfx::Rect r = asyncImageView_->frame();
    const double radius = cornerRadiusOfType(coverImageType_);
    if (radius != roundedRadius_ || image != roundedSource_) {
        roundedSource_ = image;
        roundedRadius_ = radius;
        rounded_ = radius > 0 ? ImageUtil::createRoundCornerImage(image, radius) : image;
    }
    std::function<void(gfx::Context&)> notes;
    if (asyncImageView_->enableNoteView())
        if (const auto& note = asyncImageView_->noteView())
            notes = [&note, &r, &rect](gfx::Context& context) {
                const gfx::Size canvas = note->frame().size;
                if (!(canvas.width > 0 && canvas.height > 0)) return;
                context.save();
                context.clipToRect(r);
                context.translateCTM(r.origin.x, r.origin.y);
                context.scaleCTM(r.size.width / canvas.width, r.size.height / canvas.height);
                note->drawRect(context, rect);
                context.restore();
            };
    drawCover(context, image, rounded_, r, look(), coverShade_, coverTop_, notes);
}

// ---- loads ----

void CoverImageView::loadImageWithPath(const std::string& path, int page, bool sync) {
    dropCoverRequest();
    connectLoader();
    asyncImageView_->loadImageWithPath(path, page, sync);
}

void CoverImageView::loadCoverWithPath(const std::string& path) {
    if (waitingForCover_ && isEqualToPath(coverPath_, path)) return;
    dropCoverRequest();
    // A load of another picture still running would show it late.
    asyncImageView_->cancel();
    const double radius = cornerRadiusOfType(coverImageType_);
    CoverPreparer& preparer = CoverPreparer::shared();
    if (auto cover = preparer.preparedCover(path, radius)) {
        showCover(path, *cover);
        return;
    }
    waitingForCover_ = true;
    coverPath_ = path;
    const std::uint64_t request = coverRequest_;
    std::weak_ptr<View> weak = weak_from_this();
    auto arrived = [weak, request, path](const std::optional<CoverPreparer::Cover>& cover) {
        auto self = std::static_pointer_cast<CoverImageView>(weak.lock());
        if (!self || self->coverRequest_ != request) return;
        self->waitingForCover_ = false;
        if (cover) {
            self->showCover(path, *cover);
        } else {
            self->loadImageWithPath(path, 0, false);
            if (self->asyncImageView_->loading()) self->madeCoverPath_ = path;
        }
    };
    // Asked a turn later, once the view has its place (a shelf cell is given its frame after its
    // book), so that the cover comes drawn for it.
    fnd::performOnMainThread(
        [weak, request, path, arrived] {
            auto self = std::static_pointer_cast<CoverImageView>(weak.lock());
            if (self && self->coverRequest_ == request) CoverPreparer::shared().request(path, self->look(), arrived);
        },
        false);
}

void CoverImageView::dropCoverRequest() {
    ++coverRequest_;
    waitingForCover_ = false;
    madeCoverPath_.clear();
    waitingForPicture_ = false;
}

void CoverImageView::preparePicture(const std::string& path, const gfx::ImagePtr& made) {
    // The load wrote the book's cache file: the preparer reads it, rounds it and draws it as it
    // does every cover, and the view shows that picture. Drawn here, the covers a generator's
    // loads brought in cost the main thread 5 to 10 ms each, often several in one frame.
    waitingForPicture_ = true;
    const std::uint64_t request = coverRequest_;
    std::weak_ptr<View> weak = weak_from_this();
    CoverPreparer::shared().request(path, look(), [weak, request, path, made](const std::optional<CoverPreparer::Cover>& cover) {
        auto self = std::static_pointer_cast<CoverImageView>(weak.lock());
        if (!self || self->coverRequest_ != request) return;
        self->waitingForPicture_ = false;
        if (cover) {
            self->showCover(path, *cover);  // which reports the load
            return;
        }
        // No picture after all (the cache file is gone again): the made cover is drawn here.
        self->setNeedsDisplay();
        if (auto d = self->delegate_.lock()) d->asyncImageViewDidLoad(*self->asyncImageView_, made);
    });
}

void CoverImageView::showCover(const std::string& path, const CoverPreparer::Cover& cover) {
    // Drawing finds the rounded copy made, or the whole picture when the look is still its own.
    roundedSource_ = cover.image;
    rounded_ = cover.rounded;
    roundedRadius_ = cover.radius;
    picture_ = cover.picture;
    pictureSource_ = cover.image;
    pictureLook_ = cover.look;
    connectLoader();
    asyncImageView_->setLoadedImage(path, 0, ImageLoader::kSizeThumbnail, cover.image);
    setNeedsDisplay();
}

void CoverImageView::loadImageWithURL(const std::string& url) {
    dropCoverRequest();
    connectLoader();
    asyncImageView_->loadImageWithURL(url);
}

void CoverImageView::loadImageWithFavicon(const std::string& url) {
    dropCoverRequest();
    connectLoader();
    asyncImageView_->loadImageWithFavicon(url);
}

void CoverImageView::releaseImage() {
    picture_.reset();
    pictureSource_.reset();
    setImage(nullptr);
    asyncImageView_->releaseImage();
    if (indicator_) indicator_->stopAnimating();
    setNeedsDisplay();
}

void CoverImageView::reloadIfNeeded() {
    if (waitingForCover_) return;  // on its way
    connectLoader();
    asyncImageView_->reloadIfNeeded();
}

void CoverImageView::cancelLoadingImage() {
    dropCoverRequest();
    asyncImageView_->cancel();
}

bool CoverImageView::loading() const { return waitingForCover_ || waitingForPicture_ || asyncImageView_->loading(); }

void CoverImageView::setImage(const gfx::ImagePtr& image) {
    dropCoverRequest();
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

void CoverImageView::startIndicator() {
    // The wheel is made the first time it spins: most covers arrive prepared and never show it,
    // and drawing the hidden wheels of a new shelf page's nine covers took a millisecond of the
    // frame that brought the page in.
    if (!indicator_) {
        indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
        const gfx::Size size = indicator_->bounds().size;
        const gfx::Rect b = bounds();
        indicator_->setFrame(gfx::Rect(b.size.width / 2 - size.width / 2, b.size.height / 2 - size.height / 2,
                                       size.width, size.height));
        indicator_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
        indicator_->setContentMode(ui::ContentMode::Center);
        // Under the badges a cell puts on the cover.
        insertSubview(indicator_, 0);
    }
    indicator_->startAnimating();
}

void CoverImageView::asyncImageViewWillStartLoading(AsyncImageView& view) {
    startIndicator();
    if (auto d = delegate_.lock()) d->asyncImageViewWillStartLoading(view);
}

void CoverImageView::asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) {
    if (indicator_) indicator_->stopAnimating();
    const std::string made = std::move(madeCoverPath_);
    madeCoverPath_.clear();
    if (!made.empty() && image && !asyncImageView_->noteData()) {
        preparePicture(made, image);  // reported when its picture is shown
        return;
    }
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
