/*
 * Shows one settings page as a grouped table. viewDidLoad reads the page named by file_ (default
 * "Root") through PrefPanelReader, whose headers, settings and footers supply the sections, rows
 * and footer texts. Each row's specifier gets this controller as its delegate when its cell is
 * built, so stored changes come back through settingsSpecifierUpdated and go on to this
 * controller's own delegate as a key and a value. Selecting a row pushes a multi-value list or a
 * child page, opens a URL, or reports a button press. Text-field rows instead move focus to their
 * field, which firstResponder_ tracks so editing can be ended.
 */
#include "settings/PrefPanelViewController.h"

#include <cmath>

#include "core/DeviceUtils.h"
#include "fnd/Localization.h"
#include "gfx/Font.h"
#include "settings/PrefPanelPSMultiValueSpecifierTable.h"
#include "settings/PrefPanelTableCell.h"
#include "settings/SettingsTexts.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {

const gfx::Color kFooterColor = gfx::Color::rgba(0.36, 0.39, 0.45);
constexpr double kFooterFontSize = 14;

std::shared_ptr<ui::Label> footerLabel(const std::string& text, int lines) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(gfx::Font::systemFont(kFooterFontSize));
    label->setTextColor(kFooterColor);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    label->setNumberOfLines(lines);
    label->setBackgroundColor(gfx::Color::clear());
    return label;
}

}  // namespace

// An absent file name becomes "", which viewDidLoad turns into "Root".
PrefPanelViewController::PrefPanelViewController(std::optional<std::string> file) : file_(file.value_or("")) {
    setContentSizeForViewInPopover(gfx::Size(400, 580));
}

PrefPanelViewController::~PrefPanelViewController() {
    firstResponder_ = nullptr;
    delegate_ = nullptr;
    // Detaches the data source and delegate so the table no longer refers to this controller once
    // it is gone.
    if (settingsTableView_) {
        settingsTableView_->setDataSource(nullptr);
        settingsTableView_->setDelegate(nullptr);
    }
    // The specifiers outlive no page, but their cells may sit in a queue a moment longer.
    if (settingsReader_)
        for (const auto& section : settingsReader_->settings())
            for (const auto& specifier : section) specifier->setDelegate(nullptr);
}

void PrefPanelViewController::dismissModalView() {
    if (ui::NavigationController* navigation = navigationController()) navigation->dismissModalViewController(true);
}

void PrefPanelViewController::addDoneButton() {
    // The closure holds only a weak reference, because the button that keeps the closure belongs
    // to this controller's own navigation item.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) static_cast<PrefPanelViewController*>(self.get())->dismissModalView();
        }));
}

void PrefPanelViewController::viewDidLoad() {
    auto table = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    table->setDelegate(this);
    table->setDataSource(this);
    view()->addSubview(table);
    settingsTableView_ = table;
    // A title set before loading, such as the one a parent page gives its child, is kept.
    if (title().empty()) setTitle(fnd::L("Settings"));
    if (file_.empty()) file_ = "Root";
    settingsReader_ = std::make_shared<PrefPanelReader>(file_);
    firstResponder_ = nullptr;
    registerForKeyboardNotifications();
}

void PrefPanelViewController::viewWillAppear(bool) {
    // The delegate is told first; the reload then shows the values as stored at that point,
    // including any the delegate changed.
    if (delegate_) delegate_->PrefPanelViewWillAppear(*this);
    firstResponder_ = nullptr;
    if (settingsTableView_) {
        // Any insets left over from an earlier appearance are cleared before the rows are
        // reloaded.
        settingsTableView_->setContentInset(ui::EdgeInsets{});
        settingsTableView_->setScrollIndicatorInsets(ui::EdgeInsets{});
        settingsTableView_->reloadData();
    }
}

void PrefPanelViewController::viewWillDisappear(bool) { firstResponder_ = nullptr; }

bool PrefPanelViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void PrefPanelViewController::textFieldDidBeginEditing(ui::TextField& field) {
    firstResponder_ = &field;
    // The field's cell: its content view's superview.
    ui::View* content = field.superview();
    auto* cell = content ? dynamic_cast<ui::TableViewCell*>(content->superview()) : nullptr;
    if (!cell || !settingsTableView_) return;
    if (auto indexPath = settingsTableView_->indexPathForCell(*cell))
        settingsTableView_->scrollToRowAtIndexPath(*indexPath, ui::TableViewScrollPosition::Bottom, true);
}

// The return key ends editing and clears the tracked field.
bool PrefPanelViewController::textFieldShouldReturn(ui::TextField& field) {
    firstResponder_ = nullptr;
    field.resignFirstResponder();
    return true;
}

void PrefPanelViewController::resignEditing() {
    if (firstResponder_) firstResponder_->resignFirstResponder();
    firstResponder_ = nullptr;
}

void PrefPanelViewController::settingsSpecifierUpdated(PrefPanelSpecifier& specifier) {
    if (!delegate_) return;
    std::optional<fnd::Value> value = specifier.getValue();
    // A value that was removed with no DefaultValue to fall back on is passed on as an empty
    // Value.
    delegate_->PrefPanelValue(value.value_or(fnd::Value()), specifier.getKey().value_or(""));
}

std::shared_ptr<PrefPanelSpecifier> PrefPanelViewController::settingAtIndexPath(const ui::IndexPath& indexPath) const {
    if (!settingsReader_) return nullptr;
    const auto& sections = settingsReader_->settings();
    // A negative or out-of-range section or row gives null, and callers stop there.
    if (indexPath.section < 0 || indexPath.section >= int(sections.size())) return nullptr;
    const auto& rows = sections[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= int(rows.size())) return nullptr;
    return rows[indexPath.row];
}

int PrefPanelViewController::numberOfSectionsInTableView(ui::TableView&) {
    // The section count comes from headers, while rows and footers index settings and footers, so
    // the three are read as one entry per section.
    return settingsReader_ ? int(settingsReader_->headers().size()) : 0;
}

std::optional<std::string> PrefPanelViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (!settingsReader_ || section < 0 || section >= int(settingsReader_->headers().size())) return std::nullopt;
    return settingsReader_->headers()[section];
}

int PrefPanelViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (!settingsReader_ || section < 0 || section >= int(settingsReader_->settings().size())) return 0;
    return int(settingsReader_->settings()[section].size());
}

gfx::Size PrefPanelViewController::calcFooterSize(const std::string& text) const {
    // Before the view has loaded, a width of 400 is used, the same as the popover content width.
    double width = viewIfLoaded() ? viewIfLoaded()->bounds().size.width : 400;
    // The text wraps 40 narrower than the view, leaving room for the label placed at x = 20.
    return gfx::measureText(text, gfx::Font::systemFont(kFooterFontSize), width - 40, gfx::LineBreakMode::WordWrap,
                            200);
}

bool PrefPanelViewController::isRootLastSection(int section) const {
    // This applies only on the root page, and only to the section whose index is that of the last
    // footer. With no footers that index is −1, and no section matches.
    return file_ == "Root" && settingsReader_ && section == int(settingsReader_->footers().size()) - 1;
}

std::optional<double> PrefPanelViewController::heightForFooterInSection(ui::TableView&, int section) {
    // The root page's last section always gets the fixed height, whatever its footer text.
    if (isRootLastSection(section)) return kRootFooterHeight;
    if (!settingsReader_ || section < 0 || section >= int(settingsReader_->footers().size())) return 0.0;
    const std::string& footer = settingsReader_->footers()[section];
    if (footer.empty()) return 0.0;
    // The extra 4 matches the label's y of 4 in viewForFooterInSection; text 36 high gives a
    // height of 40.
    return calcFooterSize(footer).height + 4;
}

std::shared_ptr<ui::View> PrefPanelViewController::viewForFooterInSection(ui::TableView&, int section) {
    const double width = viewIfLoaded() ? viewIfLoaded()->bounds().size.width : 400;
    if (isRootLastSection(section)) {
        auto container = std::make_shared<ui::View>(gfx::Rect(0, 0, width, kRootFooterHeight));
        container->setBackgroundColor(gfx::Color::clear());
        auto label = footerLabel(korvane::legalNotice(), 6);
        label->setShadowColor(gfx::Color::whiteColor());
        label->setShadowOffset(gfx::Size(0, 1));
        gfx::Size text = gfx::measureText(label->text(), label->font(), width - 40, gfx::LineBreakMode::WordWrap);
        // The label is centred: a width of 400 with text 300 wide gives x = round(50) = 50, 10
        // below the top.
        label->setFrame(gfx::Rect(std::round((width - text.width) / 2), 10, text.width, text.height));
        label->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin);
        container->addSubview(label);
        return container;
    }
    if (!settingsReader_ || section < 0 || section >= int(settingsReader_->footers().size())) return nullptr;
    const std::string& footer = settingsReader_->footers()[section];
    if (footer.empty()) return nullptr;
    gfx::Size size = calcFooterSize(footer);
    auto container = std::make_shared<ui::View>(gfx::Rect(0, 0, width, size.height + 4));
    container->setBackgroundColor(gfx::Color::clear());
    // Up to ten lines, placed at x = 20 with the measured width.
    auto label = footerLabel(footer, 10);
    label->setFrame(gfx::Rect(20, 4, size.width, size.height));
    container->addSubview(label);
    return container;
}

std::shared_ptr<ui::TableViewCell> PrefPanelViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                  const ui::IndexPath& indexPath) {
    std::shared_ptr<PrefPanelSpecifier> specifier = settingAtIndexPath(indexPath);
    if (!specifier) return nullptr;
    // The delegate is set each time a row is shown, so updates from any visible cell reach this
    // controller; the destructor clears it again.
    specifier->setDelegate(this);
    const std::string name = specifier->cellName();
    // Cells are reused by cell name. A reused cell keeps the labels from its setup and gets only a
    // new specifier and new values.
    auto cell = std::dynamic_pointer_cast<PrefPanelTableCell>(tableView.dequeueReusableCellWithIdentifier(name));
    if (!cell) {
        cell = PrefPanelTableCell::makeCell(name);
        // setupCell runs only for new cells and before setSetting, so a subclass's setup has no
        // specifier to use.
        cell->setupCell();
    }
    cell->setSetting(specifier);
    cell->setValueDelegate(this);
    cell->setUIValues();
    return cell;
}

std::optional<ui::IndexPath> PrefPanelViewController::willSelectRowAtIndexPath(ui::TableView& tableView,
                                                                               const ui::IndexPath& indexPath) {
    std::shared_ptr<PrefPanelSpecifier> specifier = settingAtIndexPath(indexPath);
    auto cell = std::dynamic_pointer_cast<PrefPanelTableCell>(tableView.cellForRowAtIndexPath(indexPath));
    // Text-field rows are never selected: tapping one focuses its field, and nullopt is returned
    // even if the cell has no input.
    if (specifier && specifier->isType(kPSTextFieldSpecifier)) {
        if (cell && cell->valueInput()) cell->valueInput()->becomeFirstResponder();
        return std::nullopt;
    }
    if (!cell || !cell->canSelectCell()) return std::nullopt;
    // Any editing in progress ends before a selectable row is selected.
    resignEditing();
    return indexPath;
}

void PrefPanelViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    std::shared_ptr<PrefPanelSpecifier> specifier = settingAtIndexPath(indexPath);
    if (!specifier) return;
    ui::NavigationController* navigation = navigationController();
    if (specifier->isType(kPSMultiValueSpecifier)) {
        if (navigation) navigation->pushViewController(std::make_shared<PrefPanelPSMultiValueSpecifierTable>(specifier), true);
    } else if (specifier->isType(kPSChildPaneSpecifier)) {
        std::shared_ptr<ui::ViewController> child;
        // A child pane with a key is built by the delegate; without a delegate, nothing is pushed.
        if (specifier->hasKey()) {
            if (delegate_) child = delegate_->PrefPanelChildViewController(*this, *specifier);
        } else {
            const fnd::Value* fileEntry = specifier->valueForKey("File");
            // A missing File gives nullopt, which the new page turns into "Root".
            auto page = std::make_shared<PrefPanelViewController>(fileEntry ? fileEntry->toString() : std::nullopt);
            // The child shares this page's delegate, so its changes are reported to the same
            // place.
            page->setDelegate(delegate_);
            page->setTitle(specifier->localizedTitle());
            child = page;
        }
        if (child && navigation) navigation->pushViewController(child, true);
    } else if (specifier->isType(kPSTitleValueSpecifier)) {
        // Only a string URL is opened; a title-value row without one does nothing.
        if (const fnd::Value* url = specifier->valueForKey("PrefPanelURL"); url && url->isString())
            ui::Application::shared().openURL(*url->string());
    } else if (specifier->isType(kKVButtonSpecifier)) {
        if (delegate_) delegate_->PrefPanelOnButton(*specifier);
        // Button rows are deselected at once, without animation.
        tableView.deselectRowAtIndexPath(indexPath, false);
    }
}

}  // namespace korvane
