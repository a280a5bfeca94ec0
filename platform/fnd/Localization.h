#pragma once
#include <string>
#include <string_view>

#include "fnd/Bundle.h"

namespace fnd {

// A user-visible text: the English wording is the key and the fallback.
inline std::string L(std::string_view english) { return Bundle::main().localizedString(english); }

// Localized formats name strings with the platform's "%@"; printf wants "%s". "%%" stays.
inline std::string printfFormat(std::string_view format) {
    std::string out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '@') {
                out += "%s";
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += "%%";
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// L() of a format, ready for fnd::format.
inline std::string LF(std::string_view englishFormat) { return printfFormat(L(englishFormat)); }

}  // namespace fnd
