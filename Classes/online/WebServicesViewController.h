#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Value.h"
#include "ui/BarButtonItem.h"
#include "ui/TableViewController.h"

namespace korvane {

class XmlElement;
class WebPageCell;
class WebServicesDelegate;

// The web-site list: a short, localized list of sites offered as starting points for the in-app
// browser. It comes from "websites.xml", fetched from the maker's service at every start into
// "Library/Korvane/System/", with a copy in the application package as the fallback.
//
// These class operations own the file (fetch, parse, locale choice, per-site enabling); an
// instance is the screen that shows the list: one row per enabled site in the current locale,
// each with the site's icon, telling its delegate which site was chosen. The list is read once
// per process, on first use, and kept for the rest of the run. Main thread only.
//
// Site record (dictionary): "id", "category", "lock" (the element's attributes as strings, each
// absent when absent) and "localizelist" (locale key -> localized entry, present only when not
// empty). Localized entry (dictionary): "name" and "url", each present only when given.
class WebServicesViewController : public ui::TableViewController {
public:
    static constexpr double kRowHeight = 44;
    static constexpr const char* kCellIdentifier = "WebPageCell";

    // ---- the screen ----
    explicit WebServicesViewController(WebServicesDelegate* delegate);
    ~WebServicesViewController() override;

    WebServicesDelegate* delegate() const { return delegate_; }
    void setDelegate(WebServicesDelegate* d) { delegate_ = d; }
    // The enabled sites as last shown.
    const fnd::Array& websites() const { return websites_; }
    // Set by the "WebPageCell" interface while a cell is made.
    const std::shared_ptr<WebPageCell>& tmpCell() const { return tmpCell_; }
    void setTmpCell(std::shared_ptr<WebPageCell> cell) { tmpCell_ = std::move(cell); }
    // The "Close" item: on a phone, and on a tablet when presented as a sheet (not in a popover).
    const std::shared_ptr<ui::BarButtonItem>& buttonClose() const { return buttonClose_; }

    // In a new navigation controller, presented modally and animated (a form sheet on a tablet).
    void presentFromController(ui::ViewController& controller);
    void onClose();
    // Tells the delegate of the chosen site's localized entry.
    void handleDidSelectService(const fnd::Dictionary& service);

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool isIndexPathForAdCell(const ui::IndexPath& indexPath) const { return indexPath.row == 0; }

    // ---- the list file ----
    // Files larger than this are not read.
    static constexpr std::size_t kMaxFileLength = 2u << 20;

    // Fetches the list from `url` into `savePath`: written whole, then renamed over the old copy.
    using WebsitesListDownloader = std::function<void(const std::string& url, const std::string& savePath)>;

    // The kept list; on first use read from the downloaded copy when it is there and usable,
    // else from the package's copy. Null when neither gave a list (the next call tries again).
    static std::shared_ptr<const fnd::Array> getWebsites();
    // The sites, in list order, that have an entry for the current locale and whose setting
    // "website_<id>" is absent or true.
    static fnd::Array getEnabledWebsites();
    // Starts fetching the list into the downloaded copy's place. Nothing is reported back; a
    // download that completes after the first use takes effect in the next run.
    static void requestWebsitesList();
    // The record's entry for the current locale's identifier, else its language code, else "en".
    static std::optional<fnd::Dictionary> getWebsiteForCurrentLocale(const fnd::Dictionary& site);
    // Reads a list file; on success the list becomes the kept list. False for no path, a missing,
    // unreadable, oversized or ill-formed file, or one without a "website" element.
    static bool parseWebsitesList(const std::optional<std::string>& path);
    // One site record from a "website" element.
    static fnd::Dictionary parseWebsite(const XmlElement& element);
    // One localized entry from a "localize" element.
    static fnd::Dictionary parseLocalize(const XmlElement& element);

    // The settings key that enables a site: "website_" and its id ("(null)" for a site without one).
    static std::string websiteSettingKey(const fnd::Dictionary& site);
    // <home>/Library/Korvane/System/websites.xml
    static std::string getWebsitesFilePath();
    // The package's "websites.xml".
    static std::optional<std::string> getFallbackWebsitesFilePath();

    // Replaces the fetch; null restores the built-in one, which fetches nothing. Start-up
    // installs one that goes through the download manager unless one is installed already.
    static void setWebsitesListDownloader(WebsitesListDownloader downloader);
    // The installed fetch; null while the built-in one is in use.
    static WebsitesListDownloader websitesListDownloader();
    // Forgets the kept list, so the next use reads the files again.
    static void resetWebsitesForTesting();

private:
    void addCloseButton();
    WebServicesDelegate* delegate_ = nullptr;
    fnd::Array websites_;
    std::shared_ptr<WebPageCell> tmpCell_;
    std::shared_ptr<ui::BarButtonItem> buttonClose_;
    bool presentedAsSheet_ = false;
};

}  // namespace korvane
