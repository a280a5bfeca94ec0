/*
 * Walks byte buffers that carry an explicit length. scanToken copies bytes up to a separator, a
 * NUL or the length limit. The getNextToken variants and gotoNextLine return the position to
 * continue from, and the pointer variants also shrink the remaining length, so calls chain until
 * one returns nullptr.
 */
#include "core/StringUtil.h"

#include "fnd/Log.h"

namespace korvane {

namespace {

// Returns the number of input bytes the token took (excluding the separator).
int scanToken(const char* input, int length, char* token, int maxLengthToken, int* lengthToken, char sep) {
    int i = 0, copied = 0;
    while (i < length && input[i] != '\0' && input[i] != sep) {
        // Bytes past maxLengthToken - 1 are still consumed but not copied, which leaves room for
        // the NUL. With max 4 and input "abcdef,", the token is "abc" and 6 is returned.
        if (copied + 1 < maxLengthToken) token[copied++] = input[i];
        ++i;
    }
    if (maxLengthToken > 0) token[copied] = '\0';
    if (lengthToken) *lengthToken = copied;
    return i;
}

}  // namespace

const char* StringUtil::getNextToken(const char* input, int lengthString, char* token, int maxLengthToken,
                                     int* lengthToken, char sep) {
    if (!input || !token || maxLengthToken <= 0) return nullptr;
    int consumed = scanToken(input, lengthString, token, maxLengthToken, lengthToken, sep);
    // The +1 steps over the separator. When the separator was the last byte, or the scan reached
    // the end without finding one, nullptr is returned even though the token was filled.
    if (consumed + 1 >= lengthString) return nullptr;
    return input + consumed + 1;
}

const char* StringUtil::getNextToken(const char* input, int* lengthStringPtr, char* token, int maxLengthToken,
                                     int* lengthToken, char sep) {
    if (!lengthStringPtr) return nullptr;
    if (!input || !token || maxLengthToken <= 0) {
        *lengthStringPtr = 0;
        return nullptr;
    }
    int length = *lengthStringPtr;
    int consumed = scanToken(input, length, token, maxLengthToken, lengthToken, sep);
    // Example: on the 5 bytes "ab,cd", the first call leaves 2 pointing at "cd". The next call
    // fills "cd" and sets the length to 0.
    if (consumed + 1 >= length) {
        *lengthStringPtr = 0;
        return nullptr;
    }
    *lengthStringPtr = length - consumed - 1;
    return input + consumed + 1;
}

const char* StringUtil::gotoNextLine(const char* input, int* lengthStringPtr) {
    if (!lengthStringPtr) return nullptr;
    if (!input) {
        *lengthStringPtr = 0;
        return nullptr;
    }
    int length = *lengthStringPtr;
    int i = 0;
    while (i < length && input[i] != '\n' && input[i] != '\r') ++i;
    // A last line with no line break ends the walk: the length becomes 0 and nullptr is returned.
    if (i >= length) {
        *lengthStringPtr = 0;
        return nullptr;
    }
    while (i < length && (input[i] == '\n' || input[i] == '\r')) ++i;
    *lengthStringPtr = length - i;
    return input + i;
}

std::string StringUtil::getDisplayStringForByteSize(std::int64_t size) {
    const double s = static_cast<double>(size);
    // Units are binary: below 1048576 bytes the size is shown in KB, so 512 gives "0.5 KB" and
    // 1048576 gives "1.0 MB".
    if (size < 1048576) return fnd::format("%.1f KB", s / 1024);
    if (size < 1073741824) return fnd::format("%.1f MB", s / 1024 / 1024);
    return fnd::format("%.1f GB", s / 1024 / 1024 / 1024);
}

}  // namespace korvane
