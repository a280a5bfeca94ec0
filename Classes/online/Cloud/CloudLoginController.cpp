/*
 * Runs the Cloud link screen. It is presented modally inside its own navigation controller and
 * shows a two-row e-mail and password table over a background image, with a footer holding Link
 * and Create Account buttons. Link checks both fields and asks a lazily made REST client to log
 * in. The outcome, or a cancel, dismisses the screen and is passed to the delegate. Create Account
 * pushes CloudCreateAccountController, which can also finish the flow through this controller.
 * setWorking and updateActionButton keep the phone's Link bar button enabled only while both
 * fields have text and no request is running.
 */
#include "online/Cloud/CloudLoginController.h"

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "online/Cloud/CloudCreateAccountController.h"
#include "online/Cloud/CloudLoadingView.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace korvane {
namespace {

// How far the phone table scrolls while a field is being edited.
constexpr double kEditingOffset = 150;

// Non-secure fields get the e-mail keyboard; the secure one gets the default keyboard and a Go
// return key.
std::shared_ptr<ui::TextField> makeField(const std::string& placeholder, bool secure, ui::TextFieldDelegate* delegate) {
    auto field = std::make_shared<ui::TextField>();
    field->setPlaceholder(placeholder);
    field->setSecureTextEntry(secure);
    field->setKeyboardType(secure ? ui::KeyboardType::Default : ui::KeyboardType::EmailAddress);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setReturnKeyType(secure ? ui::ReturnKeyType::Go : ui::ReturnKeyType::Next);
    field->setDelegate(delegate);
    return field;
}

// The button takes the size of its normal image; without that image it keeps its default frame.
std::shared_ptr<ui::Button> imageButton(const char* image, const char* pressed) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    gfx::ImagePtr normal = loadImageNamed(image);
    button->setImage(ui::StretchableImage(normal));
    if (pressed) button->setImage(ui::StretchableImage(loadImageNamed(pressed)), ui::kControlStateHighlighted);
    if (normal) button->setFrame(gfx::Rect(0, 0, normal->size().width, normal->size().height));
    return button;
}

}  // namespace

// A URL-domain error gives a fixed connection message. Otherwise the "error" entry of userInfo is
// used: a string as it is, or the first value of a non-empty dictionary when it converts to text.
// Anything else gives the fallback. CloudCreateAccountController shares this function.
std::string CloudLoginController::messageForError(const fnd::Error& error, const std::string& fallback) {
    if (error.domain == fnd::kURLErrorDomain) return fnd::L("There was an error connecting to Cloud.");
    auto it = error.userInfo.find("error");
    if (it != error.userInfo.end()) {
        if (const std::string* text = it->second.string()) return *text;
        if (const fnd::Dictionary* dict = it->second.dictionary(); dict && !dict->empty()) {
            if (auto first = dict->begin()->second.toString()) return *first;
        }
    }
    return fallback;
}

CloudLoginController::CloudLoginController(CloudLoginControllerDelegate* delegate) : delegate_(delegate) {
    setTitle(fnd::L("Link Account"));
}

CloudLoginController::~CloudLoginController() {
    if (restClient_) restClient_->setDelegate(nullptr);
    // Cancels the deferred updateActionButton requests registered with this controller as target.
    fnd::RunLoop::main().cancelPerformRequests(this);
    if (loadingView_) loadingView_->finishDismiss();
}

CloudRestClient& CloudLoginController::restClient() {
    if (!restClient_) {
        std::shared_ptr<CloudSession> session = CloudSession::sharedSession();
        if (!session) {
            session = CloudSession::initWithApplicationConsumer();
            CloudSession::setSharedSession(session);
        }
        restClient_ = CloudRestClient::initWithSession(session);
        restClient_->setDelegate(this);
    }
    return *restClient_;
}

void CloudLoginController::presentFromController(ui::ViewController& controller) {
    // The navigation controller owns this screen, which gives it a bar for Cancel and Link and
    // lets Create Account be pushed. Tablets show it as a form sheet.
    auto navigation = std::make_shared<ui::NavigationController>(shared_from_this());
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

void CloudLoginController::loadView() {
    const gfx::Rect frame = ui::Screen::mainScreen().applicationFrame();
    auto root = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, frame.size.width, frame.size.height));
    root->setImage(ui::StretchableImage(loadImageNamed("cloud_background.png")));
    root->setUserInteractionEnabled(true);
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(gfx::Color::clear());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    auto logo = std::make_shared<ui::ImageView>();
    if (gfx::ImagePtr image = loadImageNamed("cloud_logo.png")) {
        logo->setImage(ui::StretchableImage(image));
        // The header is 20 points taller than the logo image, and the image is centred in it.
        logo->setFrame(gfx::Rect(0, 0, frame.size.width, image->size().height + 20));
        logo->setContentMode(ui::ContentMode::Center);
    }
    tableView_->setTableHeaderView(logo);
    root->addSubview(tableView_);

    emailField_ = makeField(fnd::L("you@example.com"), false, this);
    passwordField_ = makeField(fnd::L("Required"), true, this);
    emailCell_ = cell(std::optional<std::string>(fnd::L("Email")), emailField_);
    passwordCell_ = cell(std::optional<std::string>(fnd::L("Password")), passwordField_);

    // The 110-point footer holds the Link button centred at y = 30 and the Create Account button
    // centred at y = 85.
    footerView_ = std::make_shared<ui::View>(gfx::Rect(0, 0, frame.size.width, 110));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto link = imageButton("cloud_link_button.png", "cloud_link_button_down.png");
    link->setCenter(gfx::Point(frame.size.width / 2, 30));
    link->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto s = weak.lock()) static_cast<CloudLoginController&>(*s).didPressLogin();
    }, ui::kControlEventTouchUpInside);
    auto create = imageButton("cloud_create_account.png", nullptr);
    create->setCenter(gfx::Point(frame.size.width / 2, 85));
    create->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto s = weak.lock()) static_cast<CloudLoginController&>(*s).didPressCreateAccount();
    }, ui::kControlEventTouchUpInside);
    footerView_->addSubview(link);
    footerView_->addSubview(create);

    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setCenter(gfx::Point(frame.size.width / 2, 20));
    root->addSubview(activityIndicator_);
    setView(root);

    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto s = weak.lock()) static_cast<CloudLoginController&>(*s).didPressCancel();
    }));
    if (!isTablet()) {
        linkItem_ = ui::BarButtonItem::withTitle(fnd::L("Link"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto s = weak.lock()) static_cast<CloudLoginController&>(*s).didPressLogin();
        });
        navigationItem().setRightBarButtonItem(linkItem_);
    }
    // This title is what the pushed create-account screen shows on its back button.
    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle(fnd::L("Link"), ui::BarButtonItemStyle::Plain));
    // Runs once here so the phone's Link item starts disabled while both fields are empty.
    updateActionButton();
}

void CloudLoginController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    hasAppeared_ = true;
    // Only tablets in portrait focus the e-mail field on their own.
    if (isTablet() && !isLandscape(interfaceOrientation()) && emailField_) emailField_->becomeFirstResponder();
}

void CloudLoginController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // The flag lets textFieldDidBeginEditing animate the scroll only while the screen is on
    // screen.
    hasAppeared_ = false;
}

bool CloudLoginController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isTablet() || orientation == ui::InterfaceOrientation::Portrait;
}

// ---- table ----

int CloudLoginController::numberOfRowsInSection(ui::TableView&, int) { return 2; }

std::shared_ptr<ui::TableViewCell> CloudLoginController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    // Row 0 is e-mail and every other row is password.
    return indexPath.row == 0 ? emailCell_ : passwordCell_;
}

std::shared_ptr<ui::View> CloudLoginController::viewForHeaderInSection(ui::TableView&, int) {
    auto header = std::make_shared<ui::ImageView>();
    if (gfx::ImagePtr image = loadImageNamed("cloud_link_header.png")) {
        header->setImage(ui::StretchableImage(image));
        header->setContentMode(ui::ContentMode::Center);
    }
    return header;
}

// Fixed header height of 44 points, whatever the image size.
std::optional<double> CloudLoginController::heightForHeaderInSection(ui::TableView&, int) { return 44; }

std::shared_ptr<ui::View> CloudLoginController::viewForFooterInSection(ui::TableView&, int) { return footerView_; }

std::optional<double> CloudLoginController::heightForFooterInSection(ui::TableView&, int) {
    return footerView_ ? footerView_->bounds().size.height : 0;
}

void CloudLoginController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath, false);
    // Row 0 focuses the e-mail field and row 1 the password field; other rows only get deselected.
    if (indexPath.row == 0 && emailField_) emailField_->becomeFirstResponder();
    if (indexPath.row == 1 && passwordField_) passwordField_->becomeFirstResponder();
}

// ---- fields ----

bool CloudLoginController::textFieldShouldReturn(ui::TextField& field) {
    // Return in the e-mail field moves to the password field; Return in any other field submits.
    if (&field == emailField_.get())
        passwordField_->becomeFirstResponder();
    else
        didPressLogin();
    return true;
}

void CloudLoginController::textFieldDidBeginEditing(ui::TextField&) {
    // Only on phones. The scroll is animated only once the screen has appeared, so the first focus
    // from layout does not animate.
    if (!isTablet() && tableView_) tableView_->setContentOffset(gfx::Point(0, kEditingOffset), hasAppeared_);
}

bool CloudLoginController::textFieldShouldChangeCharactersInRange(ui::TextField&, ui::TextRange, const std::string&) {
    // The field has its new text on the next turn.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The request is keyed by name and registered with this controller as target, which lets the
    // destructor cancel it. The weak capture covers a controller destroyed in between.
    fnd::RunLoop::main().performAfterDelay(this, "updateActionButton", 0, [weak] {
        if (auto s = weak.lock()) static_cast<CloudLoginController&>(*s).updateActionButton();
    });
    return true;
}

void CloudLoginController::updateActionButton() {
    // Only phones have the Link bar item, so on tablets this returns at once.
    if (!linkItem_) return;
    linkItem_->setEnabled(emailField_ && !emailField_->text().empty() && passwordField_ &&
                          !passwordField_->text().empty() && !loadingView_);
}

// ---- actions ----

void CloudLoginController::errorWithTitle(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, fnd::L("OK"));
    alert->show();
}

void CloudLoginController::didPressLogin() {
    // Loading the view first ensures the fields exist.
    view();
    if (emailField_->text().empty()) {
        errorWithTitle(fnd::L("Email Required"), fnd::L("Please enter your email."));
        return;
    }
    if (passwordField_->text().empty()) {
        errorWithTitle(fnd::L("Password Required"), fnd::L("Please enter you password."));
        return;
    }
    emailField_->resignFirstResponder();
    passwordField_->resignFirstResponder();
    // On phones the editing scroll is undone before the busy UI appears.
    if (!isTablet()) tableView_->setContentOffset(gfx::Point(0, 0), true);
    setWorking(true);
    restClient().loginWithEmail(emailField_->text(), passwordField_->text());
}

void CloudLoginController::didPressCreateAccount() {
    auto create = std::make_shared<CloudCreateAccountController>();
    // Hands itself to the create screen so that screen can dismiss the whole stack and notify this
    // controller's delegate. Nothing is pushed outside a navigation controller.
    create->setLoginController(std::static_pointer_cast<CloudLoginController>(shared_from_this()));
    if (ui::NavigationController* navigation = navigationController()) navigation->pushViewController(create, true);
}

void CloudLoginController::didPressCancel() {
    // Keeps this controller alive through the dismissal, which may release the last owner, so the
    // delegate call that follows still has a valid object.
    auto keep = shared_from_this();
    setWorking(false);
    dismissModalViewController(true);
    if (delegate_) delegate_->loginControllerDidCancel(*this);
}

// Same busy scheme as the create screen: a tablet spinner, or a phone overlay created at most
// once.
void CloudLoginController::setWorking(bool working) {
    view()->setUserInteractionEnabled(!working);
    if (isTablet()) {
        if (working)
            activityIndicator_->startAnimating();
        else
            activityIndicator_->stopAnimating();
    } else if (working) {
        if (!loadingView_) {
            loadingView_ = std::make_shared<CloudLoadingView>(fnd::L("Linking"));
            loadingView_->show();
        }
    } else if (loadingView_) {
        loadingView_->dismissAnimated(false);
        loadingView_.reset();
    }
    // Runs after loadingView_ is reset, so Link re-enables on phones as soon as the request ends,
    // provided both fields have text.
    updateActionButton();
}

void CloudLoginController::restClientDidLogin(CloudRestClient&) {
    // Keeps this controller alive through the dismissal so the delegate receives a valid object.
    auto keep = shared_from_this();
    setWorking(false);
    dismissModalViewController(true);
    if (delegate_) delegate_->loginControllerDidLogin(*this);
}

void CloudLoginController::restClientLoginFailedWithError(CloudRestClient&, const fnd::Error& error) {
    setWorking(false);
    // The server's own message is shown when messageForError finds one.
    errorWithTitle(fnd::L("Unable to Login"), messageForError(error, fnd::L("An unknown error has occurred.")));
}

}  // namespace korvane
