/*
 * Lists the choices of one multi-value specifier in a single grouped section, one row per "Values"
 * entry, each titled by the "Titles" entry at the same index. The row equal to the stored value
 * gets a checkmark and the value colour. willSelectRowAtIndexPath writes the picked value straight
 * to Preferences under the specifier's key and reloads the table so the checkmark moves;
 * didSelectRowAtIndexPath then clears the highlight. Without a specifier the table has no rows and
 * nothing is stored.
 */
#include "settings/PrefPanelPSMultiValueSpecifierTable.h"

#include "core/Preferences.h"
#include "settings/PrefPanel.h"
#include "settings/SettingsTexts.h"
#include "ui/Label.h"

namespace korvane {

namespace {
constexpr const char* kCellIdentifier = "PSMultiValueSpecifierTableCell";
}  // namespace

PrefPanelPSMultiValueSpecifierTable::PrefPanelPSMultiValueSpecifierTable(std::shared_ptr<PrefPanelSpecifier> setting)
    : ui::TableViewController(ui::TableViewStyle::Grouped), setting_(std::move(setting)) {
    // The size the table asks for when shown in a popover, 400 by 580.
    setContentSizeForViewInPopover(gfx::Size(400, 580));
}

void PrefPanelPSMultiValueSpecifierTable::viewDidLoad() {
    if (setting_) setTitle(setting_->localizedTitle());
}

const fnd::Array* PrefPanelPSMultiValueSpecifierTable::values() const {
    const fnd::Value* v = setting_ ? setting_->valueForKey("Values") : nullptr;
    return v ? v->array() : nullptr;
}

std::optional<fnd::Value> PrefPanelPSMultiValueSpecifierTable::getValue() const {
    return setting_ ? setting_->getValue() : std::nullopt;
}

void PrefPanelPSMultiValueSpecifierTable::setValue(const fnd::Value& value) {
    std::optional<std::string> key = setting_ ? setting_->getKey() : std::nullopt;
    // Without a key, or with an empty key, the pick is dropped; the value goes through
    // Preferences::get(), not through the specifier.
    if (!key || key->empty()) return;
    Preferences::get().setObject(*key, value);
}

int PrefPanelPSMultiValueSpecifierTable::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int PrefPanelPSMultiValueSpecifierTable::numberOfRowsInSection(ui::TableView&, int) {
    const fnd::Array* list = values();
    // The row count follows "Values", not "Titles"; a row without a matching title shows empty
    // text.
    return list ? int(list->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> PrefPanelPSMultiValueSpecifierTable::cellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    const fnd::Array* list = values();
    const fnd::Value* titles = setting_ ? setting_->valueForKey("Titles") : nullptr;
    std::string text;
    // The text is reset on every call, so a reused cell never keeps an earlier row's title.
    if (titles && titles->array() && indexPath.row < int(titles->array()->size()))
        if (auto t = titles->array()->at(size_t(indexPath.row)).toString())
            text = PrefPanel::localizedString(*t, setting_->stringsTable());
    cell->textLabel().setText(text);
    std::optional<fnd::Value> current = getValue();
    // The checkmark and the colour are both set on every call, so a reused cell cannot keep
    // another row's check.
    bool checked = list && current && indexPath.row < int(list->size()) && (*list)[size_t(indexPath.row)] == *current;
    cell->setAccessoryType(checked ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    cell->textLabel().setTextColor(checked ? kSettingsValueColor : gfx::Color::black());
    return cell;
}

std::optional<ui::IndexPath> PrefPanelPSMultiValueSpecifierTable::willSelectRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath) {
    const fnd::Array* list = values();
    // A row out of range stores nothing, but the table still reloads. Returning the index path
    // lets the selection go ahead, which leads to didSelectRowAtIndexPath.
    if (list && indexPath.row >= 0 && indexPath.row < int(list->size())) setValue((*list)[size_t(indexPath.row)]);
    tableView.reloadData();
    return indexPath;
}

void PrefPanelPSMultiValueSpecifierTable::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                                  const ui::IndexPath& indexPath) {
    // Deselects with animation, so only the checkmark marks the choice and no highlight is left.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace korvane
