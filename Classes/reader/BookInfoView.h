#pragma once
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {
class Label;
}

namespace korvane {

class ContentInfo;
class CoverImageView;

// The header of a book's information sheet: the book's cover (its first page, loaded at once),
// its name in up to four lines, and four label pairs: the path below the library root, the
// modification date, the size and the page count. It sizes its height to its content, so the
// sheet reads its height after making it. Main thread only.
class BookInfoView : public ui::View {
public:
    static constexpr double kHeaderX = 20;
    static constexpr double kHeaderWidth = 90;
    static constexpr double kValueMargin = 126;
    static const gfx::Rect kCoverBox;

    BookInfoView(const gfx::Rect& frame, std::shared_ptr<ContentInfo> contentInfo);
    ~BookInfoView() override;

    void layoutSubviews() override;

    const std::shared_ptr<CoverImageView>& imageView() const { return imageView_; }
    // Never filled: books carry no author here.
    const std::shared_ptr<ui::Label>& authorLabel() const { return authorLabel_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& pagesHeader() const { return pagesHeader_; }
    const std::shared_ptr<ui::Label>& pagesLabel() const { return pagesLabel_; }
    const std::shared_ptr<ui::Label>& fileHeader() const { return fileHeader_; }
    const std::shared_ptr<ui::Label>& fileLabel() const { return fileLabel_; }
    const std::shared_ptr<ui::Label>& modifiedHeader() const { return modifiedHeader_; }
    const std::shared_ptr<ui::Label>& modifiedLabel() const { return modifiedLabel_; }
    const std::shared_ptr<ui::Label>& sizeHeader() const { return sizeHeader_; }
    const std::shared_ptr<ui::Label>& sizeLabel() const { return sizeLabel_; }
    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }

private:
    std::shared_ptr<CoverImageView> imageView_;
    std::shared_ptr<ui::Label> authorLabel_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> pagesHeader_, pagesLabel_;
    std::shared_ptr<ui::Label> fileHeader_, fileLabel_;
    std::shared_ptr<ui::Label> modifiedHeader_, modifiedLabel_;
    std::shared_ptr<ui::Label> sizeHeader_, sizeLabel_;
    std::shared_ptr<ContentInfo> contentInfo_;
};

}  // namespace korvane
