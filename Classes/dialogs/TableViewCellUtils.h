#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gfx/Geometry.h"

namespace ui {
class Button;
class Label;
class SegmentedControl;
class Slider;
class Switch;
class TableViewCell;
class TextField;
class View;
}  // namespace ui

namespace korvane {

// Ready-made one-control rows for the settings and information tables, and the grey footer
// that explains a settings section. W and H are the size of the new cell's content view.
// Each cell is new, without a reuse identifier. Main thread only.

// ---- where the controls go ----
// A text field: right of a title at (100, 11, 190, 24), or without a title over the whole width
// less 9 points.
gfx::Rect cellTextFieldFrame(gfx::Size content, bool hasTitle);
// A switch keeps its size, 9 points from the right edge and the top.
gfx::Rect cellSwitchFrame(gfx::Size content, gfx::Size switchSize);
// A segmented control: 44 points per segment, 32 high, 9 points from the right edge, centred
// vertically, in whole points (rounded).
gfx::Rect cellSegmentedControlFrame(gfx::Size content, int numberOfSegments);
// The title beside a segmented control of that width: from x = 9, as high as the content view.
gfx::Rect cellSegmentedTitleFrame(gfx::Size content, double controlWidth);
// A slider across the row, 9 points in from each side, centred vertically (truncated).
gfx::Rect cellSliderFrame(gfx::Size content, double sliderHeight);

// A row's title that would reach under the control at the row's right ends 9 points before it,
// cut short with an ellipsis. The rows below with a title and a switch or text field keep to it
// at every layout.
void keepTitleClearOfControl(ui::Label& title, const ui::View& control);

// ---- the cells ----
// An optional title and a borderless text field that resizes with the row; not selectable.
std::shared_ptr<ui::TableViewCell> cell(const std::optional<std::string>& title,
                                        const std::shared_ptr<ui::TextField>& textField);
// Title and value (value-1 style), not selectable.
std::shared_ptr<ui::TableViewCell> cell(const std::string& title, const std::string& detailedText);
// Title and value with a disclosure indicator, selectable.
std::shared_ptr<ui::TableViewCell> cellWithDisclosure(const std::string& title, const std::string& detailedText);
// Title with a disclosure indicator, selectable.
std::shared_ptr<ui::TableViewCell> cellWithTextAndDisclosure(const std::string& title);
// Title and a switch at the right edge, not selectable.
std::shared_ptr<ui::TableViewCell> cell(const std::string& title, const std::shared_ptr<ui::Switch>& control);
// A title (bold, shrinking to fit) and a segmented control at the right edge, not selectable.
std::shared_ptr<ui::TableViewCell> cell(const std::string& title, const std::shared_ptr<ui::SegmentedControl>& control);
// A slider across the row, not selectable.
std::shared_ptr<ui::TableViewCell> cellWithSlider(const std::shared_ptr<ui::Slider>& slider);
// A button filling the row, one point low; not selectable.
std::shared_ptr<ui::TableViewCell> cellWithButton(const std::shared_ptr<ui::Button>& button);
// A row that acts as a button: its title centred in bold blue-grey, selectable.
std::shared_ptr<ui::TableViewCell> cellWithTextButton(const std::string& title);
// Answers no cell.
std::shared_ptr<ui::TableViewCell> createCellWithSelector(const std::function<void()>& selector1,
                                                          const std::function<void()>& selector2);

// The footer text's size: the system font of 14 wrapped by words to width - 40, at most the
// given number of lines (each as high as " "); zero for no text.
gfx::Size calcDescriptionFooterSize(const std::optional<std::string>& text, double width, int numberOfLines);
// A plain view holding the centred footer text at (20, 4); null for no text or an empty one.
std::shared_ptr<ui::View> descriptionFooterView(const std::optional<std::string>& text, double width,
                                                int numberOfLines);

}  // namespace korvane
