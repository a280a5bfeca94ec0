/*
 * Builds one row cell of a table: a content view holding one or two labels chosen by the cell
 * style, an optional image, and an accessory at the right that is either a custom view or a mark
 * or detail button drawn from the accessory type. In edit mode the cell also shows an editing
 * control in a strip at its left, and while a delete is being confirmed a delete button at its
 * right. Setters record state and only mark layout or display as due; layoutSubviews then places
 * the delete button, the accessory and the content view from the right edge inward, and drawRect
 * paints a plain or grouped background with its separator. The table gives the cell its group
 * position and separator, and the cell reports taps on its editing control, delete button and
 * detail button back through tableView_ when it is set. prepareForReuse clears selection,
 * highlight, delete confirmation, editing, alpha and hidden state before the cell serves another
 * row.
 */
#include "ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "fnd/Localization.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/TableView.h"

namespace ui {

using gfx::Color;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

// kMargin is the gap at the content's sides, between an image and the text, and between parts laid
// out at the right edge; half of it separates the delete button from what lies to its left.
constexpr double kMargin = 10;
constexpr double kCornerRadius = 8;
constexpr double kMarkWidth = 20;
constexpr double kDetailButtonSize = 29;
constexpr double kDeleteButtonWidth = 64;
constexpr double kDeleteButtonHeight = 30;

// The fill of a selected or highlighted cell: gray for the Gray selection style, blue for any
// other style that is not None.
constexpr Color kSelectedBlue = Color::rgba(0.02, 0.46, 0.91);
constexpr Color kSelectedGray = Color::rgba(0.6, 0.6, 0.6);
constexpr Color kValueBlue = Color::rgba(0.22, 0.33, 0.53);
constexpr Color kCheckBlue = Color::rgba(0.2, 0.31, 0.52);
constexpr Color kDeleteRed = Color::rgba(0.82, 0.12, 0.1);
constexpr Color kInsertGreen = Color::rgba(0.2, 0.65, 0.2);

// The drawn marks of the accessory types.
class AccessoryMark : public View {
public:
    // A 20 by 20 view that takes no touches of its own and redraws, rather than stretches, when
    // its bounds change.
    explicit AccessoryMark(TableViewCellAccessoryType type) : View(Rect(0, 0, kMarkWidth, 20)), type_(type) {
        setOpaque(false);
        setUserInteractionEnabled(false);
        setContentMode(ContentMode::Redraw);
    }
    // Only a real change repaints, so labelsHighlighted can call this on every state change at no
    // cost.
    void setHighlighted(bool h) {
        if (h == highlighted_) return;
        highlighted_ = h;
        setNeedsDisplay();
    }
    void drawRect(gfx::Context& c, const Rect&) override {
        Rect b = bounds();
        double cx = b.midX(), cy = b.midY();
        c.save();
        c.setLineWidth(3);
        c.setLineCap(gfx::LineCap::Square);
        c.beginPath();
        // Checkmark gets a blue tick; every other type given to this view gets a gray chevron.
        // Both turn white while the cell looks highlighted.
        if (type_ == TableViewCellAccessoryType::Checkmark) {
            c.setStrokeColor(highlighted_ ? Color::white(1) : kCheckBlue);
            c.moveTo(cx - 6, cy);
            c.lineTo(cx - 2, cy + 5);
            c.lineTo(cx + 6, cy - 6);
        } else {
            c.setStrokeColor(highlighted_ ? Color::white(1) : Color::white(0.5));
            c.moveTo(cx - 2, cy - 5);
            c.lineTo(cx + 3, cy);
            c.lineTo(cx - 2, cy + 5);
        }
        c.strokePath();
        c.restore();
    }

private:
    TableViewCellAccessoryType type_;
    bool highlighted_ = false;
};

// The round blue button that shows a row's details.
class DetailButton : public Control {
public:
    // 29 points square; the circle is inset 3 on each side and drawn darker while the button is
    // pressed.
    DetailButton() : Control(Rect(0, 0, kDetailButtonSize, kDetailButtonSize)) { setContentMode(ContentMode::Redraw); }
    void drawRect(gfx::Context& c, const Rect&) override {
        Rect b = bounds().insetBy(3, 3);
        c.save();
        c.setFillColor(isHighlighted() ? Color::rgba(0.1, 0.3, 0.7) : Color::rgba(0.18, 0.45, 0.9));
        c.fillEllipseInRect(b);
        c.setStrokeColor(Color::white(1));
        c.setLineWidth(2.5);
        c.strokeEllipseInRect(b.insetBy(1.25, 1.25));
        c.setLineWidth(3);
        c.beginPath();
        c.moveTo(b.midX() - 2, b.midY() - 5);
        c.lineTo(b.midX() + 3, b.midY());
        c.lineTo(b.midX() - 2, b.midY() + 5);
        c.strokePath();
        c.restore();
    }
};

// The round control left of an editing row: a minus to delete, a plus to insert.
class EditingControl : public Control {
public:
    // The circle is a fixed 22 points centred in whatever frame the cell gives it; the style is
    // fixed at construction.
    explicit EditingControl(TableViewCellEditingStyle style) : style_(style) { setContentMode(ContentMode::Redraw); }
    TableViewCellEditingStyle editingStyle() const { return style_; }
    void drawRect(gfx::Context& c, const Rect&) override {
        Rect b = bounds();
        Rect circle(b.midX() - 11, b.midY() - 11, 22, 22);
        c.save();
        c.setFillColor(style_ == TableViewCellEditingStyle::Insert ? kInsertGreen : kDeleteRed);
        c.fillEllipseInRect(circle);
        c.setStrokeColor(Color::white(1));
        c.setLineWidth(2);
        c.strokeEllipseInRect(circle.insetBy(1, 1));
        c.setFillColor(Color::white(1));
        // The horizontal bar is always drawn, making a minus; Insert adds the vertical bar to make
        // a plus.
        c.fillRect(Rect(circle.midX() - 6, circle.midY() - 1.5, 12, 3));
        if (style_ == TableViewCellEditingStyle::Insert) c.fillRect(Rect(circle.midX() - 1.5, circle.midY() - 6, 3, 12));
        c.restore();
    }

private:
    TableViewCellEditingStyle style_;
};

// A path around the rectangle with rounded corners where the flags say.
void roundedPath(gfx::Context& c, const Rect& r, double radius, bool top, bool bottom) {
    // Each flag rounds both corners of its edge; with a flag off the radius is 0 and the arcs are
    // skipped, leaving square corners. Example: top only rounds the top-left and top-right
    // corners.
    double tr = top ? radius : 0, br = bottom ? radius : 0;
    c.beginPath();
    c.moveTo(r.minX(), r.minY() + tr);
    if (tr > 0) c.addArcToPoint(r.minX(), r.minY(), r.minX() + tr, r.minY(), tr);
    c.lineTo(r.maxX() - tr, r.minY());
    if (tr > 0) c.addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.minY() + tr, tr);
    c.lineTo(r.maxX(), r.maxY() - br);
    if (br > 0) c.addArcToPoint(r.maxX(), r.maxY(), r.maxX() - br, r.maxY(), br);
    c.lineTo(r.minX() + br, r.maxY());
    if (br > 0) c.addArcToPoint(r.minX(), r.maxY(), r.minX(), r.maxY() - br, br);
    c.closePath();
}

// Labels shrink their font to fit their width, down to kMinimumFontScale of the font's size, turn
// white when highlighted, and have no background so the cell's drawn fill shows through.
std::shared_ptr<Label> makeLabel(const gfx::Font& font, const Color& colour) {
    auto l = std::make_shared<Label>();
    l->setFont(font);
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumFontSize(font.size * TableViewCell::kMinimumFontScale);
    l->setTextColor(colour);
    l->setHighlightedTextColor(Color::white(1));
    l->setBackgroundColor(std::nullopt);
    return l;
}

}  // namespace

// The cell starts 320 by 44 and widens with its superview. The content view covers the initial
// bounds and is placed again on every layout. Default has only the title label; Value1 and
// Subtitle add a detail label.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      deleteTitle_(fnd::L("Delete")),
      separatorColour_(Color::white(0.88)) {
    // Not opaque because a grouped cell paints only inside its rounded path and leaves the corners
    // outside it bare.
    setOpaque(false);
    setContentMode(ContentMode::Redraw);
    setAutoresizingMask(kAutoresizingFlexibleWidth);
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setOpaque(false);
    contentView_->setBackgroundColor(std::nullopt);
    addSubview(contentView_);
    switch (style_) {
        case TableViewCellStyle::Default: textLabel_ = makeLabel(gfx::Font::boldSystemFont(20), Color::black()); break;
        case TableViewCellStyle::Value1:
            textLabel_ = makeLabel(gfx::Font::boldSystemFont(17), Color::black());
            detailTextLabel_ = makeLabel(gfx::Font::systemFont(17), kValueBlue);
            detailTextLabel_->setTextAlignment(gfx::TextAlignment::Right);
            break;
        case TableViewCellStyle::Subtitle:
            textLabel_ = makeLabel(gfx::Font::boldSystemFont(18), Color::black());
            detailTextLabel_ = makeLabel(gfx::Font::systemFont(14), Color::white(0.5));
            break;
    }
    contentView_->addSubview(textLabel_);
    if (detailTextLabel_) contentView_->addSubview(detailTextLabel_);
}

TableViewCell::~TableViewCell() = default;

// Made on first access, so a cell whose image view is never asked for has none and its text starts
// at the margin.
ImageView& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::Center);
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return *imageView_;
}

// ---- accessory ----

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (type == accessoryType_) return;
    accessoryType_ = type;
    updateAccessory();
}

// The old view is detached only when it still hangs from this cell.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (view == accessoryView_) return;
    if (accessoryView_ && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    updateAccessory();
}

// Rebuilds the accessory from scratch: any drawn mark is discarded, a custom accessory view takes
// precedence over the type, DetailDisclosureButton gets a tappable button and other types except
// None a mark. The highlight is then applied again so a new mark matches the cell's current state.
void TableViewCell::updateAccessory() {
    if (accessoryMark_) accessoryMark_->removeFromSuperview();
    accessoryMark_.reset();
    if (!accessoryView_) {
        if (accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton) {
            auto button = std::make_shared<DetailButton>();
            // Reports to the table only while the cell has one.
            button->addTarget(this, [this](Control&, Event*) {
                if (tableView_) tableView_->cellAccessoryButtonTapped(*this);
            }, kControlEventTouchUpInside);
            accessoryMark_ = button;
        } else if (accessoryType_ != TableViewCellAccessoryType::None) {
            accessoryMark_ = std::make_shared<AccessoryMark>(accessoryType_);
        }
    }
    if (View* v = accessoryDisplayView()) addSubview(v->sharedFromThis());
    labelsHighlighted();
    setNeedsLayout();
}

View* TableViewCell::accessoryDisplayView() const {
    return accessoryView_ ? accessoryView_.get() : accessoryMark_.get();
}

// ---- selection ----

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
    selectionStyle_ = s;
    labelsHighlighted();
    setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected == selected_) return;
    selected_ = selected;
    labelsHighlighted();
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    labelsHighlighted();
    setNeedsDisplay();
}

// Same rule as drawRect: the highlighted look applies when selected or highlighted, unless the
// selection style is None. Example: a selected cell with style None keeps normal label colours and
// a white fill.
void TableViewCell::labelsHighlighted() {
    bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    textLabel_->setHighlighted(on);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(on);
    if (imageView_) imageView_->setHighlighted(on);
    if (auto* mark = dynamic_cast<AccessoryMark*>(accessoryMark_.get())) mark->setHighlighted(on);
}

// ---- indentation ----

void TableViewCell::setIndentationLevel(int level) {
    // Negative levels clamp to 0.
    indentationLevel_ = std::max(0, level);
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double width) {
    // A non-finite width falls back to the default, so layout never multiplies by an infinite or
    // NaN value.
    indentationWidth_ = std::isfinite(width) ? width : kDefaultIndentationWidth;
    setNeedsLayout();
}

// ---- editing ----

void TableViewCell::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    // Leaving edit mode drops any delete confirmation, so no delete button outlives editing.
    if (!editing) setShowingDeleteConfirmation(false, animated);
    updateEditingControl();
    if (animated) {
        // Animated changes lay out at once inside a 0.3 second animation so the content slides;
        // others wait for the next layout pass.
        View::animate(0.3, [this] { layoutSubviews(); });
    } else {
        setNeedsLayout();
    }
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
    if (style == editingStyle_) return;
    editingStyle_ = style;
    updateEditingControl();
    setNeedsLayout();
}

void TableViewCell::setShouldIndentWhileEditing(bool s) {
    shouldIndentWhileEditing_ = s;
    setNeedsLayout();
}

Control* TableViewCell::editingControl() const { return editingControl_.get(); }

// A control keeps the style it was made with, so one whose style differs or that is no longer
// wanted is removed, and a new one is made when editing with a style other than None.
void TableViewCell::updateEditingControl() {
    bool wanted = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
    auto* current = dynamic_cast<EditingControl*>(editingControl_.get());
    if (current && (!wanted || current->editingStyle() != editingStyle_)) {
        editingControl_->removeFromSuperview();
        editingControl_.reset();
    }
    if (wanted && !editingControl_) {
        editingControl_ = std::make_shared<EditingControl>(editingStyle_);
        editingControl_->addTarget(this, [this](Control&, Event*) {
            if (tableView_) tableView_->cellEditingControlTapped(*this);
        }, kControlEventTouchUpInside);
        // The control fills the left strip kEditingIndent wide at full height; layoutSubviews
        // keeps that frame as the height changes.
        editingControl_->setFrame(Rect(0, 0, kEditingIndent, bounds().size.height));
        addSubview(editingControl_);
    }
}

// The button is made afresh on each show, reading deleteTitle_ at that moment; on hide it is
// removed and released.
void TableViewCell::setShowingDeleteConfirmation(bool show, bool) {
    if (show == showingDeleteConfirmation_) return;
    showingDeleteConfirmation_ = show;
    if (show) {
        deleteButton_ = std::make_shared<Button>();
        deleteButton_->setTitle(deleteTitle_);
        deleteButton_->setTitleColor(Color::white(1));
        deleteButton_->titleLabel().setFont(gfx::Font::boldSystemFont(13));
        deleteButton_->setBackgroundColor(kDeleteRed);
        deleteButton_->layer().setCornerRadius(5);
        deleteButton_->addTarget(this, [this](Control&, Event*) {
            if (tableView_) tableView_->cellDeleteConfirmed(*this);
        }, kControlEventTouchUpInside);
        addSubview(deleteButton_);
    } else if (deleteButton_) {
        deleteButton_->removeFromSuperview();
        deleteButton_.reset();
    }
    setNeedsLayout();
}

// Resets only state the table drives; text, image and accessory stay as they were for the data
// source to set.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setShowingDeleteConfirmation(false);
    setEditing(false);
    setAlpha(1);
    setHidden(false);
}

// ---- table state ----

void TableViewCell::setGroupPosition(GroupPosition position) {
    // Changing the group position repaints, since it decides which corners are rounded.
    if (position == groupPosition_) return;
    groupPosition_ = position;
    setNeedsDisplay();
}

void TableViewCell::setSeparator(TableViewCellSeparatorStyle style, const Color& colour) {
    // Repaints only when the style or the colour changed.
    if (style == separatorStyle_ && colour == separatorColour_) return;
    separatorStyle_ = style;
    separatorColour_ = colour;
    setNeedsDisplay();
}

// ---- layout and drawing ----

void TableViewCell::layoutSubviews() {
    // Works from the right edge inward. Example: width 320, a 20 point accessory, not editing: the
    // accessory sits at x 290 and the content view spans 0 to 290. With a delete button it sits at
    // 246, the hidden accessory takes no room, and the content ends at 241.
    Rect b = bounds();
    double h = b.size.height;
    // The content shifts right by kEditingIndent only when editing and shouldIndentWhileEditing_
    // is set.
    double left = editing_ && shouldIndentWhileEditing_ ? kEditingIndent : 0;
    if (editingControl_) editingControl_->setFrame(Rect(0, 0, kEditingIndent, h));

    double right = b.size.width;
    View* accessory = accessoryDisplayView();
    if (deleteButton_) {
        Size s(kDeleteButtonWidth, kDeleteButtonHeight);
        deleteButton_->setFrame(Rect(right - kMargin - s.width, std::round((h - s.height) / 2), s.width, s.height));
        right = deleteButton_->frame().minX() - kMargin / 2;
    }
    if (accessory) {
        // While editing (or confirming a delete) the accessory steps aside.
        bool shown = !editing_ && !deleteButton_;
        accessory->setHidden(!shown);
        if (shown) {
            Size s = accessory->frame().size;
            accessory->setFrame(Rect(right - kMargin - s.width, std::round((h - s.height) / 2), s.width, s.height));
            right = accessory->frame().minX();
        }
    }
    contentView_->setFrame(Rect(left, 0, std::max(0.0, right - left), h));

    // The labels and image within the content view.
    Rect cb = contentView_->bounds();
    // Text starts at the margin plus the indentation; example: level 2 at width 10 gives x 30. An
    // image keeps its own size, is centred vertically with its left edge one point past x minus
    // the margin, and the text moves to the image's right plus the margin.
    double x = kMargin + indentationLevel_ * indentationWidth_;
    if (imageView_ && imageView_->image()) {
        Size is = imageView_->stretchableImage().image->size();
        imageView_->setFrame(Rect(x - kMargin + 1, std::round((cb.size.height - is.height) / 2), is.width, is.height));
        x = imageView_->frame().maxX() + kMargin;
    } else if (imageView_) {
        // An image view with no image is collapsed to an empty frame so it takes no room.
        imageView_->setFrame(Rect());
    }
    // The text width between x and the right margin, never negative.
    double avail = std::max(0.0, cb.size.width - x - kMargin);
    switch (style_) {
        case TableViewCellStyle::Default: textLabel_->setFrame(Rect(x, 0, avail, cb.size.height)); break;
        case TableViewCellStyle::Value1: {
            // Each takes what it needs; when the two do not fit side by side both shrink alike,
            // and past the smallest size the value keeps it and the title is cut.
            double tw = gfx::measureLine(textLabel_->text(), textLabel_->font()).width;
            double dw = gfx::measureLine(detailTextLabel_->text(), detailTextLabel_->font()).width;
            // The margin between title and value is kept only when the value has width. Example:
            // room 190, title 150, value 100 and a scale of 0.76 (when kMinimumFontScale is no
            // larger) give a value of 76 and a title of 114.
            const double room = std::max(0.0, avail - (dw > 0 ? kMargin : 0));
            if (tw + dw > room) {
                const double scale = std::max(kMinimumFontScale, room / (tw + dw));
                dw = std::floor(std::min(dw * scale, room));
                tw = std::floor(std::max(0.0, room - dw));
            }
            textLabel_->setFrame(Rect(x, 0, tw, cb.size.height));
            // The value is flush with the content's right margin, whatever width it got.
            detailTextLabel_->setFrame(Rect(cb.size.width - kMargin - dw, 0, dw, cb.size.height));
            break;
        }
        case TableViewCellStyle::Subtitle: {
            double th = textLabel_->font().lineHeight(), dh = detailTextLabel_->font().lineHeight();
            // With no detail text the title is centred alone.
            if (detailTextLabel_->text().empty()) dh = 0;
            double top = std::round((cb.size.height - th - dh) / 2);
            textLabel_->setFrame(Rect(x, top, avail, th));
            detailTextLabel_->setFrame(Rect(x, top + th, avail, dh));
            break;
        }
    }
}

void TableViewCell::drawRect(gfx::Context& c, const Rect&) {
    Rect b = bounds();
    // Same condition as labelsHighlighted, so the labels and the background switch together.
    bool selectedLook = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    Color fill = !selectedLook ? Color::white(1)
                 : selectionStyle_ == TableViewCellSelectionStyle::Gray ? kSelectedGray
                                                                        : kSelectedBlue;
    bool separator = separatorStyle_ != TableViewCellSeparatorStyle::None;
    c.save();
    // Plain: the whole bounds are filled, with a one point separator along the bottom edge.
    if (groupPosition_ == GroupPosition::None) {
        c.setFillColor(fill);
        c.fillRect(b);
        if (separator) {
            c.setFillColor(separatorColour_);
            c.fillRect(Rect(0, b.size.height - 1, b.size.width, 1));
        }
        c.restore();
        return;
    }
    // Single is both top and bottom, so it rounds all four corners; any other position rounds
    // none.
    bool top = groupPosition_ == GroupPosition::Top || groupPosition_ == GroupPosition::Single;
    bool bottom = groupPosition_ == GroupPosition::Bottom || groupPosition_ == GroupPosition::Single;
    // Inset half a point so a one point outline falls on whole pixels inside the bounds.
    Rect r = b.insetBy(0.5, 0.5);
    if (!bottom) r.size.height += 0.5;  // the next cell's outline closes this one
    roundedPath(c, r, kCornerRadius, top, bottom);
    c.setFillColor(fill);
    c.fillPath();
    // The same outline is stroked in the separator colour, so in a grouped table the separator is
    // the group's border.
    if (separator) {
        roundedPath(c, r, kCornerRadius, top, bottom);
        c.setStrokeColor(separatorColour_);
        c.setLineWidth(1);
        c.strokePath();
    }
    c.restore();
}

}  // namespace ui
