/*
 * Runs the Cloud account-creation screen, pushed from the link screen. A four-row grouped table
 * holds first name, last name, e-mail and password fields. A footer button (or a "Create" bar
 * button on phones) checks the fields and asks the REST client to create the account. Once
 * creation succeeds, it logs in with the same e-mail and password. A successful login dismisses
 * the whole modal stack through the link screen and reports to that screen's delegate. While a
 * request runs, setWorking blocks touches and shows either an inline spinner (tablet) or a
 * full-window loading overlay (phone).
 */
#include "online/Cloud/CloudCreateAccountController.h"

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "online/Cloud/CloudLoadingView.h"
#include "online/Cloud/CloudLoginController.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace korvane {
namespace {

// Builds one entry field with autocorrection off. Words capitalisation applies only to plain,
// non-secure Default-keyboard fields (the two name fields); the e-mail and password fields get
// none. The secure password field gets a Go return key and the others Next, which matches how
// textFieldShouldReturn either advances or submits.
std::shared_ptr<ui::TextField> makeField(const std::string& placeholder, bool secure, ui::KeyboardType keyboard,
                                         ui::TextFieldDelegate* delegate) {
    auto field = std::make_shared<ui::TextField>();
    field->setPlaceholder(placeholder);
    field->setSecureTextEntry(secure);
    field->setKeyboardType(keyboard);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(keyboard == ui::KeyboardType::Default && !secure ? ui::TextAutocapitalizationType::Words
                                                                                      : ui::TextAutocapitalizationType::None);
    field->setReturnKeyType(secure ? ui::ReturnKeyType::Go : ui::ReturnKeyType::Next);
    field->setDelegate(delegate);
    return field;
}

// Shows a one-button OK alert with no delegate; each validation and failure path uses it.
void alert(const std::string& title, const std::string& message) {
    std::make_shared<ui::AlertView>(title, message, nullptr, fnd::L("OK"))->show();
}

}  // namespace

CloudCreateAccountController::CloudCreateAccountController() {
    setTitle(fnd::L(isTablet() ? "Create Cloud Account" : "Create Account"));
}

// Detaching as the client's delegate stops late REST callbacks from reaching a destroyed
// controller, and finishDismiss takes any overlay off the key window.
CloudCreateAccountController::~CloudCreateAccountController() {
    if (restClient_) restClient_->setDelegate(nullptr);
    if (loadingView_) loadingView_->finishDismiss();
}

// Lazily makes the REST client on first use. It reuses the shared session, or creates one and
// installs it as the shared session so later clients find it.
CloudRestClient& CloudCreateAccountController::restClient() {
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

// The order here is both the table row order and the Next-key order: row 0 is first name and row 3
// is password.
std::vector<std::shared_ptr<ui::TextField>> CloudCreateAccountController::fields() const {
    return {firstNameField_, lastNameField_, emailField_, passwordField_};
}

void CloudCreateAccountController::loadView() {
    const gfx::Rect frame = ui::Screen::mainScreen().applicationFrame();
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect(0, 0, frame.size.width, frame.size.height), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    firstNameField_ = makeField(fnd::L("John"), false, ui::KeyboardType::Default, this);
    lastNameField_ = makeField(fnd::L("Appleseed"), false, ui::KeyboardType::Default, this);
    emailField_ = makeField(fnd::L("you@example.com"), false, ui::KeyboardType::EmailAddress, this);
    passwordField_ = makeField(fnd::L("Required"), true, ui::KeyboardType::Default, this);
    firstNameCell_ = cell(std::optional<std::string>(fnd::L("First Name")), firstNameField_);
    lastNameCell_ = cell(std::optional<std::string>(fnd::L("Last Name")), lastNameField_);
    emailCell_ = cell(std::optional<std::string>(fnd::L("Email")), emailField_);
    passwordCell_ = cell(std::optional<std::string>(fnd::L("Password")), passwordField_);

    // The button and bar-item closures capture only a weak reference, so the views this controller
    // owns never keep it alive; a press after destruction does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The footer is 70 points high and the button is centred at y = 35, its vertical middle.
    footerView_ = std::make_shared<ui::View>(gfx::Rect(0, 0, frame.size.width, 70));
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    gfx::ImagePtr image = loadImageNamed("cloud_create_account_button.png");
    button->setImage(ui::StretchableImage(image));
    button->setImage(ui::StretchableImage(loadImageNamed("cloud_create_account_button_down.png")), ui::kControlStateHighlighted);
    if (image) button->setFrame(gfx::Rect(0, 0, image->size().width, image->size().height));
    button->setCenter(gfx::Point(frame.size.width / 2, 35));
    button->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto s = weak.lock()) static_cast<CloudCreateAccountController&>(*s).didPressCreateAccount();
    }, ui::kControlEventTouchUpInside);
    footerView_->addSubview(button);
    // Spinner used only on tablets by setWorking; it hides itself whenever it is stopped.
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setCenter(gfx::Point(frame.size.width / 2, 20));
    tableView_->addSubview(activityIndicator_);
    setView(tableView_);
    // Phones get a "Create" bar button as a second way to submit besides the footer button.
    if (!isTablet()) {
        navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle(
            fnd::L("Create"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
                if (auto s = weak.lock()) static_cast<CloudCreateAccountController&>(*s).didPressCreateAccount();
            }));
    }
}

bool CloudCreateAccountController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isTablet() || orientation == ui::InterfaceOrientation::Portrait;
}

// One section with a fixed four rows, one per field.
int CloudCreateAccountController::numberOfRowsInSection(ui::TableView&, int) { return 4; }

std::shared_ptr<ui::TableViewCell> CloudCreateAccountController::cellForRowAtIndexPath(ui::TableView&,
                                                                                      const ui::IndexPath& indexPath) {
    switch (indexPath.row) {
        case 0: return firstNameCell_;
        case 1: return lastNameCell_;
        case 2: return emailCell_;
        // Any row other than 0 to 2 falls back to the password cell.
        default: return passwordCell_;
    }
}

std::shared_ptr<ui::View> CloudCreateAccountController::viewForFooterInSection(ui::TableView&, int) { return footerView_; }

std::optional<double> CloudCreateAccountController::heightForFooterInSection(ui::TableView&, int) {
    // Before loadView has built the footer, the height is 0.
    return footerView_ ? footerView_->bounds().size.height : 0;
}

void CloudCreateAccountController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath, false);
    const auto all = fields();
    // The bounds check ignores rows outside the four fields.
    if (indexPath.row >= 0 && std::size_t(indexPath.row) < all.size()) all[std::size_t(indexPath.row)]->becomeFirstResponder();
}

bool CloudCreateAccountController::textFieldShouldReturn(ui::TextField& field) {
    const auto all = fields();
    // The loop stops one short of the end, so the password field never matches. Example: Return in
    // the e-mail field (index 2) focuses the password (index 3); Return in the password falls
    // through and submits.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i].get() == &field) {
            all[i + 1]->becomeFirstResponder();
            return true;
        }
    }
    didPressCreateAccount();
    return true;
}

void CloudCreateAccountController::didPressCreateAccount() {
    // Touching view() loads the view first, so the fields exist even if this runs before the
    // screen was shown.
    view();
    struct Required {
        const std::shared_ptr<ui::TextField>& field;
        const char* title;
        const char* message;
    };
    const Required required[] = {
        {firstNameField_, "First Name Required", "Please enter your first name."},
        {lastNameField_, "Last Name Required", "Please enter your last name."},
        {emailField_, "Email Address Required", "Please enter your email address."},
        {passwordField_, "Password Required", "Please enter your desired password"},
    };
    // Fields are checked in row order and only the first empty one is reported. Example: a first
    // name with an empty last name gives "Last Name Required" and sends nothing.
    for (const Required& r : required) {
        if (r.field->text().empty()) {
            alert(fnd::L(r.title), fnd::L(r.message));
            return;
        }
    }
    for (const auto& f : fields()) f->resignFirstResponder();
    setWorking(true);
    // After the account has been created, a retry only logs in, so the same account is never
    // created twice.
    if (hasCreatedAccount_)
        restClient().loginWithEmail(emailField_->text(), passwordField_->text());
    else
        restClient().createAccount(emailField_->text(), passwordField_->text(), firstNameField_->text(),
                                   lastNameField_->text());
}

// Touches are blocked for the duration. The overlay is created at most once and is dismissed
// without animation before being released.
void CloudCreateAccountController::setWorking(bool working) {
    view()->setUserInteractionEnabled(!working);
    if (isTablet()) {
        if (working)
            activityIndicator_->startAnimating();
        else
            activityIndicator_->stopAnimating();
    } else if (working) {
        if (!loadingView_) {
            loadingView_ = std::make_shared<CloudLoadingView>(fnd::L("Creating Account"));
            loadingView_->show();
        }
    } else if (loadingView_) {
        loadingView_->dismissAnimated(false);
        loadingView_.reset();
    }
}

// Login reuses the current field texts, which are the credentials the account was just created
// with.
void CloudCreateAccountController::restClientCreatedAccount(CloudRestClient&) {
    hasCreatedAccount_ = true;
    // The flag set here is checked by didPressCreateAccount's retry path and restClientDidLogin.
    restClient().loginWithEmail(emailField_->text(), passwordField_->text());
}

void CloudCreateAccountController::restClientCreateAccountFailedWithError(CloudRestClient&, const fnd::Error& error) {
    setWorking(false);
    // Server error text is taken through CloudLoginController::messageForError, with a generic
    // fallback.
    alert(fnd::L("Create Account Failed"), CloudLoginController::messageForError(error, fnd::L("An unknown error occured.")));
}

void CloudCreateAccountController::restClientDidLogin(CloudRestClient&) {
    // Holding a strong reference keeps this controller alive while dismissal may release the stack
    // that owns it.
    auto keep = shared_from_this();
    setWorking(false);
    std::shared_ptr<CloudLoginController> login = loginController_.lock();
    // The whole modal stack goes: the link screen's presenter dismisses it.
    if (login)
        login->dismissModalViewController(true);
    else
        dismissModalViewController(true);
    // The delegate is told only when the link screen still exists; without it, this screen just
    // dismisses itself.
    if (login && login->delegate()) login->delegate()->loginControllerDidLogin(*login);
}

void CloudCreateAccountController::restClientLoginFailedWithError(CloudRestClient&, const fnd::Error&) {
    setWorking(false);
    // With the account already created, the e-mail and password stay fixed, so the next press of
    // Create retries the login with the same values.
    emailField_->setEnabled(false);
    passwordField_->setEnabled(false);
    alert(fnd::L("Login Failed"), fnd::L("Please try again."));
}

}  // namespace korvane
