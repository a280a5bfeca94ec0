#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ViewController.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace korvane {

// The library's main screen: the root of the main navigation controller, on screen whenever no
// book is open. This is the least of it that start-up and the foreground phases need: it shows
// the library as a plain list of its books (with their paths below Documents, icon by type),
// listed again each time it appears, the application becomes active or reloadContents is
// called, and it keeps the folder it stands in (getCurrentDir), which the password lock looks
// at. The cover shelf takes its place. Main thread only.
class BookshelfViewController : public ui::ViewController {
public:
    static constexpr double kRowHeight = 44;
    // Books listed at most; deeper folders than this are not walked.
    static constexpr std::size_t kMaxListed = 200;
    static constexpr int kMaxDepth = 8;

    // The one bookshelf screen, kept while it lives; null before the main interface file made it.
    static BookshelfViewController* get();

    BookshelfViewController();
    ~BookshelfViewController() override;

    // The folder the shelf shows; the library's top folder at first.
    std::optional<std::string> getCurrentDir() const;
    // Shows another folder of the library.
    void setCurrentDir(const std::string& path);
    // The shown folder is password-locked.
    bool isSecurityLocked() const;
    // Leaves any locked place: back at the library's top folder.
    void resetForSecurity();
    // The background cache generation (none runs on this screen).
    void stopAutoGenerationCache() {}
    void startAutoGenerationCache() {}

    // Lists the library again.
    void reloadContents();
    // Paths below Documents of the listed books, in the order shown.
    const std::vector<std::string>& listedPaths() const { return listed_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void layoutRows();

    std::string currentDir_;
    std::vector<std::string> listed_;
    std::vector<std::shared_ptr<ui::View>> rows_;
    std::uint64_t activeObserver_ = 0;
};

}  // namespace korvane
