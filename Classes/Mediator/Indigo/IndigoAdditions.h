#pragma once
#include <string>
#include <string_view>

#include "fnd/URL.h"

// String and URL helpers of the Indigo ad client.
namespace korvane {

// Percent-escaped UTF-8 in which, beyond what URLs never allow, each of
// "!*'();:@&=+$,/?%#[]" is escaped too: only A-Z a-z 0-9 - . _ ~ stay.
std::string stringByUrlEncoding(std::string_view s);

// The MD5 digest of the UTF-8 bytes as 32 upper-case hexadecimal digits. The one digest
// operation of this name in the program.
std::string md5(std::string_view s);

// Whether a URL belongs to the platform rather than to the in-app browser: the schemes "tel",
// "sms" and "mailto", and "http" links to the map service, the video site and the
// application store. Schemes and hosts compare without regard to case.
bool isDeviceSupported(const fnd::URL& url);
// The same for URL text; malformed text is not supported.
bool isDeviceSupported(std::string_view url);

}  // namespace korvane
