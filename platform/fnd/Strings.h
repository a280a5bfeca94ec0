#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers over UTF-8 std::string. Unicode work (case mapping, folding, normalisation,
// collation) goes through ICU; encodings other than the UTF forms go through iconv.
namespace fnd {

// ---- Paths: "/"-separated text, handled textually as the platform does (the file system is
// never consulted). Trailing slashes are ignored except for the root "/".

std::string lastPathComponent(std::string_view path);          // "/a/b/" -> "b", "/" -> "/"
std::string pathExtension(std::string_view path);              // "a.tar.gz" -> "gz", ".hidden" -> ""
std::string deletingPathExtension(std::string_view path);      // "/a/b.txt" -> "/a/b"
std::string deletingLastPathComponent(std::string_view path);  // "/a/b" -> "/a", "/a" -> "/", "a" -> ""
std::string appendingPathComponent(std::string_view base, std::string_view component);
std::string appendingPathExtension(std::string_view path, std::string_view extension);
// "/a/b" -> {"/", "a", "b"}; a trailing slash gives a final "/" component; empty parts are dropped.
std::vector<std::string> pathComponents(std::string_view path);
// Drops "." and empty components and resolves ".." textually ("/.." is "/"; a relative path
// keeps leading ".."). No "~" expansion and no symbolic-link resolution.
std::string standardizingPath(std::string_view path);

// ---- Case. Mapping and folding are locale-independent (no Turkish dotless i surprises).

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);  // "straße" -> "STRASSE"
// Caseless comparison: canonical decomposition plus full case folding, so "Straße" equals
// "STRASSE" and a precomposed "é" equals "e" + combining acute.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool hasPrefixIgnoringCase(std::string_view s, std::string_view prefix);
// -1, 0 or 1: caseless form as above, then code-point order.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
// -1, 0 or 1: the current locale's collation ignoring case, for sorting names shown to the user.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// -1, 0 or 1: names as people read them. Runs of digits compare by their value ("2.jpg" before
// "10.jpg", any script's decimal digits, leading zeros aside), the rest as
// localizedCaseInsensitiveCompare; 0 for names that read the same ("A.jpg" and "a.jpg").
int localizedNumericCompare(std::string_view a, std::string_view b);
// The same with byte order deciding between names that read the same, so 0 means the same
// bytes: the order of file and page names shown to the user.
int localizedNaturalCompare(std::string_view a, std::string_view b);
// Byte offset of the first case-folded literal match of needle in haystack (an empty needle
// never matches). The match starts and ends on character boundaries of the haystack; its length
// in haystack bytes (which can differ from the needle's, "ß" against "ss") goes to matchLength.
std::optional<size_t> findIgnoringCase(std::string_view haystack, std::string_view needle,
                                       size_t* matchLength = nullptr);

// ---- Unicode forms. Invalid UTF-8 input is read with U+FFFD for each bad sequence.

std::string normalizeNFC(std::string_view s);
std::string normalizeNFD(std::string_view s);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view s);
std::u16string utf8ToUtf16(std::string_view s);    // invalid sequences -> U+FFFD
std::string utf16ToUtf8(std::u16string_view s);    // unpaired surrogates -> U+FFFD
// The UTF-8 bytes of one code point (the caller passes a valid one).
void appendUtf8(std::string& out, char32_t c);
// The value of a hexadecimal digit, -1 for any other byte.
int hexDigitValue(char c);

// ---- Plain text.

// Strips Unicode white space and newlines (U+0009..U+000D, U+0085, U+2028, U+2029, spaces) at both ends.
std::string trim(std::string_view s);
// Strips only newline characters (U+000A..U+000D, U+0085, U+2028, U+2029) at both ends.
std::string trimNewlines(std::string_view s);
// Every part between separators, empty parts kept: split("a,,b", ",") -> {"a", "", "b"};
// "" -> {""}; an empty separator gives the whole string as the one part.
std::vector<std::string> split(std::string_view s, std::string_view separator);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// ---- Percent escaping (URL text, UTF-8 bytes, upper-case hex).
//
// Left alone by default (the "legal URL characters"):
//     A-Z a-z 0-9  -  .  _  ~   and   ! * ' ( ) ; : @ & = + $ , / ? # [ ]
// Always escaped: "%", space, other ASCII punctuation and control bytes, every non-ASCII byte.
// Characters listed in alsoEscape are escaped as well; characters listed in keep are never
// escaped (keep wins over both rules, so the caller owns what it keeps). Examples:
//     alsoEscape ":/?=,!$&'()*+;[]@#"  -> only A-Z a-z 0-9 - . _ ~ stay   (query values)
//     alsoEscape ":?=,!$&'()*+;[]@#~"  -> "/" stays, "~" is escaped       (paths)
//     alsoEscape "?=&+"                -> "/" and ":" stay                 (form values)
std::string percentEscape(std::string_view utf8, std::string_view alsoEscape,
                          std::string_view keep = {});
// "%XX" sequences become bytes; a "%" not followed by two hex digits is kept literally and "+"
// stays "+". nullopt when the result is not valid UTF-8.
std::optional<std::string> percentUnescape(std::string_view s);

// ---- String encodings, numbered as on the platform.
enum class StringEncoding : uint32_t {
    ASCII = 1,
    NEXTSTEP = 2,  // no converter on this system: always fails
    JapaneseEUC = 3,
    UTF8 = 4,
    ISOLatin1 = 5,
    Symbol = 6,  // no converter on this system: always fails
    NonLossyASCII = 7,
    ShiftJIS = 8,
    ISOLatin2 = 9,
    Unicode = 10,  // UTF-16; reading honours a byte-order mark, else host order; writing puts a BOM
    WindowsCP1251 = 11,
    WindowsCP1252 = 12,
    WindowsCP1253 = 13,
    WindowsCP1254 = 14,
    WindowsCP1250 = 15,
    ISO2022JP = 21,
    MacOSRoman = 30,
    UTF16BigEndian = 0x90000100,
    UTF16LittleEndian = 0x94000100,
    UTF32 = 0x8c000100,  // like Unicode, 32-bit units
    UTF32BigEndian = 0x98000100,
    UTF32LittleEndian = 0x9c000100,
};

// Bytes in the encoding -> UTF-8. nullopt when a byte sequence is invalid or incomplete, or the
// encoding has no converter; never a partial result.
std::optional<std::string> decodeString(const void* bytes, size_t n, StringEncoding encoding);
// UTF-8 -> bytes in the encoding (returned in a std::string). nullopt when the input is not
// valid UTF-8 or a character has no form in the encoding.
std::optional<std::string> encodeString(std::string_view utf8, StringEncoding encoding);
// "utf-8", "Shift_JIS", "EUC-JP", "ISO-2022-JP", "ISO-8859-1", "windows-1252", "US-ASCII",
// "UTF-16", ... (case-insensitive; surrounding blanks and quotes ignored). nullopt when unknown.
std::optional<StringEncoding> encodingFromIANACharsetName(std::string_view name);

}  // namespace fnd
