#pragma once
#include <string>
#include <string_view>

namespace korvane {

// The search address of the online shop's store for the user's region.
std::string getShopSearchURL(std::string_view keyword);

}  // namespace korvane
