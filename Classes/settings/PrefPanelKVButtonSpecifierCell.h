#pragma once
#include <memory>

#include "settings/PrefPanelTableCell.h"

namespace korvane {

// A row that acts as a button: its title centred in bold; the page tells its owner of a tap.
class PrefPanelKVButtonSpecifierCell : public PrefPanelTableCell {
public:
    using PrefPanelTableCell::PrefPanelTableCell;
    ~PrefPanelKVButtonSpecifierCell() override;
    void setupCell() override;
    void setUIValues() override;

    const std::shared_ptr<ui::Label>& labelButtonTitle() const { return labelButtonTitle_; }
    void setLabelButtonTitle(std::shared_ptr<ui::Label> label) { labelButtonTitle_ = std::move(label); }

private:
    std::shared_ptr<ui::Label> labelButtonTitle_;
};

}  // namespace korvane
