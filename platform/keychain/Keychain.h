#pragma once
#include <optional>
#include <string>
#include <string_view>

// Generic password items by service and account: the stand-in for the platform's keychain. The
// items live in one file under the app's Library folder, readable by the owner only (0600),
// written whole to a temporary file and renamed over the old one. Passwords are never logged.
namespace keychain {

std::optional<std::string> findPassword(std::string_view service, std::string_view account);
// Adds or replaces the item. False when the file cannot be written (the old file stays).
bool setPassword(std::string_view service, std::string_view account, std::string_view password);
// True when an item was removed.
bool deletePassword(std::string_view service, std::string_view account);

// <home>/Library/Keychains/generic-passwords
std::string storePath();

}  // namespace keychain
