/*
 * Builds a folder information panel showing the shelf picture, the folder's display name, its path
 * relative to Documents and its modified date. The static helpers create styled labels at the
 * origin, sized to their text. The constructor builds every view from the given ContentInfo (or
 * from the Documents folder when it is null) and then runs layoutSubviews. Layout stacks the rows
 * below the picture and title, then sets the view's own height to fit them.
 */
#include "shelf/BookshelfInfoView.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "fnd/Locale.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "shelf/CoverImageView.h"
#include "ui/Label.h"

namespace korvane {

namespace {

// Every header and value label shares this colour, built from the class's colour constants at full
// opacity.
gfx::Color labelColour() {
    return gfx::Color(BookshelfInfoView::kLabelRed, BookshelfInfoView::kLabelGreen, BookshelfInfoView::kLabelBlue, 1.0);
}

// The folder's shelf picture, or the package's own.
gfx::ImagePtr shelfPicture(const std::string& folder) {
    auto path = getBookshelfIconPath(folder);
    if (!path) return nullptr;
    auto image = gfx::Image::decodeFile(*path);
    // A file named with "@2x." holds double-density pixels, so it is given scale 2 to draw at half
    // its pixel size in points.
    if (image && path->find("@2x.") != std::string::npos) image = image->withScale(2.0);
    return image;
}

}  // namespace

// Formats the date with ICU as a medium date and a short time in the app's current locale, and
// returns an empty string if the formatter cannot be created or formatting fails.
std::string BookshelfInfoView::formatDate(const fnd::Date& date) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(fnd::currentLocale().identifier.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!format) return {};
    icu::UnicodeString text;
    // ICU takes milliseconds since 1970, hence the factor of 1000.
    format->format(date.timeIntervalSince1970() * 1000.0, text, status);
    std::string out;
    if (U_SUCCESS(status)) text.toUTF8String(out);
    return out;
}

std::string BookshelfInfoView::displayPath(const std::string& folder) {
    auto relative = getPathRelativeToDocuments(folder);
    // The Documents root itself, or a folder with no relative path, shows as "/".
    return relative && !relative->empty() ? *relative : std::string("/");
}

// Header labels are right-aligned and sized to their text at the origin, and layoutSubviews gives
// them their position and a fixed 90-point width.
std::shared_ptr<ui::Label> BookshelfInfoView::createHeaderLabel(const std::string& text) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(gfx::Font::boldSystemFont(15));
    label->setTextAlignment(gfx::TextAlignment::Right);
    label->setTextColor(labelColour());
    label->setBackgroundColor(gfx::Color::clear());
    label->sizeToFit();
    label->setFrame(gfx::Rect(gfx::Point(0, 0), label->frame().size));
    return label;
}

std::shared_ptr<ui::Label> BookshelfInfoView::createValueLabel(const std::string& text) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(gfx::Font::systemFont(15));
    label->setTextColor(labelColour());
    label->setBackgroundColor(gfx::Color::clear());
    // Flexible width lets value labels follow the panel's width when it is resized.
    label->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    label->sizeToFit();
    label->setFrame(gfx::Rect(gfx::Point(0, 0), label->frame().size));
    return label;
}

// The title keeps the start and end of long names and cuts out the middle, over up to the given
// number of lines.
std::shared_ptr<ui::Label> BookshelfInfoView::createTitleLabel(const std::string& text, int lines) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(gfx::Font::boldSystemFont(18));
    label->setNumberOfLines(lines);
    label->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    label->setBackgroundColor(gfx::Color::clear());
    return label;
}

BookshelfInfoView::BookshelfInfoView(const gfx::Rect& frame, std::shared_ptr<ContentInfo> contentInfo)
    : ui::View(frame), contentInfo_(std::move(contentInfo)) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    // With no ContentInfo, the panel describes the Documents folder.
    const std::string folder = contentInfo_ ? contentInfo_->path() : getDocumentsPath();

    imageView_ = std::make_shared<CoverImageView>(gfx::Rect());
    imageView_->setCoverImageType(CoverImageView::kTypePlain);
    imageView_->setImage(shelfPicture(folder));

    titleLabel_ = createTitleLabel(getFolderDisplayName(folder), 2);

    filesHeader_ = createHeaderLabel(fnd::L("Files: "));
    filesLabel_ = createValueLabel(fnd::format("%d", contentInfo_ ? contentInfo_->numberOfFiles() : 0));
    foldersHeader_ = createHeaderLabel(fnd::L("Subfolders: "));
    foldersLabel_ = createValueLabel(fnd::format("%d", contentInfo_ ? contentInfo_->numberOfSubDirectories() : 0));
    pathHeader_ = createHeaderLabel(fnd::L("Path: "));
    pathLabel_ = createValueLabel(displayPath(folder));
    pathLabel_->setNumberOfLines(10);
    pathLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    modifiedHeader_ = createHeaderLabel(fnd::L("Modified: "));
    // A missing date leaves the Modified value empty rather than showing a placeholder.
    const auto date = contentInfo_ ? contentInfo_->date() : std::nullopt;
    modifiedLabel_ = createValueLabel(date ? formatDate(*date) : std::string());

    for (const auto& v : {std::static_pointer_cast<ui::View>(imageView_), std::static_pointer_cast<ui::View>(titleLabel_),
                          std::static_pointer_cast<ui::View>(pathHeader_), std::static_pointer_cast<ui::View>(pathLabel_),
                          std::static_pointer_cast<ui::View>(modifiedHeader_),
                          std::static_pointer_cast<ui::View>(modifiedLabel_)})
        addSubview(v);
    // Called once here so the panel's height is already correct before anyone reads its frame.
    layoutSubviews();
}

BookshelfInfoView::~BookshelfInfoView() = default;

void BookshelfInfoView::layoutSubviews() {
    const double width = bounds().size.width;
    // One line of the 15-point value font is added as bottom padding at the end.
    const double line = gfx::measureLine("0", gfx::Font::systemFont(15)).height;
    // The cover may fit itself inside the 80 by 80 box, so the real frame is read back on the next
    // line.
    imageView_->setFrameOfCover(gfx::Rect(20, 20, 80, 80));
    const gfx::Rect picture = imageView_->frame();

    const double nameX = picture.maxX();
    // The name starts at the picture's right edge and gets the remaining width less 8 points,
    // truncated to whole points, across up to two lines.
    const gfx::Size name = calcSizeLines(titleLabel_->text(), titleLabel_->numberOfLines(),
                                         std::trunc(width - nameX - 8), titleLabel_->font(), titleLabel_->lineBreakMode());
    titleLabel_->setFrame(gfx::Rect(nameX, 50, name.width, name.height));

    // Rows start 10 points below whichever is lower, the picture or the name.
    const double top = std::max(picture.maxY(), titleLabel_->frame().maxY()) + 10;
    pathHeader_->setFrame(gfx::Rect(20, top, 90, pathHeader_->frame().size.height));
    // Values start at the header's right edge (20 + 90 = 110) and are 126 points narrower than the
    // panel, which leaves a 16-point right margin. For example, a width of 320 gives values 194
    // points wide.
    const double valueWidth = width - 126;
    const gfx::Size path = calcSizeLines(pathLabel_->text(), pathLabel_->numberOfLines(), std::trunc(valueWidth),
                                         pathLabel_->font(), pathLabel_->lineBreakMode());
    // The path label's height comes from measuring up to its 10 lines at the value width, so a
    // long path pushes the Modified row down.
    pathLabel_->setFrame(gfx::Rect(pathHeader_->frame().maxX(), pathHeader_->frame().minY(), valueWidth, path.height));
    modifiedHeader_->setFrame(gfx::Rect(20, pathLabel_->frame().maxY(), 90, modifiedHeader_->frame().size.height));
    modifiedLabel_->setFrame(gfx::Rect(modifiedHeader_->frame().maxX(), modifiedHeader_->frame().minY(), valueWidth,
                                       modifiedLabel_->frame().size.height));
    const double height = modifiedLabel_->frame().maxY() + line;
    // Only resizes when the height changes. The origin is reset to 0,0 at the same time.
    if (frame().size.height != height) setFrame(gfx::Rect(0, 0, frame().size.width, height));
}

}  // namespace korvane
