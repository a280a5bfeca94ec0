#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"

namespace korvane {

// A set of bytes, the byte scanner's stand-in for a character set: a byte is a member when
// the character of the same number is.
using PlainByteSet = std::bitset<256>;

// A cursor over a byte buffer, with the scanning operations of the mediation layer's JSON
// reader. Texts handed out are the scanned bytes as they are (UTF-8 where the input is).
class PlainDataScanner {
public:
    static std::unique_ptr<PlainDataScanner> scannerWithData(const fnd::Data& data);
    // The set of the characters of an ASCII string.
    static PlainByteSet characterSet(std::string_view characters);

    PlainDataScanner();
    virtual ~PlainDataScanner();
    PlainDataScanner(const PlainDataScanner&) = delete;
    PlainDataScanner& operator=(const PlainDataScanner&) = delete;

    std::size_t scanLocation() const { return current_; }
    void setScanLocation(std::size_t location) { current_ = location; }

    const std::optional<fnd::Data>& data() const { return data_; }
    // Keeps the bytes and puts the cursor at their start; nullopt clears the buffer.
    virtual void setData(std::optional<fnd::Data> data);
    std::size_t length() const { return length_; }

    bool isAtEnd() const { return current_ >= length_; }
    // The byte at the cursor; 0 at the end.
    std::uint8_t currentCharacter() const { return isAtEnd() ? 0 : bytes()[current_]; }
    // The byte at the cursor, moving on; 0 (and no move) at the end.
    std::uint8_t scanCharacter();
    // Moves over the byte when it is the one at the cursor.
    bool scanCharacter(std::uint8_t c);
    // Moves over the text when the remaining bytes begin with it.
    bool scanUTF8String(const char* text, std::string* out = nullptr);
    bool scanString(std::string_view text, std::string* out = nullptr);
    // Moves over the longest run of members; false when the run is empty.
    bool scanCharactersFromSet(const PlainByteSet& set, std::string* out = nullptr);
    // Moves up to the next occurrence of the text; false (and no move) when there is none.
    bool scanUpToString(std::string_view text, std::string* out = nullptr);
    // Moves over the longest run of non-members; false when the run is empty.
    bool scanUpToCharactersFromSet(const PlainByteSet& set, std::string* out = nullptr);
    // A run of number characters read as a double (its longest valid leading part, 0 when
    // none); false when there is no such run.
    bool scanNumber(double* out);
    void skipWhitespace();
    // The bytes from the cursor to the end.
    std::string remainingString() const;

    const PlainByteSet& doubleCharacters() const { return doubleCharacters_; }
    void setDoubleCharacters(const PlainByteSet& set) { doubleCharacters_ = set; }

    // "/*", text, "*/": the text goes to out. False when the cursor is not at "/*". Throws
    // std::runtime_error for a comment without its end, a nested "/*", or a bad end.
    bool scanCStyleComment(std::string* out = nullptr);
    // "//" up to and over the following line breaks: the text goes to out.
    bool scanCPlusPlusStyleComment(std::string* out = nullptr);

protected:
    const std::uint8_t* bytes() const { return data_ ? data_->data() : nullptr; }

private:
    std::optional<fnd::Data> data_;
    std::size_t current_ = 0;
    std::size_t length_ = 0;
    PlainByteSet doubleCharacters_;
};

}  // namespace korvane
