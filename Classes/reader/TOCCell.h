#pragma once
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace ui {
class Label;
}

namespace korvane {

// One chapter row of the table of contents: the chapter's title in a two-line bold label that
// moves right with the chapter's depth, and its page number in the row's own value label at the
// right. Main thread only.
class TOCCell : public ui::TableViewCell {
public:
    static constexpr double kIndentationWidth = 16;
    static constexpr double kMargin = 10;
    // Below this, the page number's width counts as this much.
    static constexpr double kMinDetailWidth = 30;

    // Where the title goes in a content view of that width: x = 16 x indent + 10, keeping y and
    // height, as wide as what is left beside the page number and two margins.
    static gfx::Rect labelFrame(double contentWidth, int indent, double detailWidth, double y, double height);

    explicit TOCCell(const std::string& reuseIdentifier);
    ~TOCCell() override;

    // Empties the title and the page number.
    void clear();
    void layoutSubviews() override;

    const std::shared_ptr<ui::Label>& label() const { return label_; }

private:
    std::shared_ptr<ui::Label> label_;
};

}  // namespace korvane
