#pragma once
#include "fnd/Strings.h"
#include "fnd/URLResponse.h"

namespace korvane {

// The string encoding of the response's text encoding name (an IANA character-set name); UTF-8
// when the name is missing or unknown.
fnd::StringEncoding encoding(const fnd::URLResponse& response);

}  // namespace korvane
