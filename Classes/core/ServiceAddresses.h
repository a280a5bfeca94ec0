#pragma once

// Every fixed address of the maker's services, in one place.
namespace korvane::service {

inline constexpr const char* kWebsitesFileURL = "https://service.korvane.app/data/websites.xml";
inline constexpr const char* kHelpSiteEnURL = "https://help.korvane.app/en/help";
inline constexpr const char* kHelpSiteJaURL = "https://help.korvane.app/ja/help";
inline constexpr const char* kAnalyticsBaseURL = "https://service.korvane.app/b/";

// National stores of the shop search, with the seller's affiliate tag of each.
inline constexpr const char* kShopHostUS = "www.amazon.com";
inline constexpr const char* kShopHostCA = "www.amazon.ca";
inline constexpr const char* kShopHostJP = "www.amazon.co.jp";
inline constexpr const char* kShopHostCN = "www.amazon.cn";
inline constexpr const char* kShopTagUS = "korvane-20";
inline constexpr const char* kShopTagCA = "korvane0c-20";
inline constexpr const char* kShopTagJP = "korvane-22";
inline constexpr const char* kShopTagCN = "korvane-23";

}  // namespace korvane::service
