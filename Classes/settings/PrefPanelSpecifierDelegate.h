#pragma once

namespace korvane {

class PrefPanelSpecifier;

// Told after a specifier stored a new value. Not owned by the specifier.
class PrefPanelSpecifierDelegate {
public:
    virtual ~PrefPanelSpecifierDelegate() = default;
    virtual void settingsSpecifierUpdated(PrefPanelSpecifier& specifier) = 0;
};

}  // namespace korvane
