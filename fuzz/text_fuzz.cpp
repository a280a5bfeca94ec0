// Text parsers that read outside input: .strings tables, percent unescaping, encodings,
// IANA charset names. The first byte picks the target; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "fnd/Bundle.h"
#include "fnd/Strings.h"

// The first byte only picks the target and is never passed to a parser; an empty input has no
// selector and returns at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    static constexpr fnd::StringEncoding kEncodings[] = {
        fnd::StringEncoding::UTF8,           fnd::StringEncoding::ShiftJIS,
        fnd::StringEncoding::JapaneseEUC,    fnd::StringEncoding::ISO2022JP,
        fnd::StringEncoding::Unicode,        fnd::StringEncoding::UTF16BigEndian,
        fnd::StringEncoding::UTF32,          fnd::StringEncoding::NonLossyASCII,
        fnd::StringEncoding::WindowsCP1252,  fnd::StringEncoding::MacOSRoman,
    };
    switch (data[0] % 5) {
        case 0: (void)fnd::parseStringsTable(in); break;
        case 1: (void)fnd::percentUnescape(in); break;
        case 2: (void)fnd::encodingFromIANACharsetName(in); break;
        case 3: {
            // The quotient picks the encoding, so one byte sets both the case and the encoding:
            // byte 13 gives 13 % 5 = 3, this case, and kEncodings[(13 / 5) % 10] = kEncodings[2],
            // JapaneseEUC.
            auto e = kEncodings[(data[0] / 5) % std::size(kEncodings)];
            // Only text that decodes is encoded back in the same encoding, so both directions of
            // each encoding are covered.
            if (auto s = fnd::decodeString(in.data(), in.size(), e)) (void)fnd::encodeString(*s, e);
            break;
        }
        default: {
            // Splitting at the middle leaves the first part empty for inputs of length 0 or 1, and
            // an odd length gives the second part the extra byte.
            size_t cut = in.size() / 2;
            (void)fnd::findIgnoringCase(in.substr(0, cut), in.substr(cut));
            (void)fnd::standardizingPath(in);
            (void)fnd::normalizeNFC(in);
            break;
        }
    }
    return 0;
}
