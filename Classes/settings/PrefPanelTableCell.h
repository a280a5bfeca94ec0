#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Value.h"
#include "gfx/Geometry.h"
#include "settings/PrefPanelSpecifier.h"
#include "ui/TableViewCell.h"

namespace ui {
class Control;
class Label;
class TextFieldDelegate;
}  // namespace ui

namespace korvane {

// ---- where the parts of a settings-bundle row go (content-view coordinates) ----
// The title: 9 from the left, centred vertically (whole points), as wide as its text but at
// most the row less 103 beside a switch, or less 19 beside a disclosure arrow.
gfx::Rect prefPanelTitleFrame(gfx::Size content, gfx::Size text, bool besideSwitch, bool withDisclosure);
// The value at the right, 9 from the edge, centred vertically.
gfx::Rect prefPanelValueFrame(gfx::Size content, gfx::Size text);
// A text field right of its title: from the title's width + 20 (at least 115; 9 without a title
// text), as high as the title's text, to 9 from the right edge, in whole points.
gfx::Rect prefPanelTextFieldFrame(gfx::Size content, gfx::Size title, bool hasTitleText);
// A value as a row shows it: a string as it is, a number in decimal, true/false as 1/0.
std::string prefPanelValueText(const fnd::Value& value);

// One row of a settings-bundle page: a title at the left, a value at the right, and in the
// subclasses one control that writes the user's changes back through the row's specifier.
// Every cell is set up once (setupCell), then for each use given its specifier (setSetting),
// the screen (setValueDelegate) and its values (setUIValues). A cell without a specifier keeps
// the texts its owner put in. Main thread only.
class PrefPanelTableCell : public ui::TableViewCell {
public:
    // The cell of a specifier type: "PrefPanel" + type + "Cell" names the class; an unknown
    // name gives the plain base cell. The reuse identifier is the name given.
    static std::shared_ptr<PrefPanelTableCell> makeCell(const std::string& cellName);

    explicit PrefPanelTableCell(const std::string& reuseIdentifier = {});
    ~PrefPanelTableCell() override;

    // The title's text from the specifier (the owner's text without one); then laid out.
    void setTitle();
    // The specifier's value as the value text.
    void setDetail();
    void setDetail(const std::string& text);
    void setDisclosure(bool flag);
    // Selectable with the blue selection, or not at all.
    void setCanSelectCell(bool flag);
    bool canSelectCell() const { return canSelectCell_; }

    // The steps of a cell's life; overrides run the base's first.
    virtual void setupCell();
    virtual void setUIValues() {}
    virtual void setValueDelegate(ui::TextFieldDelegate* delegate) { (void)delegate; }

    const std::shared_ptr<PrefPanelSpecifier>& setting() const { return setting_; }
    void setSetting(std::shared_ptr<PrefPanelSpecifier> setting) { setting_ = std::move(setting); }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<ui::Label> label) { titleLabel_ = std::move(label); }
    const std::shared_ptr<ui::Label>& valueLabel() const { return valueLabel_; }
    void setValueLabel(std::shared_ptr<ui::Label> label) { valueLabel_ = std::move(label); }
    // The control that takes the keyboard (a text field's); not owned.
    ui::Control* valueInput() const { return valueInput_; }
    void setValueInput(ui::Control* input) { valueInput_ = input; }

protected:
    // The specifier's entry, or null.
    const fnd::Value* entry(const char* name) const;

private:
    std::shared_ptr<PrefPanelSpecifier> setting_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> valueLabel_;
    ui::Control* valueInput_ = nullptr;
    bool canSelectCell_ = false;
};

}  // namespace korvane
