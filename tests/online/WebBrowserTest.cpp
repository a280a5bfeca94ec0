// The in-app browser on a headless phone, with the real web view and downloads against the
// local HTTP peer: pages, the save dialog and the file in the library, the lists inside the
// browser, its own history, the address field and the hand-offs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/BookmarkNode.h"
#include "core/CoreTestSupport.h"
#include "core/PathUtils.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "dialogs/DialogTestSupport.h"
#include "fnd/NotificationCenter.h"
#include "fnd/URLError.h"
#include "online/BrowserTestSupport.h"
#include "online/DownloadContent.h"
#include "online/DownloadContentGeneral.h"
#include "online/DownloadManager.h"
#include "online/WebBrowserViewController.h"
#include "online/WebBrowserViewDelegate.h"
#include "online/WebPageCell.h"
#include "online/WebServicesViewController.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"

using namespace korvane;
using kvtest::HttpReply;
using kvtest::runMainLoopUntil;

namespace webbrowsertest {
namespace {

// The engine's network process keeps connections open after a page is gone: one peer for the
// whole process, so that stopping it never waits them out.
kvtest::HttpTestServer& server() {
    static auto* s = new kvtest::HttpTestServer();
    return *s;
}

// A port on which nothing listens (one the system just handed out and took back).
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// What the browser presents (a list over it), through the navigation controller it lies in.
ui::ViewController* overBrowser(WebBrowserViewController& b) {
    ui::NavigationController* navigation = b.navigationController();
    return navigation ? navigation->modalViewController() : b.modalViewController();
}

HttpReply page(const std::string& title, const std::string& body, const std::string& colour = "#ffff00") {
    HttpReply r;
    r.contentType = "text/html; charset=utf-8";
    r.body = "<html><head><title>" + title + "</title><style>body{margin:0;background:" + colour +
             "}a{display:block;height:60px}</style></head><body>" + body + "</body></html>";
    return r;
}

// A small archive-looking body: the bytes matter, not what they mean.
std::string comicBytes() {
    std::string bytes = "PK\x03\x04";
    for (int i = 0; i < 200000; ++i) bytes += char('A' + (i * 7) % 26);
    return bytes;
}

class WebBrowserTest : public browsertest::BrowserScreenTest {
protected:
    bool waitFor(const std::function<bool()>& done) { return runMainLoopUntil(done); }

    // Presents the browser at a URL and takes the web-site list down again.
    WebBrowserViewController& open(const std::optional<std::string>& url) {
        std::optional<fnd::URL> u;
        if (url) u = fnd::URL::parse(*url);
        WebBrowserViewController::presentModalBrowser(*presenter, u, &owner);
        settle();
        auto browser = WebBrowserViewController::sharedBrowser();
        // The web-site list comes up over the browser.
        EXPECT_TRUE(overBrowser(*browser) != nullptr);
        if (overBrowser(*browser)) browser->dismissModalViewController(false);
        settle();
        return *browser;
    }
    // Waits until the page is on the screen (its colour at a point) and the fetch that goes
    // along with it has titled it.
    bool shown(WebBrowserViewController& b, const std::string& title, gfx::Point probe = {160, 300}) {
        return waitFor([&] {
            return b.titleLabel()->text() == title && uitest::near(screen->host.pixelAt(probe), 255, 255, 0);
        });
    }
    // Answers an alert as a tap on the button does; its delegate hears once it has gone.
    void answer(const std::shared_ptr<ui::AlertView>& alert, int index) {
        alert->pressButton(index);
        settle();
    }
    void answer(const std::shared_ptr<ui::AlertView>& alert, const std::string& title) {
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            if (alert->buttonTitleAtIndex(i) == title) return answer(alert, i);
        ADD_FAILURE() << "no button " << title;
    }
    std::shared_ptr<ui::AlertView> waitForAlert(const std::string& title) {
        std::shared_ptr<ui::AlertView> alert;
        waitFor([&] {
            alert = ui::AlertView::frontAlert();
            return alert && alert->title() == title;
        });
        return alert;
    }
    // Where a page's link is on the screen: the web view's top plus the link's place.
    gfx::Point linkAt(WebBrowserViewController& b, int index) {
        const gfx::Rect web = b.webView()->convertRectTo(b.webView()->bounds(), nullptr);
        return gfx::Point(100, web.origin.y + 30 + 60 * index);
    }
};

TEST_F(WebBrowserTest, ALinkedComicIsSavedIntoTheLibraryWithProgress) {
    const std::string comic = comicBytes();
    server().on("/shop", page("Free comics", "<a href='/files/book.pdf'>a book</a><a href='/files/comic.cbz'>a comic</a>"));
    server().on("/files/book.pdf", [] {
        HttpReply r;
        r.contentType = "application/pdf";
        r.body = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
        return r;
    }());
    HttpReply cbz;
    cbz.contentType = "application/zip";
    cbz.body = comic;
    cbz.holdAfterBytes = 50000;  // the test looks at the download half way
    server().on("/files/comic.cbz", cbz);

    std::vector<std::string> announced;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        DownloadContent::kNotificationUpdatedContentsFiles, nullptr, [&](const fnd::Notification& n) {
            auto it = n.userInfo.find(DownloadContent::kPathArrayKey);
            if (it != n.userInfo.end() && it->second.array())
                for (const auto& p : *it->second.array()) announced.push_back(p.toString().value_or(""));
        });

    WebBrowserViewController& browser = open(server().url("/shop"));
    ASSERT_TRUE(shown(browser, "Free comics"));
    EXPECT_EQ(browser.addressTextField()->text(), server().url("/shop"));

    // The comic's link: the web view does not go there; the file is offered for saving.
    screen->host.tap(linkAt(browser, 1));
    auto dialog = waitForAlert("Download File");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->message(), "comic.cbz");
    EXPECT_EQ(dialog->buttonTitleAtIndex(0), "Download to My Library");
    EXPECT_EQ(dialog->buttonTitleAtIndex(1), "Open in Browser");
    answer(dialog, 0);

    // Half way: the shelf heard of the ".part" file, and the download reports its progress.
    const std::string saved = getDocumentsPath() + "/comic.cbz";
    std::shared_ptr<DownloadContent> download;
    ASSERT_TRUE(waitFor([&] {
        download = DownloadManager::defaultManager()->getDownloadContentByPath(saved);
        return download && download->recievedSize() >= 50000;
    }));
    EXPECT_EQ(download->expectedSize(), std::int64_t(comic.size()));
    EXPECT_TRUE(download->alertError());
    EXPECT_TRUE(std::filesystem::exists(saved + ".part"));
    EXPECT_FALSE(std::filesystem::exists(saved));
    server().releaseStalls();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(saved); }));
    EXPECT_EQ(kvtest::readFile(saved), comic);
    EXPECT_FALSE(std::filesystem::exists(saved + ".part"));
    EXPECT_NE(std::find(announced.begin(), announced.end(), saved + ".part"), announced.end());
    // The page stayed, and the file's address went into the web history.
    EXPECT_EQ(browser.titleLabel()->text(), "Free comics");
    const auto webs = RecentsData::getDefaultRecentsData().arrayWebs();
    ASSERT_FALSE(webs.empty());
    EXPECT_EQ(webs.front()->url(), server().url("/files/comic.cbz"));

    // The book's link, shown by the browser itself: no second fetch of the file is made.
    const std::size_t fetchesBefore = server().requestsFor("/files/book.pdf").size();
    screen->host.tap(linkAt(browser, 0));
    dialog = waitForAlert("Download File");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->message(), "book.pdf");
    answer(dialog, 1);
    ASSERT_TRUE(waitFor([&] {
        return browser.webView()->request() &&
               browser.webView()->request()->url().absoluteString() == server().url("/files/book.pdf") &&
               !browser.webView()->isLoading();
    }));
    EXPECT_EQ(server().requestsFor("/files/book.pdf").size(), fetchesBefore + 2);  // the offer, the view
    EXPECT_FALSE(std::filesystem::exists(getDocumentsPath() + "/book.pdf"));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

// Comic books come under many types: the registered comic types and x-cbz are offered for saving,
// so is any other type whose file name is a book's; what is neither shown nor a book is told.
TEST_F(WebBrowserTest, BooksAreOfferedByTheirTypeOrNameAndOtherFilesAreTold) {
    struct Case {
        const char* path;
        const char* type;
        const char* disposition;  // a file name the server gives, or none
        const char* offered;      // the name the save dialog shows, or none for the message
    };
    const Case cases[] = {
        {"/t/a.cbz", "application/vnd.comicbook+zip", nullptr, "a.cbz"},
        {"/t/b.cbr", "application/vnd.comicbook-rar", nullptr, "b.cbr"},
        {"/t/c.cbz", "application/x-cbz", nullptr, "c.cbz"},
        {"/t/get", "application/x-unknown-comic", "attachment; filename=\"d.cbr\"", "d.cbr"},
        {"/t/e.bin", "application/x-unknown-comic", nullptr, nullptr},
    };
    std::string links;
    for (const Case& c : cases) {
        HttpReply r;
        r.contentType = c.type;
        r.body = comicBytes().substr(0, 5000);
        if (c.disposition) r.headers.push_back({"Content-Disposition", c.disposition});
        server().on(c.path, r);
        links += std::string("<a href='") + c.path + "'>" + c.path + "</a>";
    }
    server().on("/types", page("Types", links));
    WebBrowserViewController& browser = open(server().url("/types"));
    ASSERT_TRUE(shown(browser, "Types"));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + c.path);
        screen->host.tap(linkAt(browser, index++));
        auto alert = waitForAlert(c.offered ? "Download File" : "");
        ASSERT_TRUE(alert);
        if (c.offered) {
            EXPECT_EQ(alert->message(), c.offered);
            answer(alert, "Cancel");
        } else {
            EXPECT_EQ(alert->message(), "This item cannot be opened because its format is unsupported:\n" +
                                            server().url(c.path) + "\nSupported format:pdf,cbr,cbz,rar,zip");
            answer(alert, 0);
        }
        EXPECT_EQ(browser.titleLabel()->text(), "Types");
        // The offer's thread holds the one save dialog until it has heard the answer and its
        // fetch ends: a book tapped before then is turned down, as a second dialog would be.
        ASSERT_TRUE(waitFor([] { return DownloadManager::defaultManager()->contents().empty(); }));
    }
    EXPECT_TRUE(std::filesystem::is_empty(getDocumentsPath())) << "a cancelled offer saves nothing";
}

TEST_F(WebBrowserTest, ADocumentAnsweringAPostedFormIsSavedWithoutSendingItTwice) {
    const std::string comic = comicBytes();
    struct Case {
        std::string sent, saved;
    };
    // The longest name the file system takes leaves no room for ".part" behind it.
    const std::string longest = std::string(251, 'o') + ".cbz";
    const Case cases[] = {{"../order.cbz", "order.cbz"}, {longest, longest}};
    std::string forms;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = "/order" + std::to_string(i);
        forms += "<form method='post' action='" + path + "' style='margin:0'><input type='hidden' name='id' value='7'>"
                 "<input type='submit' value='Get' style='display:block;width:300px;height:60px'></form>";
        HttpReply r;
        r.contentType = "application/zip";
        r.headers.push_back({"Content-Disposition", "attachment; filename=\"" + cases[i].sent + "\""});
        r.body = comic;
        server().on(path, r);
    }
    server().on("/order-form", page("Order", forms));
    WebBrowserViewController& browser = open(server().url("/order-form"));
    ASSERT_TRUE(shown(browser, "Order"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.saved.size());
        // The peer serves the whole program: this test's posts are those after these.
        const std::size_t postsBefore = server().requestsFor("/order" + std::to_string(i)).size();
        screen->host.tap(linkAt(browser, int(i)));
        auto dialog = waitForAlert("Download File");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->message(), c.saved);  // the name's folder part goes
        answer(dialog, "Download to My Library");
        const std::string saved = getDocumentsPath() + "/" + c.saved;
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(saved); }));
        EXPECT_EQ(kvtest::readFile(saved), comic);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(getDocumentsPath()), {}), std::ptrdiff_t(i + 1))
            << "no part file is left behind";
        const auto posts = server().requestsFor("/order" + std::to_string(i));
        ASSERT_EQ(posts.size(), postsBefore + 1);
        EXPECT_EQ(posts.back().method, "POST");
        EXPECT_EQ(posts.back().body, "id=7");
    }
}

TEST_F(WebBrowserTest, ABookThatCannotBeWrittenIsToldAndNothingOfTheUsersIsRemoved) {
    server().on("/order-form", page("Order", "<form method='post' action='/order'>"
                                             "<input type='submit' value='Get' style='display:block;width:300px;height:60px'>"
                                             "</form>"));
    HttpReply r;
    r.contentType = "application/zip";
    r.headers.push_back({"Content-Disposition", "attachment; filename=\"order.cbz\""});
    r.body = comicBytes();
    server().on("/order", r);
    // A folder where the download's file would go: the engine cannot write there.
    const std::string folder = getDocumentsPath() + "/order.cbz.part";
    std::filesystem::create_directories(folder + "/kept");
    WebBrowserViewController& browser = open(server().url("/order-form"));
    ASSERT_TRUE(shown(browser, "Order"));
    screen->host.tap(linkAt(browser, 0));
    auto dialog = waitForAlert("Download File");
    ASSERT_TRUE(dialog);
    answer(dialog, "Download to My Library");
    auto error = waitForAlert("Error");
    ASSERT_TRUE(error) << "a failed save is never silent";
    answer(error, 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/kept"));
    EXPECT_FALSE(std::filesystem::exists(getDocumentsPath() + "/order.cbz"));
}

TEST_F(WebBrowserTest, ChoicesInTheListsInsideTheBrowser) {
    server().on("/fromlist", page("From a list", ""));
    // Stand-ins for the bookmarks and history screens: a plain screen the browser presents.
    int bookmarksShown = 0, historyShown = 0;
    WebBrowserListScreens::shared().presentBookmarks = [&](WebBrowserViewController& b) {
        ++bookmarksShown;
        b.presentModalViewController(std::make_shared<ui::ViewController>(), false);
    };
    WebBrowserListScreens::shared().presentHistory = [&](WebBrowserViewController& b) {
        ++historyShown;
        b.presentModalViewController(std::make_shared<ui::ViewController>(), false);
    };
    WebBrowserViewController& browser = open(std::nullopt);
    EXPECT_EQ(browser.URL()->absoluteString(), "about:blank");

    struct Case {
        const char* what;
        std::function<void(WebBrowserViewController&)> pick;
        bool bookmarks;
        std::optional<std::pair<std::string, int>> book;  // the owner is asked to open it
    };
    const std::string web = server().url("/fromlist");
    const Case cases[] = {
        {"a web bookmark",
         [&](WebBrowserViewController& b) {
             b.bookmarksViewControllerOnSelectContent(*BookmarkNode::initWithURL(web, "site", std::nullopt, std::nullopt));
         },
         true, std::nullopt},
        {"a web page of the history",
         [&](WebBrowserViewController& b) {
             b.recentBooksViewControllerOnSelectContent(*RecentProperty::initWithURL(web, "site", fnd::Date::now()));
         },
         false, std::nullopt},
        {"a page bookmark",
         [&](WebBrowserViewController& b) {
             b.bookmarksViewControllerOnSelectContent(
                 *BookmarkNode::initWithPath("/Comics/a.cbz", std::nullopt, 12, std::nullopt, std::nullopt));
         },
         true, std::pair<std::string, int>{"/Comics/a.cbz", 12}},
        {"a book of the history",
         [&](WebBrowserViewController& b) {
             b.recentBooksViewControllerOnSelectContent(*RecentProperty::initWithPath("/b.pdf", 3, fnd::Date::now()));
         },
         false, std::pair<std::string, int>{"/b.pdf", 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebBrowserViewController& b = *WebBrowserViewController::sharedBrowser();
        if (!b.view()->window()) {
            WebBrowserViewController::presentModalBrowser(*presenter, std::nullopt, &owner);
            settle();
            if (overBrowser(b)) b.dismissModalViewController(false);
            settle();
        }
        const int requests = int(server().requestsFor("/fromlist").size());
        const std::size_t opened = owner.opened.size();
        if (c.bookmarks) b.onBookmarks(); else b.onHistory();
        settle();
        ASSERT_TRUE(overBrowser(b));
        c.pick(b);
        settle();
        EXPECT_EQ(overBrowser(b), nullptr);
        if (c.book) {
            // The browser is gone first, then the owner opens the book.
            EXPECT_EQ(b.view()->window(), nullptr);
            ASSERT_EQ(owner.opened.size(), opened + 1);
            EXPECT_EQ(owner.opened.back(), *c.book);
        } else {
            EXPECT_TRUE(waitFor([&] { return int(server().requestsFor("/fromlist").size()) >= requests + 1; }));
            EXPECT_EQ(b.URL()->absoluteString(), web);
            EXPECT_EQ(owner.opened.size(), opened);
        }
    }
    EXPECT_EQ(bookmarksShown, 2);
    EXPECT_EQ(historyShown, 2);
}

TEST_F(WebBrowserTest, BackAndForwardWalkTheWebHistory) {
    for (const char* p : {"/h/a", "/h/b", "/h/c"}) server().on(p, page(std::string("page ") + p, ""));
    WebBrowserViewController& browser = open(server().url("/h/a"));
    ASSERT_TRUE(shown(browser, "page /h/a"));
    browser.setURL(fnd::URL::parse(server().url("/h/b")));
    ASSERT_TRUE(shown(browser, "page /h/b"));
    browser.setURL(fnd::URL::parse(server().url("/h/c")));
    ASSERT_TRUE(shown(browser, "page /h/c"));
    ASSERT_EQ(RecentsData::getDefaultRecentsData().arrayWebs().size(), 3u);

    struct Step {
        const char* what;
        void (WebBrowserViewController::*action)();
        int index;
        const char* address;
    };
    const Step steps[] = {
        {"forward at the newest does nothing", &WebBrowserViewController::onNext, 0, "/h/c"},
        {"back", &WebBrowserViewController::onBack, 1, "/h/b"},
        {"back again", &WebBrowserViewController::onBack, 2, "/h/a"},
        {"back at the oldest does nothing", &WebBrowserViewController::onBack, 2, "/h/a"},
        {"forward", &WebBrowserViewController::onNext, 1, "/h/b"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        (browser.*s.action)();
        EXPECT_EQ(browser.indexOfHistory(), s.index);
        EXPECT_EQ(browser.URL()->absoluteString(), server().url(s.address));
        EXPECT_TRUE(waitFor([&] { return browser.webView()->request() &&
                                          browser.webView()->request()->url().absoluteString() == server().url(s.address); }));
    }
}

TEST_F(WebBrowserTest, TheAddressFieldAndFailedLoads) {
    server().on("/typed", page("Typed", ""));
    WebBrowserViewController& browser = open(std::nullopt);
    struct Case {
        std::string typed;
        std::string loaded;
    };
    const std::string hostAndPort = server().url("").substr(std::string("http://").size());
    const Case cases[] = {
        {hostAndPort + "/typed", server().url("/typed")},     // "http://" goes in front
        {server().url("/typed?again"), server().url("/typed?again")},  // a scheme is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t asked = server().requestsFor("/typed").size();  // a program-long peer
        browser.addressTextField()->setText(c.typed);
        EXPECT_TRUE(browser.textFieldShouldReturn(*browser.addressTextField()));
        EXPECT_EQ(browser.URL()->absoluteString(), c.loaded);
        EXPECT_EQ(browser.indexOfHistory(), 0);
        EXPECT_TRUE(waitFor([&] { return server().requestsFor("/typed").size() > asked; }));
    }

    // Typed by the user: the tap on the field selects the old address, so the new one replaces it.
    // (Once the last page asked for above has come, which sets the address itself.)
    ASSERT_TRUE(waitFor([&] {
        const auto shown = browser.mainDocumentURL();
        return shown && shown->absoluteString() == server().url("/typed?again");
    }));
    settle();
    const gfx::Rect field = browser.addressTextField()->convertRectTo(browser.addressTextField()->bounds(), nullptr);
    screen->host.tap(gfx::Point(field.midX(), field.midY()));
    ASSERT_TRUE(browser.addressTextField()->isFirstResponder());
    screen->host.typeText(hostAndPort + "/typed?typed");
    screen->host.typeText("\n");
    EXPECT_EQ(browser.URL()->absoluteString(), server().url("/typed?typed"));
    EXPECT_EQ(browser.addressTextField()->text(), server().url("/typed?typed"));
    EXPECT_TRUE(waitFor([&] { return !server().requestsFor("/typed").empty(); }));

    // A page that cannot be reached: the error's own words, not its domain and code.
    browser.setURL(fnd::URL::parse("http://127.0.0.1:" + std::to_string(closedPort()) + "/"));
    auto alert = waitForAlert("Error");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Could not connect to the server.");
    EXPECT_EQ(alert->tag(), 1);
    answer(alert, 0);
    struct Shown {
        fnd::URLErrorCode code;
        const char* message;
    };
    for (const Shown& e : {Shown{fnd::URLErrorCode::CannotFindHost, "A server with the specified hostname could not be found."},
                           Shown{fnd::URLErrorCode::NotConnectedToInternet, "Unable to access internet. (-1009)"}}) {
        browser.showErrorMessage(fnd::makeURLError(e.code));
        ASSERT_TRUE(ui::AlertView::frontAlert());
        EXPECT_EQ(ui::AlertView::frontAlert()->message(), e.message);
        answer(ui::AlertView::frontAlert(), 0);
    }

    // Cancelled loads and the engine's own failures are not told.
    for (const fnd::Error& e : std::vector<fnd::Error>{fnd::makeURLError(fnd::URLErrorCode::Cancelled), fnd::Error(ui::kWebKitErrorDomain, 102)}) {
        browser.showErrorMessage(e);
        EXPECT_EQ(ui::AlertView::frontAlert(), nullptr);
    }
}

TEST_F(WebBrowserTest, LinksOutOfTheBrowserAskFirstOrAreRefused) {
    server().on("/out", page("Out", "<a href='mailto:someone@example.com'>mail</a><a href='tel:12345'>call</a>"
                                    "<a href='about:blank'>blank</a>"));
    WebBrowserViewController& browser = open(server().url("/out"));
    ASSERT_TRUE(shown(browser, "Out"));
    struct Case {
        int link;
        const char* title;
        std::string messageStart;
    };
    const Case cases[] = {
        {0, "Open in Safari", "Do you want to leave Korvane and open this link?\nmailto:someone@example.com"},
        {1, "", "This link cannot be opened:\ntel:12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageStart);
        screen->host.tap(linkAt(browser, c.link));
        auto alert = waitForAlert(c.title);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), c.messageStart);
        answer(alert, c.title[0] ? "Cancel" : "OK");
    }
    // Nothing loaded, nothing was fetched for them (the site list's icons may still be on their way).
    EXPECT_EQ(browser.URL()->absoluteString(), server().url("/out"));
    for (const auto& content : DownloadManager::defaultManager()->contents()) {
        auto general = std::dynamic_pointer_cast<DownloadContentGeneral>(content);
        ASSERT_TRUE(general);
        const std::string scheme = general->url().scheme();
        EXPECT_TRUE(scheme == "http" || scheme == "https") << general->url().absoluteString();
    }
}

TEST_F(WebBrowserTest, TheWebSiteListComesFromTheBundledFile) {
    // The package's list: sites shown by their English names.
    auto list = std::make_shared<WebServicesViewController>(nullptr);
    list->presentFromController(*presenter);
    settle();
    ASSERT_GT(list->websites().size(), 0u);
    auto& table = list->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), int(list->websites().size()));
    auto cell = std::dynamic_pointer_cast<WebPageCell>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->label()->text(), "Project Gutenberg");
    EXPECT_EQ(cell->URL(), std::optional<std::string>("https://www.gutenberg.org/"));
    EXPECT_EQ(list->title(), "Web");
    ASSERT_TRUE(list->buttonClose());
    list->onClose();
    settle();
    EXPECT_EQ(presenter->modalViewController(), nullptr);

    // A choice in the list opens the site in the browser.
    WebServicesViewController::resetWebsitesForTesting();
    kvtest::writeFile(WebServicesViewController::getWebsitesFilePath(),
                      "<websites><website id='local'><localize id='en'><name>Local</name><url>" + server().url("/site") +
                          "</url></localize></website></websites>");
    server().on("/site", page("A site", ""));
    WebBrowserViewController::presentModalBrowser(*presenter, std::nullopt, &owner);
    settle();
    auto browser = WebBrowserViewController::sharedBrowser();
    auto* navigation = dynamic_cast<ui::NavigationController*>(overBrowser(*browser));
    ASSERT_TRUE(navigation);
    auto* sites = dynamic_cast<WebServicesViewController*>(navigation->topViewController());
    ASSERT_TRUE(sites);
    ASSERT_EQ(sites->tableView().numberOfRowsInSection(0), 1);
    sites->didSelectRowAtIndexPath(sites->tableView(), ui::IndexPath::forRow(0, 0));
    settle();
    EXPECT_EQ(overBrowser(*browser), nullptr);
    EXPECT_TRUE(shown(*browser, "A site"));
}

}  // namespace
}  // namespace webbrowsertest
