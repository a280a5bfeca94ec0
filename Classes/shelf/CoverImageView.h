#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"
#include "shelf/CoverPreparer.h"
#include "ui/View.h"

namespace ui {
class ActivityIndicatorView;
}

namespace korvane {

class AsyncImageView;

// A book cover: a page image (page 0 of a document, or an icon) fitted into the cover rectangle,
// standing on its bottom edge (or centred with content mode Center), with an optional shadow,
// rounded corners, a shading and a strip for the book's top side by style, and the page's pen
// notes drawn over it. The view is 10 points larger than the cover on every side for the
// shadow. It loads through an asynchronous image view kept off screen (its frame is where the
// image is drawn), spins while loading, can animate the image's arrival, and passes the loads'
// reports on to its delegate, which it holds weakly. Views are made with std::make_shared.
// Main thread only.
class CoverImageView : public ui::View, public AsyncImageViewDelegate {
public:
    // Drawing styles.
    enum CoverImageType : int { kTypeBook = 0, kTypePlain = 1, kTypeNoShadow = 2, kTypeRounded = 3 };
    // How a new image arrives.
    enum AppearanceEffect : int { kEffectNone = 0, kEffectFadeIn = 1, kEffectNone2 = 2, kEffectGrow = 3 };
    static constexpr double kShadowMargin = 10;
    static constexpr double kFadeInDuration = 0.3;
    static constexpr double kGrowDuration = 0.2;

    // ---- arithmetic ----
    // The view's frame for a cover rectangle: 10 points more on every side.
    static gfx::Rect viewFrameForCover(const gfx::Rect& cover);
    // Where an image of that size goes in the cover rectangle: fitted keeping its proportions,
    // centred across, standing on the bottom edge (or centred up and down).
    static gfx::Rect imageRectInCover(gfx::Size imageSize, const gfx::Rect& cover, bool centredVertically);
    // The top-side strip over an image rectangle, for a strip picture of that size: the cover's
    // width, its height scaled by min(1, image height / strip width).
    static gfx::Rect topStripRect(const gfx::Rect& imageRect, gfx::Size strip);
    // The corner radius of a style (0 for square corners) and whether it draws a shadow.
    static double cornerRadiusOfType(int type);
    static bool drawsShadow(bool shadow, int type) { return shadow && type != kTypeNoShadow; }
    // The view's picture of a cover without pen notes, as its layer would hold it after drawing:
    // the image with its copy rounded for the look's style, in a view around a cover of the
    // look's size. Any thread; null when no bitmap of that size can be made.
    static gfx::ImagePtr drawPicture(const gfx::ImagePtr& image, const gfx::ImagePtr& rounded, const CoverLook& look);

    explicit CoverImageView(const gfx::Rect& frame = gfx::Rect());
    ~CoverImageView() override;

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    // A picture prepared for the cover shown, in the view's look, goes into the layer as it is;
    // anything else is drawn.
    bool displayLayer(ui::Layer& layer) override;
    // How the view draws its cover now.
    CoverLook look() const;

    // ---- loads (see AsyncImageView) ----
    void loadImageWithPath(const std::string& path, int page, bool sync = false);
    // A book's cover from its cache file, decoded, rounded and drawn for the view's look off the
    // main thread (CoverPreparer): one prepared ahead shows before the call returns; another is
    // asked for on the next turn and shows when it arrives, unless a later request or a release
    // came first. A book without a valid cache file
    // is made in the background as loadImageWithPath does. Asking again for the cover on its way
    // does nothing.
    void loadCoverWithPath(const std::string& path);
    void loadImageWithURL(const std::string& url);
    void loadImageWithFavicon(const std::string& url);
    // Empties the view at once and stops the load.
    void releaseImage();
    void reloadIfNeeded();
    void cancelLoadingImage();
    bool loading() const;
    // Shows the image (the delegate hears of one that is not null) and redraws.
    void setImage(const gfx::ImagePtr& image);
    gfx::ImagePtr image() const;

    // The cover rectangle in the superview's coordinates; the view takes the frame around it.
    void setFrameOfCover(const gfx::Rect& cover);
    gfx::Rect calcImageRect(const gfx::ImagePtr& image) const;

    void asyncImageViewWillStartLoading(AsyncImageView& view) override;
    void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) override;
    void asyncImageViewDidCancelLoading(AsyncImageView& view) override;
    void asyncImageViewChangedImage(AsyncImageView& view, const gfx::ImagePtr& image) override;

    std::weak_ptr<AsyncImageViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<AsyncImageViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<AsyncImageView>& asyncImageView() const { return asyncImageView_; }
    // A cover a background load made waits for its picture from the preparer; it shows then.
    bool waitingForPicture() const { return waitingForPicture_; }
    // The wheel spun while a cover loads; none until the first load.
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    gfx::Rect coverImageRect() const { return coverImageRect_; }
    // Setting a style or shadow value does not redraw by itself.
    double shadowSize() const { return shadowSize_; }
    void setShadowSize(double size) { shadowSize_ = size; }
    bool shadow() const { return shadow_; }
    void setShadow(bool shadow) { shadow_ = shadow; }
    int coverImageType() const { return coverImageType_; }
    void setCoverImageType(int type) { coverImageType_ = type; }
    int appearanceEffect() const { return appearanceEffect_; }
    void setAppearanceEffect(int effect) { appearanceEffect_ = effect; }
    bool reverseHorizontal() const { return reverseHorizontal_; }
    void setReverseHorizontal(bool reverse) { reverseHorizontal_ = reverse; }
    gfx::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(gfx::Size offset) { shadowOffset_ = offset; }
    double shadowAlpha() const { return shadowAlpha_; }
    void setShadowAlpha(double alpha) { shadowAlpha_ = alpha; }

private:
    // The loader reports to this view; set before every request (the view is shared by then).
    void connectLoader();
    // A cover request on its way no longer shows when it arrives.
    void dropCoverRequest();
    void startIndicator();
    void showCover(const std::string& path, const CoverPreparer::Cover& cover);
    // Asks the preparer for the picture of a cover a background load has just made.
    void preparePicture(const std::string& path, const gfx::ImagePtr& made);
    // The cover in the look with its image in r, in view coordinates; overImage draws what lies on
    // the image under the shading (the pen notes). Any thread.
    static void drawCover(gfx::Context& context, const gfx::ImagePtr& image, const gfx::ImagePtr& rounded,
                          const gfx::Rect& r, const CoverLook& look, const gfx::ImagePtr& shade,
                          const gfx::ImagePtr& top, const std::function<void(gfx::Context&)>& overImage);

    std::weak_ptr<AsyncImageViewDelegate> delegate_;
    std::shared_ptr<AsyncImageView> asyncImageView_;
    gfx::Rect coverImageRect_;
    gfx::ImagePtr coverShade_;
    gfx::ImagePtr coverTop_;
    double shadowSize_ = 5.0;
    double shadowAlpha_ = 1.0;
    bool shadow_ = true;
    int coverImageType_ = kTypeBook;
    int appearanceEffect_ = kEffectNone;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    bool reverseHorizontal_ = false;
    gfx::Size shadowOffset_;
    // The image with its corners rounded, kept while the image and the style stay.
    gfx::ImagePtr roundedSource_, rounded_;
    double roundedRadius_ = -1;
    // The cover asked of the preparer: which request is the current one, and for which book.
    std::uint64_t coverRequest_ = 0;
    std::string coverPath_;
    bool waitingForCover_ = false;
    // The book whose cover a background load is making (it had no cache file), and whether the
    // cover it made waits for its picture from the preparer.
    std::string madeCoverPath_;
    bool waitingForPicture_ = false;
    // The prepared cover's picture, for the image and look it was drawn for.
    gfx::ImagePtr picture_, pictureSource_;
    CoverLook pictureLook_;
};

}  // namespace korvane
