/*
 * Builds and lays out the rows of a settings page. Free functions compute the frames of the title,
 * value and text field inside the cell's content view and turn a value into display text. The base
 * cell holds the specifier, two labels and an input control that it does not own. makeCell maps a
 * cell name to the subclass that constructs it, setupCell creates the labels once, and setTitle
 * and setDetail refill and reposition the labels from the specifier, using the content view's size
 * at the time of the call.
 */
#include "settings/PrefPanelTableCell.h"

#include <cmath>
#include <map>

#include "fnd/Log.h"
#include "gfx/Font.h"
#include "settings/PrefPanelKVButtonSpecifierCell.h"
#include "settings/PrefPanelKVSegmentSpecifierCell.h"
#include "settings/PrefPanelPSChildPaneSpecifierCell.h"
#include "settings/PrefPanelPSMultiValueSpecifierCell.h"
#include "settings/PrefPanelPSSliderSpecifierCell.h"
#include "settings/PrefPanelPSTextFieldSpecifierCell.h"
#include "settings/PrefPanelPSTitleValueSpecifierCell.h"
#include "settings/PrefPanelPSToggleSwitchSpecifierCell.h"
#include "settings/SettingsTexts.h"
#include "ui/Label.h"

namespace korvane {

namespace {
constexpr double kMargin = 9;
}  // namespace

// For example, with content 320×44 and text 250×21 beside a switch: maxWidth is 320−103 = 217, so
// the rect is (9, round(11.5) = 12, 217, 21). When both flags are set, the switch wins.
gfx::Rect prefPanelTitleFrame(gfx::Size content, gfx::Size text, bool besideSwitch, bool withDisclosure) {
    double maxWidth = content.width;
    if (besideSwitch)
        maxWidth -= 103;
    else if (withDisclosure)
        maxWidth -= 19;
    return gfx::Rect(kMargin, std::round(content.height / 2 - text.height / 2), std::min(text.width, maxWidth),
                     text.height);
}

gfx::Rect prefPanelValueFrame(gfx::Size content, gfx::Size text) {
    // Unlike the title, this frame is not rounded. For example, content 320×44 and text 60×21 give
    // (251, 11.5, 60, 21).
    return gfx::Rect(content.width - (text.width + kMargin), (content.height - text.height) / 2, text.width,
                     text.height);
}

gfx::Rect prefPanelTextFieldFrame(gfx::Size content, gfx::Size title, bool hasTitleText) {
    // A title 80 wide gives max(115, 100) = 115, and one 130 wide gives 150. The width runs to 9
    // from the right edge, so content 320 with x = 150 gives a width of 161.
    double x = hasTitleText ? std::max(115.0, std::round(title.width + 20)) : kMargin;
    double y = std::round((content.height - title.height) / 2);
    return gfx::Rect(x, y, std::round(content.width - kMargin - x), title.height);
}

std::string prefPanelValueText(const fnd::Value& value) {
    switch (value.type()) {
        case fnd::Value::Type::String: return *value.string();
        case fnd::Value::Type::Bool: return value.toBool() ? "1" : "0";
        // Integers are widened to long long so that the %lld format matches on every platform.
        case fnd::Value::Type::Integer: return fnd::format("%lld", static_cast<long long>(value.toInteger()));
        case fnd::Value::Type::Real: return fnd::format("%g", value.toReal());
        // Any other type, such as an array, a dictionary or null, shows as empty text.
        default: return std::string();
    }
}

std::shared_ptr<PrefPanelTableCell> PrefPanelTableCell::makeCell(const std::string& cellName) {
    using Maker = std::function<std::shared_ptr<PrefPanelTableCell>(const std::string&)>;
    // Built once, on the first call, as a function-local static. Each key must match cellName's
    // "PrefPanel" + type + "Cell" exactly.
    static const std::map<std::string, Maker, std::less<>> makers = {
        {"PrefPanelPSChildPaneSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelPSChildPaneSpecifierCell>(id); }},
        {"PrefPanelPSMultiValueSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelPSMultiValueSpecifierCell>(id); }},
        {"PrefPanelPSSliderSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelPSSliderSpecifierCell>(id); }},
        {"PrefPanelPSTextFieldSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelPSTextFieldSpecifierCell>(id); }},
        {"PrefPanelPSTitleValueSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelPSTitleValueSpecifierCell>(id); }},
        {"PrefPanelKVButtonSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelKVButtonSpecifierCell>(id); }},
        {"PrefPanelPSToggleSwitchSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelPSToggleSwitchSpecifierCell>(id); }},
        {"PrefPanelKVSegmentSpecifierCell",
         [](const std::string& id) { return std::make_shared<PrefPanelKVSegmentSpecifierCell>(id); }},
    };
    auto it = makers.find(cellName);
    // An unlisted name, such as a group specifier's or the "PrefPanelCell" of a typeless
    // specifier, gets the base cell, with that name as its reuse identifier.
    if (it == makers.end()) return std::make_shared<PrefPanelTableCell>(cellName);
    return it->second(cellName);
}

PrefPanelTableCell::PrefPanelTableCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    // Rows start out unselectable. A subclass whose row should respond to taps must enable
    // selection, because willSelectRowAtIndexPath refuses cells that are not selectable.
    setCanSelectCell(false);
}

PrefPanelTableCell::~PrefPanelTableCell() { valueInput_ = nullptr; }

const fnd::Value* PrefPanelTableCell::entry(const char* name) const {
    return setting_ ? setting_->valueForKey(name) : nullptr;
}

void PrefPanelTableCell::setupCell() {
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFont(gfx::Font::boldSystemFont(17));
    titleLabel_->setHighlightedTextColor(gfx::Color::whiteColor());
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    // The floor for shrinking the text is taken from the bold 17-point font at setup, scaled by
    // kMinimumFontScale.
    titleLabel_->setMinimumFontSize(titleLabel_->font().size * kMinimumFontScale);
    contentView().addSubview(titleLabel_);
    valueLabel_ = std::make_shared<ui::Label>();
    valueLabel_->setFont(gfx::Font::systemFont(17));
    valueLabel_->setTextColor(kSettingsValueColor);
    valueLabel_->setHighlightedTextColor(gfx::Color::whiteColor());
    valueLabel_->setBackgroundColor(gfx::Color::clear());
    // The flexible left margin keeps the value pinned to the right edge if the row's width changes
    // after layout.
    valueLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
    contentView().addSubview(valueLabel_);
}

void PrefPanelTableCell::setTitle() {
    // Before setupCell there are no labels, so setTitle and setDetail do nothing.
    if (!titleLabel_) return;
    // Without a specifier the label keeps the text its owner set, but it is still measured and
    // laid out again.
    if (setting_) titleLabel_->setText(setting_->localizedTitle());
    gfx::Size text = gfx::measureLine(titleLabel_->text(), titleLabel_->font());
    bool besideSwitch = setting_ && setting_->isType(kPSToggleSwitchSpecifier);
    // The accessory is read at call time, so setDisclosure must come before setTitle for the
    // 19-point limit to apply.
    bool disclosure = accessoryType() == ui::TableViewCellAccessoryType::DisclosureIndicator;
    titleLabel_->setFrame(prefPanelTitleFrame(contentView().bounds().size, text, besideSwitch, disclosure));
}

void PrefPanelTableCell::setDetail() {
    // With no specifier, or a value that is neither stored nor defaulted, the value label shows
    // empty text.
    std::optional<fnd::Value> value = setting_ ? setting_->getValue() : std::nullopt;
    setDetail(value ? prefPanelValueText(*value) : std::string());
}

void PrefPanelTableCell::setDetail(const std::string& text) {
    if (!valueLabel_) return;
    valueLabel_->setText(text);
    valueLabel_->setFrame(prefPanelValueFrame(contentView().bounds().size, gfx::measureLine(text, valueLabel_->font())));
}

void PrefPanelTableCell::setDisclosure(bool flag) {
    setAccessoryType(flag ? ui::TableViewCellAccessoryType::DisclosureIndicator : ui::TableViewCellAccessoryType::None);
}

void PrefPanelTableCell::setCanSelectCell(bool flag) {
    canSelectCell_ = flag;
    setSelectionStyle(flag ? ui::TableViewCellSelectionStyle::Blue : ui::TableViewCellSelectionStyle::None);
}

}  // namespace korvane
