#pragma once
#include <memory>
#include <string>

#include "fnd/Date.h"
#include "ui/View.h"

namespace ui {
class Label;
}

namespace korvane {

class ContentInfo;
class CoverImageView;

// The header of a folder's information sheet: the folder's shelf picture, its name, and the
// folder's path below the library root and its modification date as label pairs. It sizes its
// height to its content (one empty line below the last row), so the sheet can read its height
// after making it. Main thread only.
class BookshelfInfoView : public ui::View {
public:
    // Header and value labels' text colour.
    static constexpr double kLabelRed = 0.36, kLabelGreen = 0.39, kLabelBlue = 0.45;

    // The modification date as the user's locale writes it: medium date, short time.
    static std::string formatDate(const fnd::Date& date);
    // The path shown: below the library root, "/" for the root itself or a path outside it.
    static std::string displayPath(const std::string& folder);

    BookshelfInfoView(const gfx::Rect& frame, std::shared_ptr<ContentInfo> contentInfo);
    ~BookshelfInfoView() override;

    void layoutSubviews() override;
    // New labels sized to their text: a bold, right-aligned header and a plain value.
    static std::shared_ptr<ui::Label> createHeaderLabel(const std::string& text);
    static std::shared_ptr<ui::Label> createValueLabel(const std::string& text);
    // The sheet's bold title, cut in the middle after `lines` lines.
    static std::shared_ptr<ui::Label> createTitleLabel(const std::string& text, int lines);

    const std::shared_ptr<CoverImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& filesHeader() const { return filesHeader_; }
    const std::shared_ptr<ui::Label>& filesLabel() const { return filesLabel_; }
    const std::shared_ptr<ui::Label>& foldersHeader() const { return foldersHeader_; }
    const std::shared_ptr<ui::Label>& foldersLabel() const { return foldersLabel_; }
    const std::shared_ptr<ui::Label>& pathHeader() const { return pathHeader_; }
    const std::shared_ptr<ui::Label>& pathLabel() const { return pathLabel_; }
    const std::shared_ptr<ui::Label>& modifiedHeader() const { return modifiedHeader_; }
    const std::shared_ptr<ui::Label>& modifiedLabel() const { return modifiedLabel_; }
    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }

private:
    std::shared_ptr<CoverImageView> imageView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> filesHeader_, filesLabel_;
    std::shared_ptr<ui::Label> foldersHeader_, foldersLabel_;
    std::shared_ptr<ui::Label> pathHeader_, pathLabel_;
    std::shared_ptr<ui::Label> modifiedHeader_, modifiedLabel_;
    std::shared_ptr<ContentInfo> contentInfo_;
};

}  // namespace korvane
