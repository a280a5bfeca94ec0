/*
 * Implements a byte cursor for a JSON reader. The fnd::Data buffer is held in an optional,
 * current_ indexes into it and length_ caches its size. Most scans either move current_ past what
 * they matched or leave it unchanged and return false. Comment scanning builds on scanString and
 * the up-to scans, and number scanning builds on set scanning plus a C-locale strtod_l.
 */
#include "Mediator/internal/PlainDataScanner.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

#include "Mediator/internal/PlainJSONExtensions.h"

namespace korvane {

namespace {

bool isWhitespace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

locale_t cLocale() {
    // Created once and reused, so number parsing always takes '.' as the decimal point, whatever
    // the process locale is.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::unique_ptr<PlainDataScanner> PlainDataScanner::scannerWithData(const fnd::Data& data) {
    auto scanner = std::make_unique<PlainDataScanner>();
    scanner->setData(data);
    return scanner;
}

PlainByteSet PlainDataScanner::characterSet(std::string_view characters) {
    PlainByteSet set;
    for (char c : characters) set.set(static_cast<unsigned char>(c));
    return set;
}

PlainDataScanner::PlainDataScanner() : doubleCharacters_(characterSet("0123456789eE-.")) {}

PlainDataScanner::~PlainDataScanner() = default;

void PlainDataScanner::setData(std::optional<fnd::Data> data) {
    // Equal data keeps the cursor where it is. Any other buffer, or nullopt, restarts at 0, with
    // length_ following the new size.
    if (data == data_) return;
    data_ = std::move(data);
    current_ = 0;
    length_ = data_ ? data_->size() : 0;
}

std::uint8_t PlainDataScanner::scanCharacter() {
    // At the end this returns 0 without moving, so a real zero byte and the end look alike;
    // isAtEnd tells them apart.
    if (isAtEnd()) return 0;
    return bytes()[current_++];
}

bool PlainDataScanner::scanCharacter(std::uint8_t c) {
    if (isAtEnd() || bytes()[current_] != c) return false;
    ++current_;
    return true;
}

bool PlainDataScanner::scanUTF8String(const char* text, std::string* out) {
    return scanString(text ? std::string_view(text) : std::string_view(), out);
}

bool PlainDataScanner::scanString(std::string_view text, std::string* out) {
    // The min guards against a cursor set past the end by setScanLocation. With 10 bytes and the
    // cursor at 8, the text "abc" needs 3 bytes and fails.
    if (length_ - std::min(current_, length_) < text.size()) return false;
    // Empty text skips memcmp and matches without moving, even on an empty buffer whose bytes() is
    // null.
    if (!text.empty() && std::memcmp(bytes() + current_, text.data(), text.size()) != 0) return false;
    current_ += text.size();
    if (out) *out = std::string(text);
    return true;
}

bool PlainDataScanner::scanCharactersFromSet(const PlainByteSet& set, std::string* out) {
    const std::size_t start = current_;
    while (!isAtEnd() && set.test(bytes()[current_])) ++current_;
    if (current_ == start) return false;
    // On failure, out is left untouched.
    if (out) out->assign(reinterpret_cast<const char*>(bytes()) + start, current_ - start);
    return true;
}

bool PlainDataScanner::scanUpToString(std::string_view text, std::string* out) {
    // At the end, even empty text fails.
    if (isAtEnd()) return false;
    std::string_view rest(reinterpret_cast<const char*>(bytes()) + current_, length_ - current_);
    const std::size_t at = rest.find(text);
    // On success the cursor stops at the start of the text, not past it; callers scan the text
    // itself separately.
    if (at == std::string_view::npos) return false;
    if (out) out->assign(rest.substr(0, at));
    current_ += at;
    return true;
}

bool PlainDataScanner::scanUpToCharactersFromSet(const PlainByteSet& set, std::string* out) {
    const std::size_t start = current_;
    while (!isAtEnd() && !set.test(bytes()[current_])) ++current_;
    if (current_ == start) return false;
    if (out) out->assign(reinterpret_cast<const char*>(bytes()) + start, current_ - start);
    return true;
}

bool PlainDataScanner::scanNumber(double* out) {
    std::string run;
    if (!scanCharactersFromSet(doubleCharacters_, &run)) return false;
    // The longest leading part that reads as a number, always with the C locale's point.
    double d = strtod_l(run.c_str(), nullptr, cLocale());
    if (out) *out = d;
    return true;
}

void PlainDataScanner::skipWhitespace() {
    while (!isAtEnd() && isWhitespace(bytes()[current_])) ++current_;
}

std::string PlainDataScanner::remainingString() const {
    if (isAtEnd()) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes()) + current_, length_ - current_);
}

bool PlainDataScanner::scanCStyleComment(std::string* out) {
    if (!scanString("/*")) return false;
    std::string text;
    if (!scanUpToString("*/", &text)) {
        throw std::runtime_error("Started to scan a C style comment but it wasn't terminated.");
    }
    if (text.find("/*") != std::string::npos) throw std::runtime_error("C style comments should not be nested.");
    if (!scanString("*/")) throw std::runtime_error("C style comment did not end correctly.");
    if (out) *out = std::move(text);
    return true;
}

bool PlainDataScanner::scanCPlusPlusStyleComment(std::string* out) {
    if (!scanString("//")) return false;
    PlainByteSet breaks;
    // Only line-break characters below 256 go into the byte set, since the set holds single bytes.
    for (char32_t c : linebreaksCharacterSet()) {
        if (c < 256) breaks.set(c);
    }
    std::string text;
    // Both results are ignored: an empty comment body, or a comment at the end of input, still
    // succeeds, and a run of several breaks is consumed whole.
    scanUpToCharactersFromSet(breaks, &text);
    scanCharactersFromSet(breaks);
    if (out) *out = std::move(text);
    return true;
}

}  // namespace korvane
