// The folder tree behind the Bookshelves tab on a headless device (the manual clock): nesting,
// expansion and the expand-subfolders flag, a choice coming back to the shelf, creating,
// renaming, moving and deleting folders, the destination chooser, and folder passwords.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ContentsManager.h"
#include "core/FolderProperty.h"
#include "core/FolderTreeTab.h"
#include "core/PasswordPromptFake.h"
#include "dialogs/ProgressPopupView.h"
#include "shelf/BookshelfInfoViewController.h"
#include "dialogs/TextFieldViewController.h"
#include "online/OnlineStorageListViewController.h"
#include "online/RemoteContentInfo.h"
#include "shelf/CoverImageView.h"
#include "shelf/FolderListDataSourceLocalFileSystem.h"
#include "shelf/FolderSelectorCell.h"
#include "shelf/FolderSelectorViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/ActionSheet.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/PopoverController.h"
#include "ui/TableView.h"
#include "ui/TextField.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookshelfViewController;
using korvane::FolderSelectorCell;
using korvane::FolderSelectorViewController;

namespace foldertreetest {
namespace {

Point centre(const Rect& r) { return Point(r.midX(), r.midY()); }

class FolderTreeTest : public shelftest::ShelfScreenTest {
protected:
    void SetUp() override {
        ShelfScreenTest::SetUp();
        korvane::installFolderTreeTab();
    }
    void TearDown() override {
        tree = nullptr;
        ui::ActionSheet::dismissAll();
        ShelfScreenTest::TearDown();
    }
    void folders(std::initializer_list<const char*> names) {
        for (const char* name : names) fs::create_directories(docs(name));
    }
    // Opens the shelf and its Bookshelves tab; the tree once it has listed and expanded.
    void openTree(host::HeadlessOptions options = {}) {
        open(options);
        host->tap(centre(onScreen(*shelf->tabItems()[0]->customView())));
        host->advance(1);
        tree = currentTree();
        ASSERT_TRUE(tree);
        host->advance(1);
    }
    FolderSelectorViewController* currentTree() {
        ui::ViewController* content = nullptr;
        if (auto* popover = shelf->popover(BookshelfViewController::kTabBookshelves))
            content = popover->contentViewController().get();
        else
            content = navigation->modalViewController();
        auto* nav = dynamic_cast<ui::NavigationController*>(content);
        return nav ? dynamic_cast<FolderSelectorViewController*>(nav->viewControllers().front().get()) : nullptr;
    }
    korvane::FolderListDataSourceLocalFileSystem& source() { return tree->folderListDataSource(); }
    // Each row as "name@level", "+" when it shows an expander, "-" when opened.
    std::vector<std::string> rows(FolderSelectorViewController* t = nullptr) {
        if (!t) t = tree;
        std::vector<std::string> out;
        for (int section = 0; section < 2; ++section) {
            const int n = t->folderListDataSource().numberOfRowsInSection(*t->tableView(), section);
            for (int row = 0; row < n; ++row) {
                auto cell = std::dynamic_pointer_cast<FolderSelectorCell>(t->folderListDataSource().cellForRowAtIndexPath(
                    *t->tableView(), ui::IndexPath::forRow(row, section)));
                std::string text = cell->nameLabel().text() + "@" + std::to_string(cell->indentationLevel());
                if (cell->showSubContentsButton()) text += cell->openedSubContents() ? "-" : "+";
                out.push_back(text);
            }
        }
        return out;
    }
    ui::IndexPath rowOf(const std::string& rel) {
        auto ip = source().getIndexPathByPath(rel.empty() ? docs() : docs(rel));
        EXPECT_TRUE(ip) << rel;
        return ip.value_or(ui::IndexPath{});
    }
    std::shared_ptr<FolderSelectorCell> cellOf(const std::string& rel) {
        const auto ip = rowOf(rel);
        tree->tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        host->advance(0.1);
        return std::dynamic_pointer_cast<FolderSelectorCell>(tree->tableView()->cellForRowAtIndexPath(ip));
    }
    void tapRow(const std::string& rel) {
        auto cell = cellOf(rel);
        ASSERT_TRUE(cell) << rel;
        host->tap(centre(onScreen(cell->nameLabel())));
        host->advance(1);
    }
    void tapExpander(const std::string& rel) {
        auto cell = cellOf(rel);
        ASSERT_TRUE(cell) << rel;
        host->tap(centre(onScreen(cell->expander())));
        host->advance(1);
    }
    void check(const std::string& rel) {
        tree->didSelectRowAtIndexPath(*tree->tableView(), rowOf(rel));
    }
    // Types a name into the text screen once it is up, and enters it.
    void enter(korvane::TextFieldViewController* text, const std::string& name) {
        ASSERT_TRUE(text);
        host->advance(1);
        text->textFolderName().setText(name);
        text->onEnter();
        host->advance(1);
    }
    std::pair<std::string, std::string> alert() {
        auto a = ui::AlertView::frontAlert();
        return a ? std::pair(a->title(), a->message()) : std::pair(std::string("(none)"), std::string());
    }
    void answerAlert(int index) {
        auto a = ui::AlertView::frontAlert();
        ASSERT_TRUE(a);
        a->pressButton(index);
        host->advance(1);
    }
    std::vector<std::string> entriesOf(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    FolderSelectorViewController* tree = nullptr;
};

// "My Library" opens by itself to its top-level folders; an expander opens and closes one
// folder (deeper levels go with it, a sibling with the same first letters stays); a folder whose
// expand-subfolders flag is set opens by itself on the next load.
TEST_F(FolderTreeTest, TheTreeNestsTheFoldersAndExpandsOnDemand) {
    folders({"Art/Sketches/2019", "Art/Paint", "Artists", "Comics/Manga", "comics"});
    openTree();
    EXPECT_EQ(tree->title(), "Bookshelves");
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Art@1+", "Artists@1", "Comics@1+", "comics@1"}));
    EXPECT_EQ(*source().titleForHeaderInSection(*tree->tableView(), 0), "Local Storage");
    EXPECT_FALSE(source().titleForHeaderInSection(*tree->tableView(), 1)) << "no online storage, no second header";

    tapExpander("Art");
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Art@1-", "Paint@2", "Sketches@2+", "Artists@1",
                                                "Comics@1+", "comics@1"}));
    tapExpander("Art/Sketches");
    EXPECT_EQ(rows()[4], "2019@3");
    EXPECT_EQ(tree->tableView()->numberOfRowsInSection(0), 8) << "the table follows the rows";
    tapExpander("Art");
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Art@1+", "Artists@1", "Comics@1+", "comics@1"}));
    EXPECT_EQ(tree->tableView()->numberOfRowsInSection(0), 5);
    EXPECT_TRUE(tree->tableView()->lastUpdateError().empty()) << tree->tableView()->lastUpdateError();

    // The flag opens "Comics" (and only it) when the tree is listed again.
    korvane::FolderProperty property(docs("Comics"));
    property.setExpandSubfolders(true);
    ASSERT_TRUE(property.save());
    tree->onReload();
    host->advance(1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Art@1+", "Artists@1", "Comics@1-", "Manga@2",
                                                "comics@1"}));
    EXPECT_FALSE(source().expanding());
}

// A row tapped goes back to the shelf, which shows that folder; the tree is kept for the next
// time. Phone: a modal screen with Close and Home; tablet: a popover.
TEST_F(FolderTreeTest, AChoiceOpensThatFolderOnTheShelf) {
    folders({"Comics/Manga", "Novels"});
    kvtest::writeComicBook(docs("Comics/Hero.cbz"), 1, 20, 30);
    openTree();
    ASSERT_TRUE(tree->buttonCancel());
    EXPECT_EQ(tree->buttonCancel()->title(), "Close");
    tapRow("Comics");
    EXPECT_FALSE(navigation->modalViewController()) << "the shelf closes the tree";
    EXPECT_EQ(shelf->getCurrentDir(), docs("Comics"));
    EXPECT_EQ(shelf->title(), "Comics");
    host->tap(centre(onScreen(*shelf->tabItems()[0]->customView())));
    host->advance(1);
    EXPECT_EQ(currentTree(), tree) << "the same tree";
    // Home: the library itself.
    tree->buttonHome()->action()(*tree->buttonHome());
    host->advance(1);
    EXPECT_EQ(shelf->getCurrentDir(), docs());
    // Close: nothing changes.
    host->tap(centre(onScreen(*shelf->tabItems()[0]->customView())));
    host->advance(1);
    tree->onCancel();
    host->advance(1);
    EXPECT_FALSE(navigation->modalViewController());
    EXPECT_EQ(shelf->getCurrentDir(), docs());
    close();

    openTree({.device = host::DeviceKind::Tablet});
    auto* popover = shelf->popover(BookshelfViewController::kTabBookshelves);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_FALSE(tree->buttonCancel()) << "no Close in a popover";
    tapRow("Novels");
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(shelf->getCurrentDir(), docs("Novels"));
}

// New names go through the one strict rule; a refused one creates nothing anywhere. With one
// folder checked the new one goes inside it, right below it, and its parent shows opened.
TEST_F(FolderTreeTest, CreateBookshelfTakesOnlyPlainNames) {
    folders({"Art"});
    openTree();
    tree->setEditing(true, false);
    const auto homeBefore = entriesOf(home.path());
    const auto libraryBefore = entriesOf(docs());
    struct Case {
        std::string name;
        bool made;
    };
    const Case cases[] = {
        {"Holiday Reading", true},
        {"Tagebücher 2024", true},
        {"a.b", true},
        {".", false},
        {"..", false},
        {"../Escaped", false},
        {"Art/Inside", false},
        {"a:b", false},
        {"tab\there", false},
        {std::string("bell\x07"), false},
        {std::string(300, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree->onNewFolder();
        enter(tree->newFolderViewController(), c.name);
        EXPECT_FALSE(navigation->modalViewController()->modalViewController()) << "the text screen closes";
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(docs(c.name)));
            EXPECT_TRUE(source().getIndexPathByPath(docs(c.name)));
            EXPECT_EQ(alert().first, "(none)");
        } else {
            EXPECT_EQ(alert(), std::pair(std::string("Error"), std::string("Failed to create a folder.")));
            ui::AlertView::dismissAll();
        }
    }
    EXPECT_EQ(entriesOf(home.path()), homeBefore) << "nothing outside the library";
    auto library = entriesOf(docs());
    EXPECT_EQ(library.size(), libraryBefore.size() + 3);
    EXPECT_TRUE(entriesOf(docs("Art")).empty());

    // Inside the checked folder, directly below it.
    check("Art");
    tree->onNewFolder();
    EXPECT_EQ(tree->newFolderViewController()->title(), "Create Bookshelf");
    enter(tree->newFolderViewController(), "Inner");
    EXPECT_TRUE(fs::is_directory(docs("Art/Inner")));
    const auto art = rowOf("Art");
    EXPECT_EQ(rowOf("Art/Inner"), ui::IndexPath::forRow(art.row + 1, 0));
    EXPECT_TRUE(source().getItem(art)->opened);
    EXPECT_TRUE(tree->tableView()->lastUpdateError().empty()) << tree->tableView()->lastUpdateError();
}

// Rename takes exactly one checked folder; the shown sub-folders follow it; a system folder and
// a refused name change nothing.
TEST_F(FolderTreeTest, RenameOneCheckedFolder) {
    folders({"Comics/Manga", "Novels"});
    kvtest::writeComicBook(docs("Comics/Hero.cbz"), 1, 20, 30);
    openTree();
    tapExpander("Comics");
    tree->setEditing(true, false);
    EXPECT_FALSE(tree->buttonRename()->isEnabled());
    EXPECT_FALSE(tree->buttonMove()->isEnabled());
    EXPECT_FALSE(tree->buttonDelete()->isEnabled());
    check("Comics");
    EXPECT_TRUE(cellOf("Comics")->checkmark());
    EXPECT_TRUE(tree->buttonRename()->isEnabled());
    check("Novels");
    EXPECT_FALSE(tree->buttonRename()->isEnabled()) << "two checked";
    EXPECT_TRUE(tree->buttonMove()->isEnabled());
    check("Novels");

    tree->onRename();
    auto* text = tree->renameViewController();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textFolderName().text(), "Comics");
    // A refused name says why.
    const std::pair<const char*, std::string> refusals[] = {
        {"..", "\n\u201c.\u201d and \u201c..\u201d cannot be used as names."},
        {"a/b", "\nA name cannot contain \u201c/\u201d or \u201c:\u201d."}};
    for (const auto& [refused, why] : refusals) {
        enter(text, refused);
        EXPECT_EQ(alert().first, "Error") << refused;
        EXPECT_TRUE(alert().second.starts_with("Cannot rename the file/directory.")) << alert().second;
        EXPECT_TRUE(alert().second.ends_with(why)) << alert().second;
        ui::AlertView::dismissAll();
        EXPECT_TRUE(fs::is_directory(docs("Comics")));
        tree->onRename();
        text = tree->renameViewController();
    }
    enter(text, "Graphic Novels");
    EXPECT_FALSE(fs::exists(docs("Comics")));
    EXPECT_TRUE(fs::exists(docs("Graphic Novels/Hero.cbz")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Graphic Novels@1-", "Manga@2", "Novels@1"}));
    EXPECT_TRUE(source().getIndexPathByPath(docs("Graphic Novels/Manga"))) << "the shown sub-folder follows";

    tree->resetSelections();
    check("");
    tree->onRename();
    EXPECT_EQ(alert(), std::pair(std::string("Cannot Rename"),
                                 std::string("'My Library' cannot be renamed because it is a system folder.")));
}

// Delete asks first, runs behind the progress popup and takes the rows of the folder and its
// shown sub-folders; the library refuses; a second batch while one runs ends in an alert.
TEST_F(FolderTreeTest, DeleteCheckedFolders) {
    folders({"Old/Inner", "Older", "Keep"});
    openTree();
    tapExpander("Old");
    tree->setEditing(true, false);
    check("");
    tree->onDelete();
    EXPECT_EQ(alert(), std::pair(std::string("Cannot Delete"),
                                 std::string("'My Library' cannot be deleted because it is a system folder.")));
    ui::AlertView::dismissAll();
    tree->resetSelections();

    check("Old");
    check("Older");
    tree->onDelete();
    auto a = ui::AlertView::frontAlert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title(), "Delete selected folders");
    EXPECT_EQ(a->message(), "Are you sure you want to delete the folders?");
    EXPECT_EQ(a->buttonTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
    a->pressButton(0);
    ASSERT_TRUE(tree->progressPopupView());
    // A second batch while the first runs: refused, popup gone, error shown.
    check("Keep");
    tree->deleteSelectedFiles(korvane::ContentsManager::kSourceMaskLocal);
    EXPECT_FALSE(tree->progressPopupView());
    EXPECT_EQ(alert().first, "Failed to delete folders");
    ui::AlertView::dismissAll();
    host->advance(1);
    EXPECT_FALSE(fs::exists(docs("Old")));
    EXPECT_FALSE(fs::exists(docs("Older")));
    EXPECT_TRUE(fs::exists(docs("Keep")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Keep@1"}));
    EXPECT_EQ(tree->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(tree->countSelected(), 0);
    EXPECT_FALSE(tree->buttonDelete()->isEnabled());
}

// Move picks its destination in a chooser that refuses the moving folders and everything below
// them (by exact path); a destination below the folder is refused before anything moves.
TEST_F(FolderTreeTest, MoveThroughTheDestinationChooser) {
    folders({"Art/Sketches", "Artists", "art", "Comics"});
    openTree();
    tree->setEditing(true, false);
    check("Art");
    tree->onMove();
    host->advance(1);
    auto* presented = dynamic_cast<ui::NavigationController*>(navigation->modalViewController()->modalViewController());
    ASSERT_TRUE(presented);
    auto* chooser = dynamic_cast<FolderSelectorViewController*>(presented->topViewController());
    ASSERT_TRUE(chooser);
    host->advance(1);
    EXPECT_EQ(chooser->title(), "Select Destination");
    EXPECT_FALSE(chooser->editable());
    EXPECT_EQ(chooser->buttonCancel()->title(), "Cancel");
    EXPECT_FALSE(chooser->navigationItem().rightBarButtonItem()) << "no Edit";
    auto chooserCell = chooser->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_TRUE(chooserCell);
    EXPECT_FALSE(chooserCell->accessoryView()) << "no info button";
    EXPECT_TRUE(chooser->isExcludedPath(docs("Art")));
    EXPECT_TRUE(chooser->isExcludedPath(docs("Art/Sketches")));
    EXPECT_FALSE(chooser->isExcludedPath(docs("Artists")));
    EXPECT_FALSE(chooser->isExcludedPath(docs("art")));
    // Its own subtree: refused, the chooser stays.
    auto art = chooser->folderListDataSource().getIndexPathByPath(docs("Art"));
    ASSERT_TRUE(art);
    chooser->didSelectRowAtIndexPath(*chooser->tableView(), *art);
    EXPECT_EQ(alert().first, "Cannot Move");
    ui::AlertView::dismissAll();
    EXPECT_TRUE(navigation->modalViewController()->modalViewController());
    // Below itself, however it is asked: refused before the move.
    tree->moveSelectedFiles(docs("Art/Sketches"));
    EXPECT_EQ(alert().first, "Cannot Move");
    ui::AlertView::dismissAll();
    EXPECT_FALSE(tree->progressPopupView());
    EXPECT_TRUE(fs::is_directory(docs("Art/Sketches")));

    auto comics = chooser->folderListDataSource().getIndexPathByPath(docs("Comics"));
    ASSERT_TRUE(comics);
    chooser->didSelectRowAtIndexPath(*chooser->tableView(), *comics);
    host->advance(1);
    EXPECT_FALSE(navigation->modalViewController()->modalViewController()) << "the chooser closes";
    EXPECT_TRUE(fs::is_directory(docs("Comics/Art/Sketches")));
    EXPECT_FALSE(fs::exists(docs("Art")));
    EXPECT_FALSE(tree->progressPopupView());
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "art@1", "Artists@1", "Comics@1+"}));

    // The library itself cannot move.
    tree->resetSelections();
    check("");
    tree->onMove();
    EXPECT_EQ(alert(), std::pair(std::string("Cannot Move"),
                                 std::string("'My Library' cannot be moved because it is a system folder.")));
}

// A locked folder asks for the folder password before it opens, expands or shows its sheet, once
// in a run; a wrong password leaves its expander closed.
TEST_F(FolderTreeTest, ALockedFolderAsksItsPassword) {
    kvtest::FakePrompts prompts;
    korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "open sesame");
    folders({"Secret/Inner", "Open"});
    korvane::FolderProperty property(docs("Secret"));
    property.setPasswordLock(true);
    ASSERT_TRUE(property.save());
    openTree();
    EXPECT_TRUE(cellOf("Secret")->locked());
    EXPECT_TRUE(cellOf("Secret")->iconLocked());
    EXPECT_FALSE(cellOf("Open")->locked());
    // The information sheet: at once for an open folder, after the password for a locked one.
    auto* treeNavigation = tree->navigationController();
    host->tap(centre(onScreen(cellOf("Open")->infoButton())));
    host->advance(1);
    auto* sheet = dynamic_cast<korvane::BookshelfInfoViewController*>(treeNavigation->topViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->path(), docs("Open"));
    treeNavigation->popViewController(false);
    host->advance(1);
    host->tap(centre(onScreen(cellOf("Secret")->infoButton())));
    ASSERT_EQ(prompts.open().size(), 1u);
    prompts.open()[0]->cancel();
    host->advance(1);
    EXPECT_EQ(treeNavigation->topViewController(), tree);

    tapExpander("Secret");
    ASSERT_EQ(prompts.open().size(), 1u);
    prompts.open()[0]->type("wrong");
    host->advance(1);
    EXPECT_FALSE(cellOf("Secret")->openedSubContents());
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_FALSE(tree->isSecurityLocked());
    EXPECT_FALSE(shelf->isSecurityLocked());
    EXPECT_EQ(alert().second, "Wrong password entered.");
    answerAlert(0);

    tapRow("Secret");
    ASSERT_EQ(prompts.open().size(), 1u);
    EXPECT_EQ(shelf->getCurrentDir(), docs());
    prompts.open()[0]->type("open sesame");
    host->advance(1);
    EXPECT_EQ(shelf->getCurrentDir(), docs("Secret"));
    // Allowed for the rest of the run.
    host->tap(centre(onScreen(*shelf->tabItems()[0]->customView())));
    host->advance(1);
    tapExpander("Secret");
    EXPECT_TRUE(prompts.open().empty());
    EXPECT_EQ(rows()[3], "Inner@2");
    EXPECT_TRUE(tree->isSecurityLocked());
    // The main screen counts as locked while the tree shows the locked folder open, even on an
    // open folder.
    shelf->setCurrentDir(docs("Open"));
    EXPECT_TRUE(shelf->isSecurityLocked());
}

// A folder record damaged on disk, met as the user opens the folder list with a folder password
// set: the record is kept aside whole, the folder shows locked (nobody knows whether it was) and
// asks for the password, and what the list saves afterwards never replaces the kept copy.
TEST_F(FolderTreeTest, ADamagedFolderRecordIsKeptAsideAndTheFolderStaysLocked) {
    kvtest::FakePrompts prompts;
    korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "open sesame");
    folders({"Secret/Inner", "Open"});
    const auto record = korvane::FolderProperty::propertyFilePath(docs("Secret"));
    ASSERT_TRUE(record);
    fs::create_directories(fs::path(*record).parent_path());
    const std::string damage("bplist00\xd1\x01\x02 cut short", 21);
    kvtest::writeFile(*record, damage);
    openTree();
    const std::string aside = *record + ".damaged.1";
    EXPECT_EQ(kvtest::readFile(aside), damage) << "kept aside whole";
    EXPECT_TRUE(cellOf("Secret")->locked());
    EXPECT_FALSE(cellOf("Open")->locked());

    tapExpander("Secret");
    ASSERT_EQ(prompts.open().size(), 1u);
    prompts.open()[0]->type("open sesame");
    host->advance(1);
    EXPECT_EQ(rows()[3], "Inner@2");
    tapExpander("Secret");
    tapExpander("Secret");
    EXPECT_EQ(kvtest::readFile(aside), damage);
    EXPECT_FALSE(fs::exists(*record + ".damaged.2")) << "the list's own saves are not damage";
    korvane::FolderProperty reread(docs("Secret"));
    EXPECT_TRUE(reread.passwordLock()) << "the lock it fell back to is the one kept";
}

// The cells: expander, icon and label move right by 10 points a level, the label 10 points clear
// of the icon; a reused cell loses the
// lock, the badge and the check mark of its earlier folder.
TEST_F(FolderTreeTest, CellsFollowTheirRow) {
    struct Delegate : korvane::FolderListCellDelegate {
        std::vector<std::string> calls;
        void folderListCellInfoButtonTapped(FolderSelectorCell&, const ui::IndexPath& ip) override {
            calls.push_back("info " + std::to_string(ip.row));
        }
        void folderListCellCloseSubContents(FolderSelectorCell&, const ui::IndexPath& ip) override {
            calls.push_back("close " + std::to_string(ip.row));
        }
        void folderListCellOpenSubContents(FolderSelectorCell&, const ui::IndexPath& ip) override {
            calls.push_back("open " + std::to_string(ip.row));
        }
    };
    start();
    Delegate delegate;
    auto table = std::make_shared<ui::TableView>(Rect(0, 0, 320, 400));
    auto cell = std::make_shared<FolderSelectorCell>(ui::TableViewCellStyle::Default, "FolderSelectorCell", table.get(),
                                                     &delegate);
    cell->setFrame(Rect(0, 0, 320, 64));
    cell->layoutIfNeeded();
    for (int level : {0, 1, 3}) {
        cell->setIndentationLevel(level);
        cell->setIndentationWidth(10);
        cell->layoutContentView();
        EXPECT_EQ(cell->expander().frame().origin.x, 10 * level);
        // The icon's view (its cover and the shadow's margin) follows the expander; the label
        // follows the view, so a gap is left between the folder picture and its name.
        EXPECT_EQ(cell->iconImage().frame().origin.x, 32 + 10 * level);
        const double coverRight = cell->iconImage().frame().origin.x + cell->iconImage().coverImageRect().maxX();
        EXPECT_EQ(coverRight, 74 + 10 * level);
        EXPECT_EQ(cell->nameLabel().frame().origin.x, 84 + 10 * level);
    }
    cell->setLocked(true);
    cell->setSyncStat(1);
    ASSERT_TRUE(cell->iconSyncStat());
    EXPECT_TRUE(cell->iconSyncStat()->image());
    cell->setLocked(false);
    cell->setSyncStat(0);
    EXPECT_FALSE(cell->iconLocked());
    EXPECT_FALSE(cell->iconSyncStat()->image());
    cell->setCheckmark(true);
    cell->prepareForReuse();
    EXPECT_FALSE(cell->checkmark());
    EXPECT_FALSE(cell->openedSubContents());
}

// A top folder bound to online storage is listed only under "Online Storage", at level 0 with
// the cloud icon and an expander, and cannot be deleted from here; its sub-folders that exist
// only on the device carry the upload badge.
TEST_F(FolderTreeTest, BoundFoldersAreListedUnderOnlineStorage) {
    folders({"CloudBox/Drafts", "Local"});
    korvane::FolderProperty property(docs("CloudBox"));
    fnd::Dictionary settings;
    settings["type"] = fnd::Value(std::string(korvane::FolderProperty::kNetworkTypeCloud));
    settings["username"] = fnd::Value(std::string("reader"));
    property.setNetworkSettings(settings);
    ASSERT_TRUE(property.save());
    openTree();
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Local@1", "CloudBox@0+"}));
    EXPECT_EQ(rowOf("CloudBox"), ui::IndexPath::forRow(0, 1));
    EXPECT_EQ(*source().titleForHeaderInSection(*tree->tableView(), 1), "Online Storage");
    EXPECT_EQ(cellOf("CloudBox")->iconImage().image(), korvane::loadImageNamed("icon_cloud.png"));
    EXPECT_EQ(cellOf("CloudBox")->syncStat(), 0);

    tapExpander("CloudBox");
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Local@1", "CloudBox@0-", "Drafts@1"}));
    EXPECT_EQ(cellOf("CloudBox/Drafts")->syncStat(), 1) << "only on the device";

    tree->setEditing(true, false);
    check("CloudBox");
    tree->onDelete();
    EXPECT_EQ(alert(), std::pair(std::string("Cannot Delete"),
                                 std::string("'CloudBox' cannot be deleted because it is a system folder.")));
    EXPECT_TRUE(fs::is_directory(docs("CloudBox")));
}

// Add offers "Bookshelf" and "Online Storage": the first asks for a name, the second opens the
// online storage list and leaves edit mode; an online bookshelf added there is listed under
// "Online Storage" when the tree shows again.
TEST_F(FolderTreeTest, TheAddChoice) {
    openTree();
    tree->setEditing(true, false);
    tree->onAdd();
    host->advance(1);
    auto* sheet = tree->actionSheetNewBookshelf();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    const int first = sheet->firstOtherButtonIndex();
    EXPECT_EQ(sheet->buttonTitleAtIndex(first), "Bookshelf");
    EXPECT_EQ(sheet->buttonTitleAtIndex(first + 1), "Online Storage");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    sheet->pressButton(first);
    host->advance(1);
    ASSERT_TRUE(tree->newFolderViewController());
    EXPECT_EQ(tree->newFolderViewController()->textFolderName().placeholder(), "Bookshelf Name");
    tree->newFolderViewController()->onCancel();
    host->advance(1);

    tree->onAdd();
    host->advance(1);
    sheet = tree->actionSheetNewBookshelf();
    ASSERT_TRUE(sheet);
    sheet->pressButton(sheet->firstOtherButtonIndex() + 1);
    host->advance(1);
    EXPECT_FALSE(tree->isEditing());
    auto* list = dynamic_cast<korvane::OnlineStorageListViewController*>(tree->navigationController()->topViewController());
    ASSERT_TRUE(list);
    list->onCloud();
    host->advance(1);
    EXPECT_TRUE(tree->needToReload());
    ui::AlertView::dismissAll();
    tree->navigationController()->popToRootViewController(false);
    host->advance(1);
    EXPECT_FALSE(tree->needToReload());
    EXPECT_EQ(rows().back(), "Cloud@0+");
}

// On a tablet the destination chooser is pushed inside the popover and popped after the choice.
TEST_F(FolderTreeTest, MoveInsideThePopover) {
    folders({"Drafts", "Archive"});
    openTree({.device = host::DeviceKind::Tablet});
    tree->setEditing(true, false);
    check("Drafts");
    tree->onMove();
    host->advance(1);
    auto* chooser = dynamic_cast<FolderSelectorViewController*>(tree->navigationController()->topViewController());
    ASSERT_TRUE(chooser);
    ASSERT_NE(chooser, tree);
    host->advance(1);
    EXPECT_FALSE(chooser->buttonCancel()) << "the popover's back button instead";
    chooser->didSelectRowAtIndexPath(*chooser->tableView(), *chooser->folderListDataSource().getIndexPathByPath(docs("Archive")));
    host->advance(1);
    EXPECT_EQ(tree->navigationController()->topViewController(), tree);
    EXPECT_TRUE(fs::is_directory(docs("Archive/Drafts")));
    EXPECT_FALSE(source().getIndexPathByPath(docs("Drafts")));
}

// Which rows leave the tree after a change follows the source mask: 1 takes the rows of folders
// only on the device, 3 those known online, anything else none; a local path always uses 1.
TEST_F(FolderTreeTest, TheSourceMaskFiltersTheRowsThatLeave) {
    folders({"CloudBox/Both", "CloudBox/DeviceOnly", "Local/Inner"});
    korvane::FolderProperty property(docs("CloudBox"));
    fnd::Dictionary settings;
    settings["type"] = fnd::Value(std::string(korvane::FolderProperty::kNetworkTypeCloud));
    property.setNetworkSettings(settings);
    ASSERT_TRUE(property.save());
    start();
    korvane::FolderListDataSourceLocalFileSystem tree(docs(), docs(), nullptr, nullptr, true);
    tree.reload();
    host->advance(1);
    tree.openSubContents(*tree.getIndexPathByPath(docs("CloudBox")));
    tree.openSubContents(*tree.getIndexPathByPath(docs("Local")));
    auto both = tree.getItemByPath(docs("CloudBox/Both"));
    ASSERT_TRUE(both);
    both->contentInfo->setRemoteContentInfo(std::make_shared<korvane::RemoteContentInfo>(
        korvane::RemoteContentInfo::kRemoteTypeCloud, "/Both", "folder", 0, std::nullopt, true, 0, 0, 1, std::nullopt));
    ASSERT_EQ(both->contentInfo->syncStat(), korvane::ContentInfo::kSyncStatNotSynced);

    auto names = [&](const std::vector<ui::IndexPath>& list) {
        std::vector<std::string> out;
        for (auto ip : list) out.push_back(fs::path(tree.getItem(ip)->contentInfo->path()).filename());
        return out;
    };
    const auto cloudRows = tree.getIndexPathListWithSubDirectory(docs("CloudBox"));
    struct Case {
        int mask;
        std::vector<std::string> taken;
    };
    for (const Case& c : {Case{1, {"CloudBox", "DeviceOnly"}}, Case{3, {"Both"}}, Case{2, {}}}) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(names(tree.getIndexPathList(cloudRows, c.mask)), c.taken);
    }
    // After "Delete Local" the folder still online stays.
    tree.removeItemWithSubDirectoryByPath(docs("CloudBox"), 1);
    EXPECT_EQ(tree.getDirectoryArray(1)->size(), 1u);
    EXPECT_TRUE(tree.getIndexPathByPath(docs("CloudBox/Both")));
    // A local folder leaves with its shown sub-folders whatever the mask.
    tree.removeItemWithSubDirectoryByPath(docs("Local"), 3);
    EXPECT_FALSE(tree.getIndexPathByPath(docs("Local")));
    EXPECT_FALSE(tree.getIndexPathByPath(docs("Local/Inner")));
    EXPECT_EQ(tree.getDirectoryArray(0)->size(), 1u);
    // Nested paths of a batch: only the outermost is handed on.
    EXPECT_EQ(korvane::FolderListDataSourceLocalFileSystem::pathListByDeletingSubDirectory(
                  {docs("A/B"), docs("A"), docs("A/C"), docs("AB"), docs("A")}),
              (std::vector<std::string>{docs("A/B"), docs("A"), docs("AB")}));
}

// What the tree refuses, each with its alert and nothing changed: the Inbox (a system folder)
// is never renamed, moved or deleted; a folder known online is never renamed or moved; its
// delete offers the device alone or both sides, and "Delete Local" of a folder that is not on
// the device says so and deletes nothing.
TEST_F(FolderTreeTest, RefusalsGuardTheInboxAndOnlineFolders) {
    folders({"Inbox", "CloudBox/Both", "CloudBox/Gone"});
    korvane::FolderProperty property(docs("CloudBox"));
    fnd::Dictionary settings;
    settings["type"] = fnd::Value(std::string(korvane::FolderProperty::kNetworkTypeCloud));
    property.setNetworkSettings(settings);
    ASSERT_TRUE(property.save());
    openTree();
    tapExpander("CloudBox");
    for (const char* name : {"CloudBox/Both", "CloudBox/Gone"}) {
        auto item = source().getItemByPath(docs(name));
        ASSERT_TRUE(item) << name;
        item->contentInfo->setRemoteContentInfo(std::make_shared<korvane::RemoteContentInfo>(
            korvane::RemoteContentInfo::kRemoteTypeCloud, std::string("/") + fs::path(name).filename().string(),
            "folder", 0, std::nullopt, true, 0, 0, 1, std::nullopt));
        ASSERT_NE(item->contentInfo->syncStat(), 0) << name;
    }
    tree->setEditing(true, false);
    const auto before = entriesOf(docs());

    const std::string online = " because it is an online folder. Renaming/Moving online folders are not allowed.";
    struct Case {
        const char* folder;
        void (*action)(FolderSelectorViewController&);
        const char* title;
        std::string message;
    };
    const Case cases[] = {
        {"Inbox", [](FolderSelectorViewController& t) { t.onRename(); }, "Cannot Rename",
         "'Inbox' cannot be renamed because it is a system folder."},
        {"Inbox", [](FolderSelectorViewController& t) { t.onMove(); }, "Cannot Move",
         "'Inbox' cannot be moved because it is a system folder."},
        {"Inbox", [](FolderSelectorViewController& t) { t.onDelete(); }, "Cannot Delete",
         "'Inbox' cannot be deleted because it is a system folder."},
        {"CloudBox/Both", [](FolderSelectorViewController& t) { t.onRename(); }, "Cannot Rename", "'Both' cannot be renamed" + online},
        {"CloudBox/Both", [](FolderSelectorViewController& t) { t.onMove(); }, "Cannot Move", "'Both' cannot be moved" + online},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.title);
        tree->resetSelections();
        check(c.folder);
        c.action(*tree);
        EXPECT_EQ(alert(), std::pair(std::string(c.title), c.message));
        EXPECT_FALSE(tree->renameViewController());
        ui::AlertView::dismissAll();
        host->advance(1);
        EXPECT_EQ(entriesOf(docs()), before);
        EXPECT_TRUE(fs::is_directory(docs(c.folder)));
    }

    // An online folder's delete: the device alone, or both sides.
    tree->resetSelections();
    check("CloudBox/Gone");
    tree->onDelete();
    auto a = ui::AlertView::frontAlert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title(), "Delete selected folders");
    EXPECT_EQ(a->buttonTitles(), (std::vector<std::string>{"Delete Local", "Delete Local and Remote", "Cancel"}));
    // Not on the device (any more): "Delete Local" has nothing to delete.
    fs::remove_all(docs("CloudBox/Gone"));
    a->pressButton(0);
    host->advance(1);
    EXPECT_EQ(alert().first, "There is no local folders.");
    EXPECT_FALSE(tree->progressPopupView());
    EXPECT_TRUE(source().getIndexPathByPath(docs("CloudBox/Gone"))) << "the row stays";
    EXPECT_TRUE(fs::is_directory(docs("CloudBox/Both")));
    ui::AlertView::dismissAll();
}

// An online folder that cannot be listed: the tree says why, hides its busy overlay and leaves
// the folder open with nothing below it; a listing that works later fills it.
TEST_F(FolderTreeTest, AFailedListingSaysWhyAndLeavesTheFolderEmpty) {
    shelftest::UnreliableCloud cloud(docs("CloudBox"));
    folders({"CloudBox/Drafts", "Local"});
    openTree();
    cloud.failing = true;
    tapExpander("CloudBox");
    host->advance(1);
    EXPECT_EQ(alert(), std::pair(std::string("Error"), std::string("The network connection was lost.")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Local@1", "CloudBox@0-"}));
    ui::AlertView::dismissAll();
    cloud.failing = false;
    tapExpander("CloudBox");
    tapExpander("CloudBox");
    host->advance(1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"My Library@0-", "Local@1", "CloudBox@0-", "Drafts@1"}));
    EXPECT_EQ(alert().first, "(none)");
}

// Cancel on the progress popup closes it and stops the batch before its next folder; the folders
// done leave the tree, the others stay where they were.
TEST_F(FolderTreeTest, CancelStopsADeleteAtTheNextFolder) {
    folders({"One", "Two", "Three"});
    openTree();
    tree->setEditing(true, false);
    for (const char* name : {"One", "Three", "Two"}) check(name);
    tree->onDelete();
    ui::AlertView::frontAlert()->pressButton(0);
    ASSERT_TRUE(tree->progressPopupView());
    fnd::RunLoop::main().runOnce(0);  // the first folder's turn
    ASSERT_TRUE(tree->progressPopupView()->cancelButton());
    tree->progressPopupView()->onCancel();
    EXPECT_FALSE(tree->progressPopupView());
    host->advance(1);
    const int gone = int(!fs::exists(docs("One"))) + int(!fs::exists(docs("Three"))) + int(!fs::exists(docs("Two")));
    EXPECT_EQ(gone, 1) << "stopped after the folder under way";
    for (const char* name : {"One", "Three", "Two"})
        EXPECT_EQ(bool(source().getIndexPathByPath(docs(name))), fs::exists(docs(name))) << name;
    EXPECT_EQ(tree->tableView()->numberOfRowsInSection(0), 1 + 3 - gone);
    EXPECT_EQ(alert().first, "(none)");
}

}  // namespace

}  // namespace foldertreetest
