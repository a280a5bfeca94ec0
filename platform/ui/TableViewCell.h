#pragma once
#include <memory>
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace ui {

class Button;
class Control;
class TableView;

// The platform's numbering.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

// One row of a table. Content goes into the content view (or the labels and image view the
// style provides, which live there): the cell moves and narrows it for the editing control on
// the left and the accessory on the right. Styles: default (one bold label), value-1 (a label
// on the left and a detail label on the right), subtitle (a label over a smaller detail label).
// The cell draws its background, its selection and its separator; in a grouped table its
// section's rounded outline. A table gives each cell it shows its state (editing, selection,
// place in its group) and takes it back into its reuse queue when it scrolls out of view.
class TableViewCell : public View {
public:
    // Where a cell of a grouped table stands in its section (None: a plain table's cell).
    enum class GroupPosition { None, Single, Top, Middle, Bottom };

    static constexpr double kDefaultIndentationWidth = 10;
    // How far the content moves right while editing (the editing control's width).
    static constexpr double kEditingIndent = 32;
    // A label of a cell that does not fit shrinks its font down to this part of its size before
    // its text is cut.
    static constexpr double kMinimumFontScale = 0.6;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // ---- content ----
    View& contentView() const { return *contentView_; }
    const std::shared_ptr<View>& contentViewPtr() const { return contentView_; }
    Label& textLabel() const { return *textLabel_; }
    // None in the default style.
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    // Made on first use; left of the labels while it has an image.
    ImageView& imageView();

    // ---- accessory ----
    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Shown instead of the accessory type's mark when set.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);

    // ---- selection ----
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // ---- indentation: the labels and image move right by level times width ----
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int level);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double width);

    // ---- editing ----
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    bool shouldIndentWhileEditing() const { return shouldIndentWhileEditing_; }
    void setShouldIndentWhileEditing(bool s);
    bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }

    // Called before a table hands out the cell again from its reuse queue: the base clears
    // selection, highlight, editing and the delete confirmation and makes the cell opaque and
    // shown again. Content is the data source's to set.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    // ---- set by the table that shows the cell ----
    TableView* tableView() const { return tableView_; }
    void setTableView(TableView* table) { tableView_ = table; }
    void setEditingStyle(TableViewCellEditingStyle style);
    void setGroupPosition(GroupPosition position);
    GroupPosition groupPosition() const { return groupPosition_; }
    void setSeparator(TableViewCellSeparatorStyle style, const gfx::Color& colour);
    void setDeleteConfirmationTitle(std::string title) { deleteTitle_ = std::move(title); }
    // Shows or hides the button that confirms a delete.
    void setShowingDeleteConfirmation(bool show, bool animated = false);
    // The accessory's view as laid out (the custom view, the mark or the detail button).
    View* accessoryDisplayView() const;
    // The control that starts a delete or an insert while editing (null when not editing).
    Control* editingControl() const;
    Button* deleteConfirmationButton() const { return deleteButton_.get(); }

private:
    void labelsHighlighted();
    void updateAccessory();
    void updateEditingControl();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> accessoryMark_;  // the type's mark or detail button
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false;
    bool highlighted_ = false;
    int indentationLevel_ = 0;
    double indentationWidth_ = kDefaultIndentationWidth;
    bool editing_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    bool shouldIndentWhileEditing_ = true;
    bool showingDeleteConfirmation_ = false;
    std::shared_ptr<Control> editingControl_;
    std::shared_ptr<Button> deleteButton_;
    std::string deleteTitle_;
    GroupPosition groupPosition_ = GroupPosition::None;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    gfx::Color separatorColour_;
    TableView* tableView_ = nullptr;
};

}  // namespace ui
