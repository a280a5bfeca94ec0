/*
 * Maps a response's declared character-set name to a string encoding, falling back to UTF-8.
 */
#include "online/OAuth/URLResponseEncodingAdditions.h"

namespace korvane {

fnd::StringEncoding encoding(const fnd::URLResponse& response) {
    if (const auto& name = response.textEncodingName())
        if (auto known = fnd::encodingFromIANACharsetName(*name)) return *known;
    return fnd::StringEncoding::UTF8;
}

}  // namespace korvane
