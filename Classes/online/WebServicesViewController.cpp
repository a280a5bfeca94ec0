/*
 * Turns the web-site list file into site records, kept in one process-wide array, and drives the
 * list screen from them. getWebsites parses on first use, trying the downloaded copy and then the
 * package's copy. It publishes the result under a mutex that also guards the installed fetch.
 * getEnabledWebsites filters that array by locale entry and per-site setting. The screen reloads
 * its rows from it on each appearance, builds cells through the "WebPageCell" interface and passes
 * the chosen site's localized entry to its delegate.
 */
#include "online/WebServicesViewController.h"

#include <mutex>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlElement.h"
#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "fnd/Localization.h"
#include "online/WebPageCell.h"
#include "online/WebServicesDelegate.h"
#include "ui/Interface.h"
#include "ui/NavigationController.h"
#include "fnd/Bundle.h"
#include "fnd/Files.h"
#include "fnd/URLError.h"
#include "fnd/Locale.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

constexpr const char* kWebsitesFile = "Library/Korvane/System/websites.xml";

std::mutex gMutex;
// The parsed list, shared by every caller; it is replaced whole and, being const, never changed in
// place, so a caller holding an older pointer keeps a consistent list.
std::shared_ptr<const fnd::Array> gWebsites;
// The installed fetch; empty means the built-in one is used.
WebServicesViewController::WebsitesListDownloader gDownloader;

// The built-in fetch does nothing: the downloaded copy is whatever an earlier run left, and the
// package's copy stands in for it. Start-up installs the fetch through the download manager.
void downloadWebsitesList(const std::string& /*url*/, const std::string& /*savePath*/) {}

bool isNamed(const XmlNode& node, std::string_view name) {
    const auto own = node.name();
    // Only element nodes count, and names match regardless of case, so "Website" matches
    // "website".
    return node.kind() == kXmlElementKind && own && fnd::equalsIgnoringCase(*own, name);
}

std::optional<std::string> attribute(const XmlElement& element, const char* name) {
    const auto node = element.attributeForName(name);
    if (!node) return std::nullopt;
    return node->stringValue();
}

template <class F>
void forEachChildElement(const XmlElement& element, std::string_view name, F&& f) {
    const auto children = element.children();
    if (!children) return;
    for (const auto& child : *children) {
        if (child && isNamed(*child, name)) f(static_cast<const XmlElement&>(*child));
    }
}

const fnd::Dictionary* entryIn(const fnd::Dictionary& list, const std::string& key) {
    const auto it = list.find(key);
    return it == list.end() ? nullptr : it->second.dictionary();
}

}  // namespace

std::shared_ptr<const fnd::Array> WebServicesViewController::getWebsites() {
    {
        std::lock_guard lock(gMutex);
        // Once a list is kept, no file is read again this run.
        if (gWebsites) return gWebsites;
    }
    // Parsing runs with the lock released: parseWebsitesList takes gMutex itself to publish, and
    // std::mutex is not recursive.
    const std::string downloaded = getWebsitesFilePath();
    // Falls back to the package's copy when the downloaded copy is missing, unreadable or has no
    // site. If that also fails, gWebsites stays null, null is returned and the next call tries
    // again.
    if (!(fileExistsAtPath(downloaded) && parseWebsitesList(downloaded))) parseWebsitesList(getFallbackWebsitesFilePath());
    std::lock_guard lock(gMutex);
    return gWebsites;
}

fnd::Array WebServicesViewController::getEnabledWebsites() {
    fnd::Array enabled;
    enabled.reserve(32);
    const auto websites = getWebsites();
    if (!websites) return enabled;
    for (const auto& value : *websites) {
        const auto* site = value.dictionary();
        // Sites with no entry for the current locale, its language or "en" are left out.
        if (!site || !getWebsiteForCurrentLocale(*site)) continue;
        const std::string key = websiteSettingKey(*site);
        // A missing setting counts as enabled: a site with id "news" is listed unless
        // "website_news" is stored as false.
        if (!Preferences::hasValue(key) || Preferences::getBool(key)) enabled.push_back(value);
    }
    return enabled;
}

void WebServicesViewController::requestWebsitesList() {
    WebsitesListDownloader downloader;
    {
        std::lock_guard lock(gMutex);
        // The fetch is copied under the lock and called outside it, so a fetch that calls
        // setWebsitesListDownloader or getWebsites cannot deadlock on gMutex.
        downloader = gDownloader;
    }
    const std::string url = Preferences::getWebsitesFileURL();
    const std::string path = getWebsitesFilePath();
    if (downloader) {
        downloader(url, path);
    } else {
        downloadWebsitesList(url, path);
    }
}

std::optional<fnd::Dictionary> WebServicesViewController::getWebsiteForCurrentLocale(const fnd::Dictionary& site) {
    const auto it = site.find("localizelist");
    if (it == site.end() || !it->second.dictionary()) return std::nullopt;
    const fnd::Dictionary& list = *it->second.dictionary();
    const fnd::Locale locale = fnd::currentLocale();
    // For locale "fr_CA" the keys tried are "fr_CA", then "fr", then "en". The first key whose
    // value is a dictionary wins and is returned as a copy.
    for (const std::string& key : {locale.identifier, locale.languageCode, std::string("en")}) {
        if (const auto* entry = entryIn(list, key)) return *entry;
    }
    return std::nullopt;
}

bool WebServicesViewController::parseWebsitesList(const std::optional<std::string>& path) {
    if (!path || !fileExistsAtPath(*path)) return false;
    // kMaxFileLength (2u << 20, that is 2,097,152 bytes) is passed as the read limit.
    const auto data = fnd::readFile(*path, nullptr, kMaxFileLength);
    if (!data) return false;
    const auto document = XmlDocument::initWithData(*data);
    if (!document) return false;
    const auto root = document->rootElement();
    if (!root) return false;
    fnd::Array websites;
    websites.reserve(20);
    forEachChildElement(*root, "website", [&](const XmlElement& e) { websites.push_back(parseWebsite(e)); });
    // A file without any "website" element leaves the kept list as it was and reports false, which
    // lets getWebsites try the package's copy.
    if (websites.empty()) return false;
    // Built before locking, so the locked section only swaps the pointer.
    auto kept = std::make_shared<const fnd::Array>(std::move(websites));
    std::lock_guard lock(gMutex);
    gWebsites = std::move(kept);
    return true;
}

fnd::Dictionary WebServicesViewController::parseWebsite(const XmlElement& element) {
    fnd::Dictionary site;
    for (const char* name : {"id", "category", "lock"}) {
        // Only these three attributes are copied, as strings; an absent one leaves no key.
        if (auto value = attribute(element, name)) site[name] = std::move(*value);
    }
    fnd::Dictionary localizations;
    // A later "localize" element with the same id replaces the earlier one in the table.
    forEachChildElement(element, "localize", [&](const XmlElement& e) {
        // An entry without a locale key has no place in the table.
        if (auto key = attribute(e, "id")) localizations[*key] = parseLocalize(e);
    });
    // Left out when empty, so getWebsiteForCurrentLocale finds nothing for such a site and it is
    // never listed.
    if (!localizations.empty()) site["localizelist"] = std::move(localizations);
    return site;
}

fnd::Dictionary WebServicesViewController::parseLocalize(const XmlElement& element) {
    fnd::Dictionary entry;
    for (const char* name : {"url", "name"}) {
        // Every matching child is written in turn, so the last "url" or "name" child wins; one
        // without text gives an empty string.
        forEachChildElement(element, name, [&](const XmlElement& e) { entry[name] = e.stringValue().value_or(""); });
    }
    return entry;
}

std::string WebServicesViewController::websiteSettingKey(const fnd::Dictionary& site) {
    const auto it = site.find("id");
    const std::string* id = it == site.end() ? nullptr : it->second.string();
    // Sites without a string id all share the key "website_(null)", so one setting covers all of
    // them.
    return "website_" + (id ? *id : std::string("(null)"));
}

std::string WebServicesViewController::getWebsitesFilePath() { return fnd::homeDirectory() + "/" + kWebsitesFile; }

std::optional<std::string> WebServicesViewController::getFallbackWebsitesFilePath() {
    // A null result makes parseWebsitesList return false.
    return fnd::Bundle::main().pathForResource("websites", "xml");
}

void WebServicesViewController::setWebsitesListDownloader(WebsitesListDownloader downloader) {
    std::lock_guard lock(gMutex);
    gDownloader = std::move(downloader);
}

WebServicesViewController::WebsitesListDownloader WebServicesViewController::websitesListDownloader() {
    std::lock_guard lock(gMutex);
    return gDownloader;
}

void WebServicesViewController::resetWebsitesForTesting() {
    std::lock_guard lock(gMutex);
    // Only the list is forgotten; the installed fetch stays.
    gWebsites.reset();
}

// ---- the screen ----

WebServicesViewController::WebServicesViewController(WebServicesDelegate* delegate)
    : ui::TableViewController(ui::TableViewStyle::Plain), delegate_(delegate) {}

WebServicesViewController::~WebServicesViewController() = default;

void WebServicesViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // On a tablet outside a sheet no Close item is added; the phone and the tablet sheet get one.
    if (!isTablet() || presentedAsSheet_) addCloseButton();
    setTitle(fnd::L("Web"));
}

void WebServicesViewController::addCloseButton() {
    // Returns early so that viewDidLoad and presentFromController can both call this without
    // making two items.
    if (buttonClose_) return;
    // The item is held by this screen, so its action captures a weak pointer; a strong one would
    // keep the screen alive through its own button.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    buttonClose_ = ui::BarButtonItem::withTitle(fnd::L("Close"), ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) static_cast<WebServicesViewController&>(*self).onClose();
    });
    navigationItem().setLeftBarButtonItem(buttonClose_);
}

void WebServicesViewController::viewDidUnload() {
    // Dropping the item lets the next viewDidLoad make a new one, since addCloseButton returns
    // early while one exists.
    buttonClose_.reset();
    ui::TableViewController::viewDidUnload();
}

void WebServicesViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        navigation->setToolbarHidden(true, false);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
        ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    }
    // Re-read on every appearance, so a site enabled or disabled in the meantime is shown
    // correctly when the screen returns.
    websites_ = getEnabledWebsites();
    tableView().reloadData();
}

bool WebServicesViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // The toolkit's orientation is cast to the application's enum before the allowed-orientation
    // check.
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

int WebServicesViewController::numberOfRowsInSection(ui::TableView&, int) { return int(websites_.size()); }

std::optional<double> WebServicesViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

std::shared_ptr<ui::TableViewCell> WebServicesViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                    const ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<WebPageCell>(tableView.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        // Loading the interface runs buildWebPageCell, which leaves a new cell in tmpCell_. The
        // cell is taken and the member cleared, so the screen does not keep it.
        ui::Interface::load(kCellIdentifier, *this);
        cell = std::move(tmpCell_);
        tmpCell_.reset();
        // If the interface gave no cell, one is built directly.
        if (!cell) cell = std::make_shared<WebPageCell>();
    }
    // A row outside the kept sites gets the cell unfilled instead of indexing past the end.
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= websites_.size()) return cell;
    const fnd::Dictionary* site = websites_[std::size_t(indexPath.row)].dictionary();
    std::optional<fnd::Dictionary> entry = site ? getWebsiteForCurrentLocale(*site) : std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (!entry) return std::nullopt;
        auto it = entry->find(key);
        if (it == entry->end() || !it->second.string()) return std::nullopt;
        return *it->second.string();
    };
    // A missing name shows as empty text. A missing url leaves the cell without an address, and
    // the icon load is given an empty string.
    cell->label()->setText(text("name").value_or(""));
    cell->setURL(text("url"));
    return cell;
}

void WebServicesViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= websites_.size()) return;
    const fnd::Dictionary* site = websites_[std::size_t(indexPath.row)].dictionary();
    if (!site) return;
    // The localized entry is sent, not the site record; a site with no entry for the locale sends
    // nothing.
    if (auto entry = getWebsiteForCurrentLocale(*site)) handleDidSelectService(*entry);
}

void WebServicesViewController::handleDidSelectService(const fnd::Dictionary& service) {
    // Without a delegate nothing happens: the list neither closes nor opens anything itself.
    if (delegate_) delegate_->webServicesDelegateDidSelectService(*this, service);
}

void WebServicesViewController::onClose() { dismissModalViewController(true); }

void WebServicesViewController::presentFromController(ui::ViewController& controller) {
    auto self = std::static_pointer_cast<WebServicesViewController>(shared_from_this());
    auto navigation = std::make_shared<ui::NavigationController>(self);
    if (isTablet()) {
        navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        // A sheet is not left by a tap beside it as a popover is: it needs its own way out.
        presentedAsSheet_ = true;
        // Added here as well, because the view may already be loaded, in which case viewDidLoad
        // does not run again.
        addCloseButton();
    }
    controller.presentModalViewController(navigation, true);
}

}  // namespace korvane
