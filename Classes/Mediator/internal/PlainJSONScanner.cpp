/*
 * Reads JSON bytes into values by recursive descent on top of PlainDataScanner. scanJSONObject
 * looks at the next byte and dispatches to the dictionary, array, string or number scan, or to a
 * literal; the container scans call scanJSONObject back for each element. setData first turns
 * UTF-16 and UTF-32 input into UTF-8, so every scan works on UTF-8 bytes. The nesting_ counter,
 * shared across the recursion, caps depth. Failures go through fail, which moves the location back
 * to where that scan began and can attach the inner error as its cause.
 */
#include "Mediator/internal/PlainJSONScanner.h"

#include "fnd/Strings.h"

namespace korvane {

const char* const PlainJSONScannerErrorDomain = "PlainJSONScannerErrorDomain";

namespace {

// Message text for each scanner error code; any other code gets the generic text.
const char* describe(int code) {
    switch (code) {
        case -1: return "Could not scan dictionary. Dictionary that does not start with '{' character.";
        case -2: return "Could not scan dictionary. Failed to scan a key.";
        case -3: return "Could not scan dictionary. Key was not terminated with a ':' character.";
        case -4: return "Could not scan dictionary. Failed to scan a value.";
        case -5: return "Could not scan dictionary. Key value pairs not delimited with a ',' character.";
        case -6: return "Could not scan dictionary. Dictionary not terminated by a '}' character.";
        case -7: return "Could not scan array. Array not started by a '[' character.";
        case -8: return "Could not scan array. Could not scan a value.";
        case -9: return "Could not scan array. Array not terminated by a ']' character.";
        case -10: return "Could not scan array. Array not terminated by a ']' character.";
        case -11: return "Could not scan string constant. String not started by a '\"' character.";
        case -12: return "Could not scan string constant. Unicode character could not be decoded.";
        case -13: return "Could not scan string constant. Unknown escape code.";
        case -14: return "Could not scan number constant.";
        case -15: return "Could not scan string constant. String not terminated by a '\"' character.";
        case -16: return "Could not scan value. Nested too deep.";
    }
    return "Could not scan.";
}

// UTF-16 units from \u escapes, joined into characters as the platform's strings hold them;
// a surrogate without its partner becomes U+FFFD, since UTF-8 text cannot carry it.
class UnitJoiner {
public:
    explicit UnitJoiner(std::string& out) : out_(out) {}
    void unit(char16_t u) {
        if (u >= 0xDC00 && u <= 0xDFFF && high_) {
            fnd::appendUtf8(out_, 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (u - 0xDC00));
            high_ = 0;
            return;
        }
        // A unit that does not complete a pair first releases any held high surrogate as U+FFFD,
        // then is handled itself.
        flush();
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate is held until the next unit shows whether its partner follows.
            high_ = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            fnd::appendUtf8(out_, 0xFFFD);
        } else {
            fnd::appendUtf8(out_, u);
        }
    }
    // Called before raw text and at the closing quote, so a high surrogate never pairs across
    // them.
    void flush() {
        if (high_) fnd::appendUtf8(out_, 0xFFFD);
        high_ = 0;
    }

private:
    // Borrowed, so the joiner must not outlive the string it writes into.
    std::string& out_;
    char16_t high_ = 0;
};

// Keeps count of the open containers.
class NestingGuard {
public:
    // Raises the shared count on entry and lowers it in the destructor, so every return from a
    // container scan, failing ones included, restores the depth.
    explicit NestingGuard(unsigned& n) : n_(n) { ++n_; }
    ~NestingGuard() { --n_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    unsigned& n_;
};

}  // namespace

std::unique_ptr<PlainJSONScanner> PlainJSONScanner::scannerWithData(const fnd::Data& data) {
    auto scanner = std::make_unique<PlainJSONScanner>();
    scanner->setData(data);
    return scanner;
}

void PlainJSONScanner::setData(std::optional<fnd::Data> data) {
    // Fewer than four bytes cannot be classified, so they go to the base scanner as they are.
    if (!data || data->size() < 4) {
        PlainDataScanner::setData(std::move(data));
        return;
    }
    const fnd::Data& d = *data;
    std::optional<fnd::StringEncoding> encoding;
    // With '{' as first character: 7B 00 00 00 is UTF-32LE, 7B 00 xx 00 is UTF-16LE, 00 7B 00 xx
    // is UTF-16BE and 00 00 00 7B is UTF-32BE; two leading nonzero bytes mean UTF-8.
    if (d[0] != 0 && d[1] != 0) {
        // UTF-8
    } else if (d[0] != 0) {  // b1 == 0
        if (d[3] == 0) {
            encoding = d[2] == 0 ? fnd::StringEncoding::UTF32LittleEndian : fnd::StringEncoding::UTF16LittleEndian;
        }
    } else {  // b0 == 0
        if (d[2] == 0 && d[3] != 0) {
            encoding = d[1] != 0 ? fnd::StringEncoding::UTF16BigEndian : fnd::StringEncoding::UTF32BigEndian;
        }
    }
    // Any other pattern of zero bytes is not recognised, and the bytes are scanned unconverted.
    if (!encoding) {
        PlainDataScanner::setData(std::move(data));
        return;
    }
    auto text = fnd::decodeString(d.data(), d.size(), *encoding);
    // Bytes that look like a wide encoding but do not decode leave the scanner with no data.
    if (!text) {
        PlainDataScanner::setData(std::nullopt);
        return;
    }
    // The decoded text replaces the input, so later scans see only UTF-8.
    PlainDataScanner::setData(fnd::Data(text->begin(), text->end()));
}

// Always returns false, so callers can return it directly. The location passed is the start of the
// failing scan, so the scanner stands where that scan began.
bool PlainJSONScanner::fail(std::size_t location, int code, fnd::Error* error, fnd::Error* cause) {
    setScanLocation(location);
    if (error) {
        fnd::Dictionary info;
        info[fnd::kLocalizedDescriptionKey] = std::string(describe(code));
        // A cause whose domain is empty is left out.
        if (cause && !cause->domain.empty()) info[fnd::kUnderlyingErrorKey] = fnd::Error::causeRecord(std::move(*cause));
        *error = fnd::Error(PlainJSONScannerErrorDomain, code, std::move(info));
    }
    return false;
}

// out is cleared first, so a true return with an empty out means nothing recognisable stood at the
// current byte; out is set only when the chosen scan succeeds.
bool PlainJSONScanner::scanJSONObject(std::optional<fnd::Value>& out, fnd::Error* error) {
    out.reset();
    skipWhitespace();
    fnd::Value v;
    bool ok = true;
    switch (currentCharacter()) {
        case '{': ok = scanJSONDictionary(v, error); break;
        case '[': ok = scanJSONArray(v, error); break;
        case '"':
        case '\'': ok = scanJSONStringConstant(v, error); break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': ok = scanJSONNumberConstant(v, error); break;
        case 't':
            // A 't', 'f' or 'n' not followed by the rest of its literal counts as no object, not
            // as an error.
            if (!scanUTF8String("true")) return true;
            v = fnd::Value(true);
            break;
        case 'f':
            if (!scanUTF8String("false")) return true;
            v = fnd::Value(false);
            break;
        case 'n':
            if (!scanUTF8String("null")) return true;
            v = fnd::Value();
            break;
        default: return true;  // no object
    }
    if (ok) out = std::move(v);
    return ok;
}

// Loops over key, ':', value and ',' in turn. '}' is accepted before the first key, after a value
// and after a comma, so {} and {"a":1,} both scan. Every failure reports the position of the
// opening brace.
bool PlainJSONScanner::scanJSONDictionary(fnd::Value& out, fnd::Error* error) {
    const std::size_t start = scanLocation();
    if (!scanCharacter('{')) return fail(start, -1, error);
    // The guard is made only after the brace is read. With kMaxNesting at 512, the 513th open
    // container fails with -16.
    NestingGuard guard(nesting_);
    if (nesting_ > kMaxNesting) return fail(start, -16, error);
    fnd::Dictionary dict;
    // One inner error slot is reused, and it is passed down only when the caller asked for an
    // error.
    fnd::Error inner;
    for (;;) {
        if (currentCharacter() == '}') break;
        skipWhitespace();
        if (currentCharacter() == '}') break;
        fnd::Value key;
        // Keys must be strings; the string scan skips whitespace before the quote itself.
        if (!scanJSONStringConstant(key, error ? &inner : nullptr)) return fail(start, -2, error, &inner);
        skipWhitespace();
        if (!scanCharacter(':')) return fail(start, -3, error);
        std::optional<fnd::Value> value;
        if (!scanJSONObject(value, error ? &inner : nullptr)) return fail(start, -4, error, &inner);
        // key holds a string here, because the string scan succeeds only with one. For {"a":} the
        // value scan finds no object at '}', so the key is dropped and an empty dictionary
        // results.
        if (value) dict[*key.string()] = std::move(*value);  // a value that is no object leaves its key out
        skipWhitespace();
        if (!scanCharacter(',')) {
            if (currentCharacter() == '}') break;
            return fail(start, -5, error);
        }
        skipWhitespace();
        if (currentCharacter() == '}') break;
    }
    if (!scanCharacter('}')) return fail(start, -6, error);
    out = fnd::Value(std::move(dict));
    return true;
}

// Elements are read until ']' is the current byte. A missing comma is allowed only before ']', so
// [1,] scans as [1] and [1 2] fails with -9.
bool PlainJSONScanner::scanJSONArray(fnd::Value& out, fnd::Error* error) {
    const std::size_t start = scanLocation();
    if (!scanCharacter('[')) return fail(start, -7, error);
    NestingGuard guard(nesting_);
    if (nesting_ > kMaxNesting) return fail(start, -16, error);
    fnd::Array array;
    fnd::Error inner;
    skipWhitespace();
    while (currentCharacter() != ']') {
        std::optional<fnd::Value> value;
        if (!scanJSONObject(value, error ? &inner : nullptr)) return fail(start, -8, error, &inner);
        // An element with no object is skipped, while the comma after it is still consumed: [,1]
        // scans as [1].
        if (value) array.push_back(std::move(*value));
        skipWhitespace();
        const bool comma = scanCharacter(',');
        skipWhitespace();
        if (!comma && currentCharacter() != ']') return fail(start, -9, error);
    }
    skipWhitespace();
    if (!scanCharacter(']')) return fail(start, -10, error);
    out = fnd::Value(std::move(array));
    return true;
}

// On failure out is left as it was.
bool PlainJSONScanner::scanJSONStringConstant(fnd::Value& out, fnd::Error* error) {
    std::string s;
    if (!scanStringBody(s, error)) return false;
    out = fnd::Value(std::move(s));
    return true;
}

// Decodes the text between the quotes into s. Runs of plain bytes are copied; escapes become
// UTF-16 units, which the joiner turns into UTF-8.
bool PlainJSONScanner::scanStringBody(std::string& s, fnd::Error* error) {
    const std::size_t start = scanLocation();
    skipWhitespace();
    if (!scanCharacter('"')) return fail(start, -11, error);
    UnitJoiner joiner(s);
    std::string run;
    for (;;) {
        if (scanNotQuoteCharactersIntoString(&run)) {
            // A run ends only at a quote or a backslash, both ASCII, so a multi-byte character is
            // never split and each run can be checked alone.
            if (!fnd::isValidUTF8(run)) return fail(start, -12, error);
            joiner.flush();
            s += run;
        }
        if (scanCharacter('"')) break;
        // After a run, a byte that is neither a quote nor a backslash can only mean the data
        // ended.
        if (!scanCharacter('\\')) return fail(start, -15, error);  // the data ended
        // The byte after the backslash picks the escape; the simple ones map to their character,
        // \n to 10 for example.
        const std::uint8_t e = scanCharacter();
        char16_t unit = 0;
        switch (e) {
            case '"':
            case '/':
            case '\\': unit = e; break;
            case 'b': unit = 8; break;
            case 'f': unit = 12; break;
            case 'n': unit = 10; break;
            case 'r': unit = 13; break;
            case 't': unit = 9; break;
            case 'u': {
                unsigned v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = fnd::hexDigitValue(static_cast<char>(scanCharacter()));
                    if (h < 0) return fail(start, -12, error);
                    v = (v << 4) | static_cast<unsigned>(h);
                }
                unit = static_cast<char16_t>(v);
                break;
            }
            default: return fail(start, -13, error);
        }
        joiner.unit(unit);
    }
    // At the closing quote, a high surrogate still held becomes U+FFFD.
    joiner.flush();
    return true;
}

// The base scanner's number reading decides the syntax, and every number becomes a double; on
// failure the location goes back to the first byte, with code -14.
bool PlainJSONScanner::scanJSONNumberConstant(fnd::Value& out, fnd::Error* error) {
    const std::size_t start = scanLocation();
    double d = 0;
    if (!scanNumber(&d)) return fail(start, -14, error);
    out = fnd::Value(d);
    return true;
}

bool PlainJSONScanner::scanNotQuoteCharactersIntoString(std::string* out) {
    // The stop set is built once and shared by every scanner.
    static const PlainByteSet stops = characterSet("\"\\");
    return scanUpToCharactersFromSet(stops, out);
}

}  // namespace korvane
