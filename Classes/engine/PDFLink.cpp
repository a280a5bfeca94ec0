#include "engine/PDFLink.h"

#include "fnd/Strings.h"

namespace korvane {

bool PDFLink::isOpenableURL(std::string_view url) {
    std::string s = fnd::toLower(url.substr(0, 8));
    return (s.rfind("http://", 0) == 0 && url.size() > 7) || (s.rfind("https://", 0) == 0 && url.size() > 8);
}

}  // namespace korvane
