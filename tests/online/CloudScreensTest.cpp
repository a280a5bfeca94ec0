// The Cloud screens (online storage list, Cloud settings, link and account screens) and the
// book-scanning source, on a headless phone against local HTTPS peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/ContentInfo.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/StringUtil.h"
#include "core/PathUtils.h"
#include "dialogs/DialogTestSupport.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "online/Cloud/CloudLoginController.h"
#include "online/Cloud/CloudCreateAccountController.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "online/CloudSettingsViewController.h"
#include "online/ContentsSourceDelegate.h"
#include "online/ContentsSourceDIGITIZER.h"
#include "online/OnlineStorageListViewController.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"

using namespace korvane;
using kvtest::HttpReply;
using kvtest::jsonReply;
using kvtest::HttpTestServer;

namespace {

class CloudScreensTest : public ::testing::Test {
protected:
    // Order matters here. The TLS server must already be running, because its port and certificate
    // feed the endpoints. The home directory is set before initGlobalPaths so the documents path
    // lands in the temporary home. Defaults are reset before the session is made, so no
    // credentials stored by an earlier test can link it. Both endpoint hosts point at the same
    // local server.
    void SetUp() override {
        ASSERT_TRUE(api.isRunning());
        screen = std::make_unique<dialogtest::AppScreen>();
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Documents");
        std::filesystem::create_directories(home / "Library");
        initGlobalPaths();
        fnd::UserDefaults::standard().resetForTesting();
        // Kept so TearDown can put the real endpoints back for later tests.
        saved = CloudRestClient::serviceEndpoints();
        const std::string host = "127.0.0.1:" + std::to_string(api.port());
        CloudRestClient::setServiceEndpoints({host, host, api.certificatePath()});
        session = CloudSession::initWithConsumerKey("ck", "cs");
        CloudSession::setSharedSession(session);
        root = std::make_shared<ui::ViewController>();
        navigation = std::make_shared<ui::NavigationController>(root);
        screen->window->setRootViewController(navigation.get());
        settle();
    }
    void TearDown() override {
        // Alerts are dismissed before the window loses its root controller. Then the shared
        // session, the endpoints and the scanning-service override are each reset, so none of them
        // reaches the next test.
        ui::AlertView::dismissAll();
        screen->window->setRootViewController(nullptr);
        navigation.reset();
        root.reset();
        CloudSession::setSharedSession(nullptr);
        CloudRestClient::setServiceEndpoints(saved);
        ContentsSourceDIGITIZER::setServiceForTesting(std::nullopt, std::nullopt);
    }
    // Advances the headless host 0.6 seconds so that pushes, pops and alert dismissals started
    // before it can complete.
    void settle() { screen->host.advance(0.6); }
    bool waitFor(const std::function<bool()>& done) { return kvtest::runMainLoopUntil(done); }
    // Runs the main loop until the front alert carries the title and returns whatever frontAlert
    // last gave, so callers assert on the result before pressing.
    std::shared_ptr<ui::AlertView> waitForAlert(const std::string& title) {
        std::shared_ptr<ui::AlertView> alert;
        waitFor([&] {
            alert = ui::AlertView::frontAlert();
            return alert && alert->title() == title;
        });
        return alert;
    }
    // Presses the first button whose title matches, then settles so its action and the dismissal
    // run; with no match it records a failure and the test goes on.
    void press(const std::shared_ptr<ui::AlertView>& alert, const std::string& button) {
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            if (alert->buttonTitleAtIndex(i) == button) {
                alert->pressButton(i);
                settle();
                return;
            }
        ADD_FAILURE() << "no button " << button;
    }
    std::string docs(const std::string& name) const { return getDocumentsPath() + "/" + name; }

    // Members are built in declaration order, so the server is up when the fixture is constructed
    // and SetUp only checks that it runs.
    HttpTestServer api{HttpTestServer::Kind::TLS};
    std::unique_ptr<dialogtest::AppScreen> screen;
    kvtest::TempDir home;
    CloudServiceEndpoints saved;
    std::shared_ptr<CloudSession> session;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> navigation;
};

// Records each bookshelf path the list reports adding, in order.
struct TreeListener : OnlineStorageListViewDelegate {
    std::vector<std::string> added;
    void onlineStorageListViewControllerAdded(OnlineStorageListViewController&, const std::string& path) override {
        added.push_back(path);
    }
};

TEST_F(CloudScreensTest, TheOnlineStorageListMakesOneCloudBookshelf) {
    // The Cloud bookshelf is then made elsewhere, at a path that is not this folder.
    std::filesystem::create_directories(docs("Cloud"));  // a plain folder of that name
    TreeListener tree;
    auto list = std::make_shared<OnlineStorageListViewController>(&tree);
    navigation->pushViewController(list, false);
    settle();
    EXPECT_EQ(list->title(), "Online Storages");
    ASSERT_EQ(list->tableView().numberOfRowsInSection(0), 1);
    EXPECT_EQ(list->tableView().cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->textLabel().text(), "Cloud");

    // Selecting the single row adds a bookshelf, tells the delegate its path and pushes the Cloud
    // settings screen for it.
    list->didSelectRowAtIndexPath(list->tableView(), ui::IndexPath::forRow(0, 0));
    settle();
    ASSERT_EQ(tree.added.size(), 1u);
    EXPECT_NE(tree.added[0], docs("Cloud"));
    // The new folder's property records the network type 'cloud'.
    EXPECT_EQ(FolderProperty::getNetworkTypeByPath(tree.added[0]), std::optional<std::string>("cloud"));
    auto* settings = dynamic_cast<CloudSettingsViewController*>(navigation->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->folderPropertyPath(), tree.added[0]);

    // A second Cloud bookshelf is refused.
    navigation->popViewController(false);
    settle();
    // With a Cloud bookshelf already present, the same action raises an alert instead of adding,
    // so the delegate still holds one path.
    list->onCloud();
    auto alert = waitForAlert("Cloud already exists.");
    ASSERT_TRUE(alert);
    press(alert, "OK");
    EXPECT_EQ(tree.added.size(), 1u);
}

// Logs the settings screen's sign-in and sign-out calls in the order they arrive.
struct SettingsListener : CloudSettingsViewDelegate {
    std::vector<std::string> heard;
    void cloudSettingsViewControllerSignedIn(CloudSettingsViewController&) override { heard.push_back("in"); }
    void cloudSettingsViewControllerSignedOut(CloudSettingsViewController&) override { heard.push_back("out"); }
};

TEST_F(CloudScreensTest, SigningInShowsTheStorageAndSigningOutKeepsTheName) {
    std::string folder;
    // The folder actually made comes back through the out parameter, and that path is what the
    // screen and FolderProperty are given.
    ASSERT_TRUE(FileUtil::createCloudDirectory(docs("Cloud"), &folder));
    SettingsListener listener;
    auto settings = std::make_shared<CloudSettingsViewController>(folder, &listener);
    navigation->pushViewController(settings, false);
    settle();
    ui::TableView& table = *settings->tableView();
    ASSERT_FALSE(settings->linked());
    // While unlinked, the table has three sections with two rows in the first; a sign-in adds a
    // fourth.
    ASSERT_EQ(table.numberOfSections(), 3);
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);

    // A refused sign-in is told.
    api.on("/0/token", jsonReply(R"({"error": "Unknown user"})", 401));
    settings->usernameTextField()->setText("ann@example.com");
    settings->passwordTextField()->setText("secret");
    // Row 0 of section 1 starts the sign-in; the 401 reply must produce the alert and no delegate
    // call.
    settings->didSelectRowAtIndexPath(table, ui::IndexPath::forRow(0, 1));
    auto alert = waitForAlert("Unable to Sign in");
    ASSERT_TRUE(alert);
    press(alert, "OK");
    EXPECT_FALSE(settings->linked());
    EXPECT_TRUE(listener.heard.empty());

    // A sign-in: the name is kept in the folder, the storage rows show the account's quota.
    api.on("/0/token", jsonReply(R"({"token": "t", "secret": "s", "uid": 7})"));
    api.on("/0/account/info", jsonReply(R"({"display_name": "Ann", "uid": 7, "quota_info": {"quota": 1048576, "normal": 262144, "shared": 0}})"));
    settings->didSelectRowAtIndexPath(table, ui::IndexPath::forRow(0, 1));
    // Linking completes before the account info arrives, so the wait also requires a nonzero
    // quota.
    ASSERT_TRUE(waitFor([&] { return settings->linked() && settings->accountInfo().quota().totalBytes() > 0; }));
    EXPECT_EQ(listener.heard, std::vector<std::string>{"in"});
    ASSERT_EQ(table.numberOfSections(), 4);
    FolderProperty stored(folder);
    ASSERT_TRUE(stored.networkSettings());
    EXPECT_EQ((*stored.networkSettings())["username"].toString(), std::optional<std::string>("ann@example.com"));
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->detailTextLabel()->text(), "ann@example.com");
    const std::string used = table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1))->detailTextLabel()->text();
    const std::string free = table.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 1))->detailTextLabel()->text();
    // Used space shows the normal figure, 262144, and free space shows the quota less it, 1048576
    // - 262144 = 786432 bytes.
    EXPECT_EQ(used, StringUtil::getDisplayStringForByteSize(262144));
    EXPECT_EQ(free, StringUtil::getDisplayStringForByteSize(1048576 - 262144));
    // The typed address went to the service.
    const auto token = api.requestsFor("/0/token").back();
    EXPECT_NE((token.target + token.body).find("ann%40example.com"), std::string::npos) << token.target;

    // Signing out asks first; the stored name stays.
    settings->didSelectRowAtIndexPath(table, ui::IndexPath::forRow(0, 2));
    alert = waitForAlert("Sign out");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Are you sure you want to sign out?");
    press(alert, "Sign out");
    // Sign-out unlinks the shared session too, and the delegate hears 'out' after 'in'.
    EXPECT_FALSE(settings->linked());
    EXPECT_FALSE(session->isLinked());
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"in", "out"}));
    EXPECT_EQ(table.numberOfSections(), 3);
    // value_or supplies an empty dictionary, so a missing settings entry fails the comparison
    // instead of reading an empty optional.
    EXPECT_EQ(FolderProperty(folder).networkSettings().value_or(fnd::Dictionary())["username"].toString(),
              std::optional<std::string>("ann@example.com"));

    // Removing the bookshelf deletes the folder and goes back to the list's root.
    settings->didSelectRowAtIndexPath(table, ui::IndexPath::forRow(0, 2));
    alert = waitForAlert("Remove Cloud Folder");
    ASSERT_TRUE(alert);
    press(alert, "Remove");
    // The folder is removed asynchronously, so the test waits for it before checking the
    // navigation stack.
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(folder); }));
    settle();
    EXPECT_EQ(navigation->topViewController(), root.get());
}

// ---- the book-scanning source ----

struct SourceListener : ContentsSourceDelegate {
    // Counts reloads and keeps failures; a failure reported without an error is stored as domain
    // 'none', code 0, so it still counts.
    int reloads = 0;
    std::vector<fnd::Error> failures;
    void contentsSourceDidReload(ContentsSource&) override { ++reloads; }
    void contentsSourceFailed(ContentsSource&, const std::optional<fnd::Error>& e) override {
        failures.push_back(e.value_or(fnd::Error("none", 0)));
    }
};

TEST_F(CloudScreensTest, TheScanningServiceListsShelvesAndBooksOverHTTPS) {
    // Points the scanning service at the local TLS server and trusts its certificate; TearDown
    // clears this with two nullopts.
    ContentsSourceDIGITIZER::setServiceForTesting("https://127.0.0.1:" + std::to_string(api.port()), api.certificatePath());
    // The '+' in this stored email shows the form encoding checked below.
    fnd::UserDefaults::standard().setObject(ContentsSourceDIGITIZER::kEmailKey, "me+scan@example.com");
    auto source = std::make_shared<ContentsSourceDIGITIZER>();
    SourceListener listener;
    source->setDelegate(&listener);
    const std::string shelves = docs("DIGITIZER");
    std::filesystem::create_directories(shelves);
    source->setBaseDirectory(getDocumentsPath());
    source->setDirectory(shelves);

    // The shelf address uses http, yet the TLS-only server later receives the shelf request, so
    // the source fetches it over HTTPS.
    const std::string shelfURL = "http://127.0.0.1:" + std::to_string(api.port()) + "/shelf?id=1";
    // Shelf 'b' has an id that climbs out of the folder; the listing below shows it placed as
    // shelves/Escape, with the '..' parts dropped.
    api.on("/api_list.php", jsonReply(R"({"shelf_list": {"a": {"shelf_id": "Novels", "shelf_url": ")" + shelfURL +
                                 R"("}, "b": {"shelf_id": "../../Escape", "shelf_url": "https://x/"}}})"));
    source->reload();
    ASSERT_TRUE(waitFor([&] { return listener.reloads == 1; }));
    const auto posted = api.requestsFor("/api_list.php");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The form body carries the stored email with '+' encoded as %2B and '@' left as is, followed
    // by a fixed password value.
    EXPECT_EQ(posted[0].body, "email=me%2Bscan@example.com&password=vaxo");
    ASSERT_EQ(source->directories().size(), 2u);
    std::vector<std::string> paths;
    for (const auto& d : source->directories()) paths.push_back(d->path());
    EXPECT_NE(std::find(paths.begin(), paths.end(), shelves + "/Novels"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), shelves + "/Escape"), paths.end());
    // The lookup finds the Novels shelf from 'novels.pdf', so a different case and a trailing
    // extension still match.
    EXPECT_EQ(source->getURLOfDirectory(shelves + "/novels.pdf"), std::optional<std::string>(shelfURL));

    // The books of one shelf: its address goes over HTTPS; titles become safe names; a book that
    // is on the device already is listed from its file.
    std::filesystem::create_directories(shelves + "/Novels");
    // A minimal PDF file under the name the first book's title maps to.
    kvtest::writeFile(shelves + "/Novels/Kept", "%PDF-1.4\n%%EOF\n");
    // Titles map to file names: 'Kept' stays as is, '../secret/New' becomes its last part 'New',
    // and '..' becomes 'Unknown.pdf', so no name leaves the shelf folder.
    api.on("/shelf", jsonReply(R"({"book": {"1": {"title": "Kept", "download_url": "https://d/1", "amazon_image_middle": "https://i/1"},
                                      "2": {"title": "../secret/New", "download_url": "https://d/2"},
                                      "3": {"title": "..", "download_url": "https://d/3"}}})"));
    source->setDirectory(shelves + "/Novels");
    source->setURL(shelfURL);
    source->reload();
    ASSERT_TRUE(waitFor([&] { return listener.reloads == 2; }));
    ASSERT_EQ(api.requestsFor("/shelf").size(), 1u);
    std::map<std::string, std::shared_ptr<ContentInfo>> books;
    for (const auto& c : source->contents()) books[c->path()] = c;
    ASSERT_EQ(books.size(), 3u);
    for (const auto& name : {"Kept", "New", "Unknown.pdf"}) {
        SCOPED_TRACE(name);
        auto it = books.find(shelves + "/Novels/" + name);
        ASSERT_NE(it, books.end());
        // All three stay downloadable, the one already on the device included.
        EXPECT_TRUE(it->second->downloadable());
    }
    // The thumbnail comes from the image field of that book's entry.
    EXPECT_EQ(books[shelves + "/Novels/Kept"]->urlThumbnail(), std::optional<std::string>("https://i/1"));

    // A reply that is no JSON lists nothing new and still reports; a failed call is reported.
    api.on("/shelf", jsonReply("not json"));
    source->reload();
    ASSERT_TRUE(waitFor([&] { return listener.reloads == 3; }));
    // After the unreadable reply, the earlier three books remain listed.
    EXPECT_EQ(source->contents().size(), 3u);
    // Nothing answers on port 1, so the next request fails to connect and the delegate gets an
    // error in the URL error domain.
    ContentsSourceDIGITIZER::setServiceForTesting("https://127.0.0.1:1", api.certificatePath());
    source->setDirectory(shelves);
    source->reload();
    ASSERT_TRUE(waitFor([&] { return !listener.failures.empty(); }));
    EXPECT_EQ(listener.failures.back().domain, fnd::kURLErrorDomain);
    // The delegate is cleared before the listener on the stack goes away.
    source->setDelegate(nullptr);
}

// ---- the link and account screens ----

struct LinkOwner : CloudLoginControllerDelegate {
    std::vector<std::string> heard;
    void loginControllerDidLogin(CloudLoginController&) override { heard.push_back("login"); }
    void loginControllerDidCancel(CloudLoginController&) override { heard.push_back("cancel"); }
};

TEST_F(CloudScreensTest, TheLinkScreenChecksItsFieldsAndTellsItsOwner) {
    LinkOwner owner;
    auto link = std::make_shared<CloudLoginController>(&owner);
    // The link screen is shown modally from the root; on success it dismisses itself, as the final
    // check shows.
    link->presentFromController(*root);
    settle();
    EXPECT_EQ(link->title(), "Link Account");

    // Each case leaves one field empty and expects that field's alert title and message.
    struct Case {
        std::string email, password;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"", "x", "Email Required", "Please enter your email."},
        {"ann@example.com", "", "Password Required", "Please enter you password."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        link->emailField()->setText(c.email);
        link->passwordField()->setText(c.password);
        link->didPressLogin();
        auto alert = waitForAlert(c.title);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), c.message);
        press(alert, "OK");
    }

    // The service's own words, then the way in.
    link->emailField()->setText("ann@example.com");
    link->passwordField()->setText("secret");
    // A 400 reply whose error is an object keyed by field; the alert shows the message inside it,
    // 'Wrong password'.
    api.on("/0/token", jsonReply(R"({"error": {"password": "Wrong password"}})", 400));
    link->didPressLogin();
    // The loading view appears as soon as login is pressed and is gone by the time the alert
    // shows.
    EXPECT_TRUE(link->loadingView() != nullptr);
    auto alert = waitForAlert("Unable to Login");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Wrong password");
    EXPECT_EQ(link->loadingView(), nullptr);
    press(alert, "OK");
    api.on("/0/token", jsonReply(R"({"token": "t", "secret": "s", "uid": 7})"));
    link->didPressLogin();
    // After the token arrives, the owner hears one 'login', the session is linked and the modal is
    // dismissed.
    ASSERT_TRUE(waitFor([&] { return !owner.heard.empty(); }));
    settle();
    EXPECT_EQ(owner.heard, std::vector<std::string>{"login"});
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(root->modalViewController(), nullptr);
}

TEST_F(CloudScreensTest, AnAccountIsMadeThenLinked) {
    LinkOwner owner;
    auto link = std::make_shared<CloudLoginController>(&owner);
    link->presentFromController(*root);
    settle();
    // Creating an account pushes the create screen onto the link screen's own navigation
    // controller, taken here from the top of its stack.
    link->didPressCreateAccount();
    settle();
    ASSERT_FALSE(link->navigationController()->viewControllers().empty());
    auto create = std::dynamic_pointer_cast<CloudCreateAccountController>(link->navigationController()->viewControllers().back());
    ASSERT_TRUE(create);
    // First name is the first field checked, so its alert comes first.
    create->didPressCreateAccount();  // nothing filled in
    auto alert = waitForAlert("First Name Required");
    ASSERT_TRUE(alert);
    press(alert, "OK");
    create->firstNameField()->setText("Ann");
    create->lastNameField()->setText("Lee");
    create->emailField()->setText("ann@example.com");
    create->passwordField()->setText("secret");
    // Both calls are served: account creation, then a token request that links the new account;
    // the owner hears 'login', not a separate creation event.
    api.on("/0/account", jsonReply(R"({})"));
    api.on("/0/token", jsonReply(R"({"token": "t", "secret": "s", "uid": 7})"));
    create->didPressCreateAccount();
    ASSERT_TRUE(waitFor([&] { return !owner.heard.empty(); }));
    settle();
    EXPECT_TRUE(create->hasCreatedAccount());
    EXPECT_EQ(owner.heard, std::vector<std::string>{"login"});
    EXPECT_EQ(api.requestsFor("/0/account").size(), 1u);
    EXPECT_EQ(root->modalViewController(), nullptr);
}

}  // namespace
