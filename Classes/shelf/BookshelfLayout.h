#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Value.h"
#include "gfx/Color.h"
#include "gfx/Image.h"
#include "shelf/BookshelfLayoutPage.h"

namespace korvane {

class XmlElement;

using BookshelfLayoutPageList = std::vector<std::shared_ptr<BookshelfLayoutPage>>;

// How the cover shelf looks in each orientation: its page templates and the pictures and colours
// of the navigation bar and the toolbar, read from a shelf layout file.
//
// File: any root element holding `layout` elements (attribute `mode` "portrait" or "landscape",
// portrait when absent), each with `navigationbarimage` and `toolbarimage` (attributes `src` and
// `color`, "r g b" on the scale 0-255) and `pages` > `page` > `backgroundimage` (`src`) and
// `cells` > `cell` > `rect` ("x y width height"). Element names and mode values ignore case;
// attribute names do not.
class BookshelfLayout {
public:
    // Larger files are not read.
    static constexpr std::size_t kMaxFileLength = 4u << 20;

    // Reads the file and fills the fields. Answers true in every case: a missing, oversized or
    // malformed file fills nothing and leaves the earlier values.
    bool loadXml(const std::string& path);
    // The same from bytes in memory.
    void loadXmlData(const fnd::Data& data);

    // Internal steps of loading, public for the tests. `parsePages` gives the `page` children's
    // templates in order; `parseCells` gives nullopt when any `rect` in it is malformed.
    static BookshelfLayoutPageList parsePages(const XmlElement& element);
    static std::shared_ptr<BookshelfLayoutPage> parsePage(const XmlElement& element);
    static std::optional<BookshelfLayoutCellList> parseCells(const XmlElement& element);
    // "r g b" with single blanks on the scale 0-255; anything else (also no text) is black.
    static gfx::Color parseColor(const std::optional<std::string>& text);

    // The shelf pages needed for `numberOfContents` entries (at least 1). Templates are used in
    // turn, cycling. `inPortrait` chooses the portrait templates when it is exactly 1.
    std::int32_t countNumberOfPages(std::int32_t numberOfContents, int inPortrait) const;
    // The shelf page that holds entry `index`; 0 for -1.
    std::int32_t pageIndexOfContent(std::int32_t index, int inPortrait) const;
    // Whether the orientation has a template with at least one slot. Without one the counting
    // above answers one page (page 0) and the shelf places no covers.
    bool isUsable(bool portrait) const;

    const std::optional<std::string>& navigationbarImageFilePathPortrait() const { return portrait_.navigationbarImageFilePath; }
    const std::optional<std::string>& navigationbarImageFilePathLandscape() const { return landscape_.navigationbarImageFilePath; }
    const gfx::ImagePtr& navigationbarImagePortrait() const { return portrait_.navigationbarImage; }
    const gfx::ImagePtr& navigationbarImageLandscape() const { return landscape_.navigationbarImage; }
    const std::optional<gfx::Color>& navigationbarColorPortrait() const { return portrait_.navigationbarColor; }
    const std::optional<gfx::Color>& navigationbarColorLandscape() const { return landscape_.navigationbarColor; }
    const std::optional<std::string>& toolbarImageFilePathPortrait() const { return portrait_.toolbarImageFilePath; }
    const std::optional<std::string>& toolbarImageFilePathLandscape() const { return landscape_.toolbarImageFilePath; }
    const gfx::ImagePtr& toolbarImagePortrait() const { return portrait_.toolbarImage; }
    const gfx::ImagePtr& toolbarImageLandscape() const { return landscape_.toolbarImage; }
    // Stored; no screen applies it.
    const std::optional<gfx::Color>& toolbarColorPortrait() const { return portrait_.toolbarColor; }
    const std::optional<gfx::Color>& toolbarColorLandscape() const { return landscape_.toolbarColor; }
    // nullopt when the orientation's `layout` has no `pages` element.
    const std::optional<BookshelfLayoutPageList>& pagesPortrait() const { return portrait_.pages; }
    const std::optional<BookshelfLayoutPageList>& pagesLandscape() const { return landscape_.pages; }

    void setNavigationbarImageFilePathPortrait(std::optional<std::string> v) { portrait_.navigationbarImageFilePath = std::move(v); }
    void setNavigationbarImageFilePathLandscape(std::optional<std::string> v) { landscape_.navigationbarImageFilePath = std::move(v); }
    void setNavigationbarImagePortrait(gfx::ImagePtr v) { portrait_.navigationbarImage = std::move(v); }
    void setNavigationbarImageLandscape(gfx::ImagePtr v) { landscape_.navigationbarImage = std::move(v); }
    void setNavigationbarColorPortrait(std::optional<gfx::Color> v) { portrait_.navigationbarColor = v; }
    void setNavigationbarColorLandscape(std::optional<gfx::Color> v) { landscape_.navigationbarColor = v; }
    void setToolbarImageFilePathPortrait(std::optional<std::string> v) { portrait_.toolbarImageFilePath = std::move(v); }
    void setToolbarImageFilePathLandscape(std::optional<std::string> v) { landscape_.toolbarImageFilePath = std::move(v); }
    void setToolbarImagePortrait(gfx::ImagePtr v) { portrait_.toolbarImage = std::move(v); }
    void setToolbarImageLandscape(gfx::ImagePtr v) { landscape_.toolbarImage = std::move(v); }
    void setToolbarColorPortrait(std::optional<gfx::Color> v) { portrait_.toolbarColor = v; }
    void setToolbarColorLandscape(std::optional<gfx::Color> v) { landscape_.toolbarColor = v; }
    void setPagesPortrait(std::optional<BookshelfLayoutPageList> v) { portrait_.pages = std::move(v); }
    void setPagesLandscape(std::optional<BookshelfLayoutPageList> v) { landscape_.pages = std::move(v); }

private:
    // The seven values one `layout` element replaces together.
    struct Orientation {
        std::optional<std::string> navigationbarImageFilePath;
        gfx::ImagePtr navigationbarImage;
        std::optional<gfx::Color> navigationbarColor;
        std::optional<std::string> toolbarImageFilePath;
        gfx::ImagePtr toolbarImage;
        std::optional<gfx::Color> toolbarColor;
        std::optional<BookshelfLayoutPageList> pages;
    };

    static Orientation parseLayout(const XmlElement& element);
    const Orientation& orientation(int inPortrait) const { return inPortrait == 1 ? portrait_ : landscape_; }
    // Pages used by `remaining` entries, counting on until `remaining` is used up (at least one
    // page); int64 so that no count overflows.
    static std::int64_t pagesFor(const Orientation& o, std::int64_t remaining);

    Orientation portrait_;
    Orientation landscape_;
};

}  // namespace korvane
