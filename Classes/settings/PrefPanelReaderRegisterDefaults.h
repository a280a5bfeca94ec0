#pragma once
#include <string>
#include <vector>

#include "fnd/Value.h"

namespace korvane {

// Collects the default values of a tree of settings-bundle pages and registers them with the
// user defaults.
class PrefPanelReaderRegisterDefaults {
public:
    // Pages nested deeper than this below "Root" are not read.
    static constexpr int kMaxPageDepth = 32;

    // Reads the tree from "Root" and registers `values`.
    PrefPanelReaderRegisterDefaults();

    // Reads one page (each page name once, so cycles end): a child pane loads its page first;
    // any other specifier with a key and a default value sets `values` under its key, a later
    // one overriding an earlier one.
    void loadFile(const std::string& name);

    const std::vector<std::string>& files() const { return files_; }
    void setFiles(std::vector<std::string> files) { files_ = std::move(files); }
    const fnd::Dictionary& values() const { return values_; }
    void setValues(fnd::Dictionary values) { values_ = std::move(values); }

private:
    void loadFile(const std::string& name, int depth);

    std::vector<std::string> files_;  // page names already read
    fnd::Dictionary values_;           // key to default value
};

}  // namespace korvane
