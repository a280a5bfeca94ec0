/*
 * Checks TextFieldViewController, the text-field rows from the cell factory, and AlertPrompt's
 * field over a system alert. Presenter puts a root controller on the window and presents the text
 * screen from it. Names records the delegate's enter and cancel calls, while Silent answers
 * nothing and is used to check that Cancel closes the screen without any answer. Taps go to the
 * centre of a bar button item's view.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/AlertPrompt.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/TableViewCellUtils.h"
#include "dialogs/TextFieldViewController.h"
#include "ui/BarButtonItem.h"
#include "ui/Keyboard.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"

using gfx::Point;
using gfx::Rect;
using Log = std::vector<std::string>;

namespace {

// Logs entered text in brackets so that spaces and an empty string stay visible.
struct Names : korvane::TextFieldViewDelegate {
    void textFieldViewControllerOnEnter(korvane::TextFieldViewController&, const std::string& text) override {
        log.push_back("enter [" + text + "]");
    }
    void textFieldViewControllerOnCancel(korvane::TextFieldViewController&) override { log.push_back("cancel"); }
    Log log;
};

// A delegate that answers nothing.
struct Silent : korvane::TextFieldViewDelegate {};

// Taps the centre of a bar button item's view. An item without a view fails the assertion, and the
// tap is then skipped.
void tapItem(host::HeadlessHost& host, const std::shared_ptr<ui::BarButtonItem>& item) {
    ASSERT_TRUE(item && item->view());
    Rect r = item->view()->convertRectTo(item->view()->bounds(), nullptr);
    host.tap(Point(r.midX(), r.midY()));
}

// A root screen on the window that presents the text screen.
struct Presenter {
    // Installs the root controller on the window; the destructor removes it, so each case leaves
    // no root controller behind.
    explicit Presenter(dialogtest::AppScreen& s) : screen(s), root(std::make_shared<ui::ViewController>()) {
        s.window->setRootViewController(root.get());
    }
    ~Presenter() { screen.window->setRootViewController(nullptr); }
    // Presents with title New Folder, placeholder Folder name and starting text Untitled, then
    // advances 0.6 s so the presentation is done before the caller reads the screen.
    std::shared_ptr<korvane::TextFieldViewController> present(korvane::TextFieldViewDelegate* d) {
        auto c = std::make_shared<korvane::TextFieldViewController>(d, "New Folder", std::string("Folder name"),
                                                                    std::string("Untitled"));
        c->presentFromController(*root);
        screen.host.advance(0.6);
        return c;
    }
    dialogtest::AppScreen& screen;
    std::shared_ptr<ui::ViewController> root;
};

}  // namespace

// Without a title the field starts 9 points in; with one it starts at x 100.
TEST(TableViewCellFactory, TextFieldRows) {
    struct Case {
        std::optional<std::string> title;
        Rect frame;
    };
    for (const Case& c : {Case{std::nullopt, Rect(9, 11, 311, 24)}, Case{std::string("Name"), Rect(100, 11, 190, 24)}}) {
        auto field = std::make_shared<ui::TextField>();
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        auto row = korvane::cell(c.title, field);
        EXPECT_EQ(row->selectionStyle(), ui::TableViewCellSelectionStyle::None);
        EXPECT_EQ(row->textLabel().text(), c.title.value_or(""));
        EXPECT_EQ(field->superview(), &row->contentView());
        // The factory is expected to replace the RoundedRect border with none.
        EXPECT_EQ(field->borderStyle(), ui::TextBorderStyle::None);
        EXPECT_EQ(field->frame(), c.frame);
        // The field grows and shrinks with the row.
        row->setFrame(Rect(0, 0, 300, 54));
        row->layoutIfNeeded();
        // Resizing the row to 300x54 narrows the field by 20 and raises its height from 24 to 34,
        // the 10 extra points of row height.
        EXPECT_EQ(field->frame(), Rect(c.frame.origin, gfx::Size(c.frame.size.width - 20, 34)));
    }
}

// The field is cleared and the case's text typed. A cancel case taps the left item. Text not
// ending in a newline taps Done on the right, and a trailing newline presses return instead. An
// empty name gives no call. Entering keeps the screen presented, and only Cancel closes it.
TEST(TextFieldViewController, EnterAndCancel) {
    struct Case {
        const char* name;
        std::string typed;  // replaces the text; "\n" at the end presses return
        bool cancel;        // Cancel instead of Done
        Log expected;
        bool stillOpen;
    };
    const Case cases[] = {
        {"an empty name does nothing", "", false, {}, true},
        {"Done enters the name", "Comics", false, {"enter [Comics]"}, true},
        {"return enters too", "Manga\n", false, {"enter [Manga]"}, true},
        {"return on an empty name does nothing", "\n", false, {}, true},
        {"cancel closes the screen", "Comics", true, {"cancel"}, false},
    };
    for (const Case& c : cases) {
        dialogtest::AppScreen s;
        Presenter p(s);
        Names names;
        auto screen = p.present(&names);
        ASSERT_EQ(p.root->modalViewController(), screen->navigationController()) << c.name;
        ui::TextField& field = screen->textFolderName();
        EXPECT_TRUE(field.isFirstResponder()) << c.name;
        EXPECT_EQ(field.text(), "Untitled");
        // Replace the starting text with what the case types.
        field.clearText();
        s.host.typeText(c.typed);
        if (c.cancel)
            tapItem(s.host, screen->navigationItem().leftBarButtonItem());
        else if (c.typed.empty() || c.typed.back() != '\n')
            tapItem(s.host, screen->navigationItem().rightBarButtonItem());
        s.host.advance(0.6);
        EXPECT_EQ(names.log, c.expected) << c.name;
        EXPECT_EQ(p.root->modalViewController() != nullptr, c.stillOpen) << c.name;
        // Once the delegate has been told anything, the field must have given up first responder.
        if (!c.expected.empty()) {
            EXPECT_FALSE(field.isFirstResponder()) << c.name;
        }
        // Dismissed without animation so the next case starts with no modal controller.
        p.root->dismissModalViewController(false);
    }
}

TEST(TextFieldViewController, TheScreenItself) {
    // Runs on a phone at scale 2 and a tablet at scale 1; the tablet must use a form sheet and the
    // phone full screen.
    for (auto [device, scale] : {std::pair{host::DeviceKind::Phone, 2.0}, std::pair{host::DeviceKind::Tablet, 1.0}}) {
        dialogtest::AppScreen s(host::HeadlessOptions{.device = device, .scale = scale});
        Presenter p(s);
        Silent silent;
        auto screen = p.present(&silent);
        auto* navigation = screen->navigationController();
        ASSERT_TRUE(navigation);
        EXPECT_EQ(navigation->modalPresentationStyle(), device == host::DeviceKind::Tablet
                                                            ? ui::ModalPresentationStyle::FormSheet
                                                            : ui::ModalPresentationStyle::FullScreen);
        EXPECT_EQ(screen->title(), "New Folder");
        EXPECT_EQ(screen->contentSizeForViewInPopover(), gfx::Size(400, 580));
        ASSERT_TRUE(screen->tableView());
        EXPECT_EQ(screen->tableView()->style(), ui::TableViewStyle::Grouped);
        ui::TextField& field = screen->textFolderName();
        EXPECT_EQ(field.placeholder(), "Folder name");
        EXPECT_EQ(field.returnKeyType(), ui::ReturnKeyType::Done);
        EXPECT_EQ(field.clearButtonMode(), ui::TextFieldViewMode::Always);
        EXPECT_EQ(field.autocapitalizationType(), ui::TextAutocapitalizationType::None);
        EXPECT_EQ(field.autocorrectionType(), ui::TextAutocorrectionType::No);
        EXPECT_FALSE(navigation->isNavigationBarHidden());
        EXPECT_EQ(screen->navigationItem().leftBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Cancel);
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Done);
        // On screen: the starting text in dark letters on the row's white, below the bar.
        dialogtest::Frame f(s.host);
        Rect r = field.convertRectTo(field.bounds(), nullptr);
        int ink = 0;
        // Counts dark samples in the field's first 80 points along its middle line, where the
        // starting text is drawn.
        for (double x = r.minX(); x < r.minX() + 80; x += 0.5)
            if (uitest::unpack(f.at(Point(x, r.midY()))).r < 100) ++ink;
        EXPECT_GT(ink, 4);
        // Near the field's top right, away from the text, the row must read white.
        EXPECT_TRUE(uitest::near(f.at(Point(r.maxX() - 40, r.minY() + 2)), 255, 255, 255, 4));
        Rect bar = navigation->navigationBar().convertRectTo(navigation->navigationBar().bounds(), nullptr);
        // The navigation bar must end above the field.
        EXPECT_LT(bar.maxY(), r.minY());
        // Cancel closes the screen even when the delegate does not answer it.
        tapItem(s.host, screen->navigationItem().leftBarButtonItem());
        // With the Silent delegate, Cancel must still close the screen.
        s.host.advance(0.6);
        EXPECT_EQ(p.root->modalViewController(), nullptr);
    }
}

// The prompt must add its text field as its own subview at (12,45), 260x25, over the blank
// two-line message, and make it first responder. It must also move up 130 points through a
// translation transform. Pressing button 1 hands the typed text to the delegate through
// enteredText().
TEST(AlertPrompt, FieldOverTheAlert) {
    dialogtest::AppScreen s;
    struct Clicks : ui::AlertViewDelegate {
        // Casts back to AlertPrompt to read the field's text at the moment of the click.
        void alertViewClickedButtonAtIndex(ui::AlertView& a, int i) override {
            log.push_back(std::to_string(i) + " " + static_cast<korvane::AlertPrompt&>(a).enteredText());
        }
        Log log;
    } clicks;
    auto prompt = std::make_shared<korvane::AlertPrompt>("Name", "\n\n", &clicks, std::string("Cancel"), "OK");
    prompt->show();
    s.host.runUntilIdle();
    EXPECT_EQ(prompt->textField().superview(), prompt.get());
    EXPECT_EQ(prompt->textField().frame(), Rect(12, 45, 260, 25));
    EXPECT_TRUE(prompt->textField().isFirstResponder());
    EXPECT_EQ(prompt->transform(), gfx::AffineTransform::makeTranslation(0, -130));
    s.host.typeText("Shelf");
    prompt->pressButton(1);
    EXPECT_EQ(clicks.log, Log{"1 Shelf"});
}
