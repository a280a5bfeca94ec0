#pragma once
#include <string>
#include <string_view>

namespace korvane {

// The password lock's stored passwords. A password is never stored: the settings keep, under
// "startup_password" or "folder_password", the MD5 digest of its UTF-8 bytes as 32 upper-case
// hexadecimal digits; an empty stored string means no password is set. Typed passwords are
// never logged. Main thread only.
class SecurityManager {
public:
    // True when the digest stored under the key is the digest of the typed text (compared in
    // constant time). Nothing stored matches nothing, not even an empty password.
    static bool isEqualToPassword(std::string_view prefKey, std::string_view rowPassword);
    // Stores the typed text's digest under the key and writes the settings out.
    static void setPassword(std::string_view prefKey, std::string_view rowPassword);
};

}  // namespace korvane
