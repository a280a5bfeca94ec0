#include "core/SecurityManager.h"

#include "core/Preferences.h"
#include "core/StringUtils.h"

namespace korvane {

namespace {

// Equal contents, taking the same time wherever the first difference lies.
bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

bool SecurityManager::isEqualToPassword(std::string_view prefKey, std::string_view rowPassword) {
    std::string stored = Preferences::getString(prefKey).value_or("");
    if (stored.empty()) return false;
    return constantTimeEquals(stored, getMD5(rowPassword));
}

void SecurityManager::setPassword(std::string_view prefKey, std::string_view rowPassword) {
    Preferences::setString(prefKey, getMD5(rowPassword));
    Preferences::synchronize();
}

}  // namespace korvane
