#include "json/JsonText.h"

namespace korvane::jsontext {

bool appendString(std::string_view s, std::string& into) {
    // A string the platform could not hold has no JSON form either.
    if (!fnd::isValidUTF8(s)) return false;
    into.push_back('"');
    const bool plain = std::none_of(s.begin(), s.end(), [](char c) { return kSpecialBytes[static_cast<unsigned char>(c)]; });
    if (plain) {
        into.append(s);
    } else {
        for (char c : s) {
            switch (c) {
                case '"': into += "\\\""; break;
                case '\\': into += "\\\\"; break;
                case '\b': into += "\\b"; break;
                case '\t': into += "\\t"; break;
                case '\n': into += "\\n"; break;
                case '\f': into += "\\f"; break;
                case '\r': into += "\\r"; break;
                default:
                    if (static_cast<unsigned char>(c) < 32) {
                        into += fnd::format("\\u%04x", static_cast<unsigned>(c));
                    } else {
                        into.push_back(c);  // the slash and non-ASCII characters stay as they are
                    }
            }
        }
    }
    into.push_back('"');
    return true;
}

}  // namespace korvane::jsontext
