#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Bundle.h"
#include "fnd/Value.h"

namespace korvane {

// The folder "PrefPanel.bundle" of the application package, which holds the settings-bundle
// pages ("<name>.plist") and their strings tables ("<lang>.lproj/<table>.strings").
class PrefPanel {
public:
    // Kept for the application delegate's start-up; the pages' defaults are deliberately not
    // registered, so the settings store's own table stays the only source of defaults.
    static void registerDefaults();

    // The folder as a bundle; nullptr when the package has none. Follows the main bundle when
    // it is moved (tests); a bundle handed out stays valid while it is held.
    static std::shared_ptr<const fnd::Bundle> bundle();

    // The file of the page named `name`; nullopt when there is no such page.
    static std::optional<std::string> pagePath(std::string_view name);

    // The page's top-level dictionary. A missing, unreadable or malformed page gives nullopt
    // and one console line.
    static std::optional<fnd::Dictionary> loadPage(std::string_view name);

    // `text` looked up in the folder's strings table `table` ("Localizable" when none); the
    // text itself when no table has it.
    static std::string localizedString(std::string_view text, const std::optional<std::string>& table);
};

}  // namespace korvane
