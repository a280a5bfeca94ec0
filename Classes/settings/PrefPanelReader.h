#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Value.h"
#include "settings/PrefPanelSpecifier.h"

namespace korvane {

using PrefPanelSpecifierList = std::vector<std::shared_ptr<PrefPanelSpecifier>>;

// One settings-bundle page as sections: three parallel lists with one entry per section, the
// header text, the section's specifiers and the footer text ("" for none).
class PrefPanelReader {
public:
    // Reads the page named `file` from the PrefPanel folder. A missing or malformed page gives
    // no sections; entries that are not dictionaries or not valid are left out. Either way one
    // console line tells what was skipped.
    explicit PrefPanelReader(std::string file);
    // The same over a page already loaded (its top-level value).
    PrefPanelReader(std::string file, const fnd::Value& page);

    const std::string& file() const { return file_; }
    void setFile(std::string file) { file_ = std::move(file); }
    const std::vector<std::string>& headers() const { return headers_; }
    void setHeaders(std::vector<std::string> headers) { headers_ = std::move(headers); }
    const std::vector<PrefPanelSpecifierList>& settings() const { return settings_; }
    void setSettings(std::vector<PrefPanelSpecifierList> settings) { settings_ = std::move(settings); }
    const std::vector<std::string>& footers() const { return footers_; }
    void setFooters(std::vector<std::string> footers) { footers_ = std::move(footers); }

    // The page's valid specifiers in order, groups included: what the page offers, without the
    // sectioning. Used by the defaults loader too.
    static PrefPanelSpecifierList readSpecifiers(const std::string& file, const fnd::Value& page);

private:
    void read(const fnd::Value& page);

    std::string file_;
    std::vector<std::string> headers_;
    std::vector<PrefPanelSpecifierList> settings_;
    std::vector<std::string> footers_;
};

}  // namespace korvane
