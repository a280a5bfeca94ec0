#pragma once
#include <memory>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "ui/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace korvane {

class AsyncImageView;
class PageNavigatorItem;

// Told when a page cell is tapped. Optional; not owned.
class PageNavigatorItemDelegate {
public:
    virtual ~PageNavigatorItemDelegate() = default;
    virtual void itemWasTapped(PageNavigatorItem& item) { (void)item; }
};

// One cell of the page navigator's strip: a page thumbnail (with the page's pen note over it) on
// a soft shadow, the page number under it, and a blue highlight while the page is on screen in
// the reader. The thumbnail comes from the page-image cache; a cell lays itself out around the
// image when it arrives. Made with make(); main thread only.
class PageNavigatorItem : public ui::View, public AsyncImageViewDelegate {
public:
    static std::shared_ptr<PageNavigatorItem> make(gfx::Point position);
    explicit PageNavigatorItem(gfx::Point position);
    ~PageNavigatorItem() override;

    // The thumbnail size: 116 x 174 on a phone, 186 x 248 on a tablet.
    static gfx::Size thumbnailSize();
    // The cell's size: the thumbnail plus 8 wide and 12 high.
    static gfx::Size cellSize();
    // Where the image goes for an image of that size (centred across, on the thumbnail's bottom
    // edge), and the shadow behind it (the shadow of a wide image is 4 points lower than that of
    // a tall one).
    static gfx::Rect imageFrameForImageSize(gfx::Size imageSize);
    static gfx::Rect shadowFrameForImageFrame(const gfx::Rect& imageFrame, bool tall);

    // The image view's frame, then a redraw.
    void resetWithFrame(const gfx::Rect& frame);
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    void setHighlightViewFrame();
    // Loads the page's thumbnail (a cached one at once) / drops it.
    void pageNavigatorItemWillShown();
    void pageNavigatorItemDidHidden();

    PageNavigatorItemDelegate* delegate() const { return delegate_; }
    void setDelegate(PageNavigatorItemDelegate* delegate) { delegate_ = delegate; }  // not owned
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    // From 0; -1 until a page is given.
    int page() const { return page_; }
    void setPage(int page) { page_ = page; }
    const std::shared_ptr<AsyncImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::ImageView>& shadowView() const { return shadowView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::View>& highlightView() const { return highlightView_; }

    void asyncImageViewChangedImage(AsyncImageView& view, const gfx::ImagePtr& image) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;

private:
    std::shared_ptr<ui::ImageView> shadowView_;
    std::shared_ptr<AsyncImageView> imageView_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::View> highlightView_;
    bool highlighted_ = false;
    std::string path_;
    int page_ = -1;
    PageNavigatorItemDelegate* delegate_ = nullptr;
};

}  // namespace korvane
