/*
 * Turns one settings-bundle page into sections. readSpecifiers checks the page's shape, reads the
 * optional strings table name, and builds one specifier for each valid dictionary entry, all
 * sharing that table. read then splits them: each group specifier opens a section, with its
 * localized title and description as header and footer, and every other specifier joins the latest
 * section. headers_, settings_ and footers_ keep the same length, because each branch appends to
 * all three.
 */
#include "settings/PrefPanelReader.h"

#include "fnd/Log.h"
#include "settings/PrefPanel.h"

namespace korvane {

PrefPanelReader::PrefPanelReader(std::string file) : file_(std::move(file)) {
    if (std::optional<fnd::Dictionary> page = PrefPanel::loadPage(file_)) read(fnd::Value(std::move(*page)));
}

PrefPanelReader::PrefPanelReader(std::string file, const fnd::Value& page) : file_(std::move(file)) {
    read(page);
}

PrefPanelSpecifierList PrefPanelReader::readSpecifiers(const std::string& file, const fnd::Value& page) {
    PrefPanelSpecifierList out;
    // Each shape failure logs one line and returns an empty list.
    if (!page.isDictionary()) {
        fnd::logf("PrefPanel: settings page \"%s\" is not a dictionary", file.c_str());
        return out;
    }
    const fnd::Value* list = page.find("PreferenceSpecifiers");
    if (!list || !list->isArray()) {
        fnd::logf("PrefPanel: settings page \"%s\" has no list of specifiers", file.c_str());
        return out;
    }
    std::optional<std::string> table;
    if (const fnd::Value* t = page.find("StringsTable")) {
        // A table name that is not a string is logged and ignored, so the specifiers get no table.
        if (t->string())
            table = *t->string();
        else
            fnd::logf("PrefPanel: settings page \"%s\": its strings table name is not a string", file.c_str());
    }
    // Example: 5 entries, one of them a number and one not valid, give 3 specifiers and the log
    // line "2 of 5 entries left out"; nothing is logged when none are skipped.
    size_t skipped = 0;
    for (const fnd::Value& entry : *list->array()) {
        if (!entry.isDictionary()) {
            ++skipped;
            continue;
        }
        auto specifier = std::make_shared<PrefPanelSpecifier>(*entry.dictionary(), table);
        if (!specifier->isValid()) {
            ++skipped;
            continue;
        }
        out.push_back(std::move(specifier));
    }
    if (skipped) {
        fnd::logf("PrefPanel: settings page \"%s\": %zu of %zu entries left out (not a dictionary or not valid)",
                  file.c_str(), skipped, list->array()->size());
    }
    return out;
}

void PrefPanelReader::read(const fnd::Value& page) {
    for (std::shared_ptr<PrefPanelSpecifier>& specifier : readSpecifiers(file_, page)) {
        // The group specifier itself goes into no section's list; only its texts are kept.
        if (specifier->isType(kPSGroupSpecifier)) {
            headers_.push_back(specifier->localizedTitle());
            settings_.emplace_back();
            footers_.push_back(specifier->localizedDescription());
            continue;
        }
        // Example: [toggle, group "A", slider] gives two sections: ("", [toggle], "") and ("A",
        // [slider], A's description).
        if (settings_.empty()) {
            // Rows before the first group still show, in a section without texts.
            headers_.emplace_back();
            settings_.emplace_back();
            footers_.emplace_back();
        }
        settings_.back().push_back(std::move(specifier));
    }
}

}  // namespace korvane
