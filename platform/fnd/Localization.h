#pragma once
#include <string>
#include <string_view>

#include "fnd/Bundle.h"

namespace fnd {

// A user-visible text: the English wording is the key and the fallback.
inline std::string L(std::string_view english) { return Bundle::main().localizedString(english); }

}  // namespace fnd
