#pragma once
#include <string>

namespace korvane {

// Link addresses a page may open: http and https (handed to the desktop's browser) and mailto
// (handed to the mail program), without spaces or control characters. A PDF can carry any
// scheme (file, javascript, one of another program); those are ignored.
bool isFollowableLinkURL(const std::string& url);
// Hands a followable address to the application's URL opener; false, doing nothing, for others.
bool followLinkURL(const std::string& url);

}  // namespace korvane
