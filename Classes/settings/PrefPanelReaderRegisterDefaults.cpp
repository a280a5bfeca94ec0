/*
 * Walks a tree of settings pages depth first from "Root", following each child pane into the page
 * it names, and gathers every keyed default value into one dictionary; the constructor then
 * registers that dictionary with the user defaults. files_ records the pages already read, so a
 * page named twice or in a cycle is read once, and depth limits the nesting.
 */
#include "settings/PrefPanelReaderRegisterDefaults.h"

#include <algorithm>

#include "fnd/Log.h"
#include "fnd/UserDefaults.h"
#include "settings/PrefPanel.h"
#include "settings/PrefPanelReader.h"

namespace korvane {

PrefPanelReaderRegisterDefaults::PrefPanelReaderRegisterDefaults() {
    loadFile("Root");
    fnd::UserDefaults::standard().registerDefaults(values_);
}

void PrefPanelReaderRegisterDefaults::loadFile(const std::string& name) { loadFile(name, 0); }

void PrefPanelReaderRegisterDefaults::loadFile(const std::string& name, int depth) {
    // This check runs before the depth test, so a page already read is skipped silently even when
    // it is reached again too deep.
    if (std::find(files_.begin(), files_.end(), name) != files_.end()) return;
    if (depth > kMaxPageDepth) {
        fnd::logf("PrefPanel: settings page \"%s\" is nested too deep; not read", name.c_str());
        return;
    }
    files_.push_back(name);
    std::optional<fnd::Dictionary> page = PrefPanel::loadPage(name);
    if (!page) return;
    // Child panes are followed where they appear, so defaults from a child page are set before
    // those of later rows on the parent page.
    for (const auto& specifier : PrefPanelReader::readSpecifiers(name, fnd::Value(std::move(*page)))) {
        if (specifier->isType(kPSChildPaneSpecifier)) {
            // Valid child panes name their page with a string.
            loadFile(*specifier->valueForKey("File")->string(), depth + 1);
            continue;
        }
        const fnd::Value* value = specifier->valueForKey("DefaultValue");
        if (specifier->hasKey() && value && !value->isNull()) values_[*specifier->getKey()] = *value;
    }
}

}  // namespace korvane
