/*
 * A table cell for one folder row, with an expand/collapse button, a rounded cover icon and a bold
 * label laid out left to right and shifted by the cell's indentation level, plus an info button as
 * its accessory view. A tap on either button is turned into an index path through the table view
 * and passed to the delegate; the expand button flips its own open state and image before
 * reporting. Sync and lock badges are created only when first needed, as subviews of the icon. The
 * delegate and table view are held as raw pointers.
 */
#include "shelf/FolderSelectorCell.h"

#include "core/PathUtils.h"
#include "shelf/CoverImageView.h"
#include "shelf/FolderListCellDelegate.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace korvane {

namespace {

// Offsets from the top of the content view, and the info button's width.
constexpr double kIconTop = 12;
constexpr double kLabelTop = 21;
constexpr double kLabelHeight = 22;
constexpr double kInfoButtonWidth = 40;

// The same image for the normal and highlighted states, so the button looks unchanged while
// pressed.
std::shared_ptr<ui::Button> imageButton(const char* image, const gfx::Rect& frame) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setImage(loadImageNamed(image), ui::kControlStateNormal);
    button->setImage(loadImageNamed(image), ui::kControlStateHighlighted);
    button->setFrame(frame);
    return button;
}

}  // namespace

FolderSelectorCell::FolderSelectorCell(ui::TableViewCellStyle style, std::string reuseIdentifier,
                                       ui::TableView* tableView, FolderListCellDelegate* delegate)
    : SelectableTableViewCell(style, std::move(reuseIdentifier)), delegate_(delegate), tableView_(tableView) {
    // Placed at x 0 for now; layoutContentView moves it right by the indentation.
    expander_ = imageButton("btn_expand_tree.png", gfx::Rect(0, 0, kExpanderWidth, kButtonHeight));
    expander_->addTarget(this, ui::Control::Action([this](ui::Control&, ui::Event*) { didTouchUpInsideSubContentsButton(); }),
                         ui::kControlEventTouchUpInside);

    iconImage_ = std::make_shared<CoverImageView>();
    iconImage_->setFrameOfCover(gfx::Rect(kExpanderWidth, kIconTop, kIconWidth, kIconHeight));
    iconImage_->setCoverImageType(CoverImageView::kTypeRounded);

    // The label's first width is clamped, so a content view narrower than expander plus icon gives
    // 0 instead of a negative width.
    const double width = contentView().bounds().size.width;
    textLabel_ = std::make_shared<ui::Label>();
    textLabel_->setFrame(gfx::Rect(kExpanderWidth + kIconWidth, kLabelTop,
                                   std::max(0.0, width - kExpanderWidth - kIconWidth), kLabelHeight));
    textLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleRightMargin);
    textLabel_->setFont(gfx::Font::boldSystemFont(17));
    textLabel_->setBackgroundColor(gfx::Color::clear());

    contentView().addSubview(iconImage_);
    contentView().addSubview(textLabel_);
    // Added last, so the expander lies above the icon and the label.
    contentView().addSubview(expander_);

    infoButton_ = imageButton("btn_info.png", gfx::Rect(0, 0, kInfoButtonWidth, kButtonHeight));
    infoButton_->addTarget(this, ui::Control::Action([this](ui::Control&, ui::Event*) { didTouchUpInsideInfoButton(); }),
                           ui::kControlEventTouchUpInside);
    setAccessoryView(infoButton_);
}

FolderSelectorCell::~FolderSelectorCell() {
    delegate_ = nullptr;
    tableView_ = nullptr;
}

// Returns the flags and the expander's normal image to the collapsed state, so a reused cell does
// not keep the previous row's look.
void FolderSelectorCell::prepareForReuse() {
    SelectableTableViewCell::prepareForReuse();
    openedSubContents_ = false;
    showSubContentsButton_ = false;
    expander_->setImage(loadImageNamed("btn_expand_tree.png"), ui::kControlStateNormal);
}

void FolderSelectorCell::layoutContentView() {
    // For example, level 2 at width 10 puts the expander at x 20 and everything after it 20
    // further right.
    double x = indentationLevel() * indentationWidth();
    gfx::Rect frame = expander_->frame();
    frame.origin.x = x;
    expander_->setFrame(frame);
    x += frame.size.width;
    // The icon's view, with the shadow's margin around the picture, starts there; the label
    // follows the whole view, which leaves it clear of the picture.
    iconImage_->setFrameOfCover(
        gfx::Rect(x + CoverImageView::kShadowMargin, kIconTop, kIconWidth, kIconHeight));
    x += iconImage_->frame().size.width;
    frame = textLabel_->frame();
    frame.origin.x = x;
    // Clamped to 0 when the row is indented past the content view's width.
    frame.size.width = std::max(0.0, contentView().bounds().size.width - x);
    textLabel_->setFrame(frame);
}

void FolderSelectorCell::setShowSubContentsButton(bool show) {
    showSubContentsButton_ = show;
    expander_->setHidden(!show);
}

void FolderSelectorCell::setOpenedSubContents(bool opened) {
    openedSubContents_ = opened;
    const char* image = opened ? "btn_collapse_tree.png" : "btn_expand_tree.png";
    expander_->setImage(loadImageNamed(image), ui::kControlStateNormal);
    expander_->setImage(loadImageNamed(image), ui::kControlStateHighlighted);
}

void FolderSelectorCell::setSyncStat(int syncStat) {
    syncStat_ = syncStat;
    // Only state 1 shows the upload badge; any other value clears the image but keeps the view for
    // later use.
    if (syncStat != 1) {
        if (iconSyncStat_) iconSyncStat_->setImage(gfx::ImagePtr());
        return;
    }
    auto image = loadImageNamed("icon_sync_upload.png");
    if (!iconSyncStat_) {
        // With no image, no view is made; the next call with state 1 tries again.
        if (!image) return;
        // The badge sits in the bottom-right corner of the cover picture.
        const gfx::Rect cover = iconImage_->coverImageRect();
        const gfx::Size size = image->size();
        iconSyncStat_ = std::make_shared<ui::ImageView>(
            gfx::Rect(cover.maxX() - size.width, cover.maxY() - size.height, size.width, size.height));
        iconImage_->addSubview(iconSyncStat_);
    }
    iconSyncStat_->setImage(image);
}

void FolderSelectorCell::setLocked(bool locked) {
    locked_ = locked;
    if (locked && !iconLocked_) {
        // The lock view covers the cover picture, and bottom-left mode pins the lock image to that
        // corner.
        iconLocked_ = std::make_shared<ui::ImageView>(iconImage_->coverImageRect());
        iconLocked_->setImage(loadImageNamed("icon_lock.png"));
        iconLocked_->setContentMode(ui::ContentMode::BottomLeft);
        iconImage_->addSubview(iconLocked_);
    } else if (!locked && iconLocked_) {
        iconLocked_->removeFromSuperview();
        iconLocked_.reset();
    }
}

void FolderSelectorCell::didTouchUpInsideInfoButton() {
    if (!tableView_ || !delegate_) return;
    // A cell the table cannot place, such as one off screen, reports nothing.
    if (auto indexPath = tableView_->indexPathForCell(*this)) delegate_->folderListCellInfoButtonTapped(*this, *indexPath);
}

void FolderSelectorCell::didTouchUpInsideSubContentsButton() {
    if (!tableView_) return;
    auto indexPath = tableView_->indexPathForCell(*this);
    if (!indexPath) return;
    // The state and image change before the delegate hears of it, so the report matches what the
    // cell shows.
    if (openedSubContents_) {
        setOpenedSubContents(false);
        if (delegate_) delegate_->folderListCellCloseSubContents(*this, *indexPath);
    } else {
        setOpenedSubContents(true);
        if (delegate_) delegate_->folderListCellOpenSubContents(*this, *indexPath);
    }
}

}  // namespace korvane
