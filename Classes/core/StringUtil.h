#pragma once
#include <cstdint>
#include <string>

namespace korvane {

// Tokenizing of byte buffers (font and CMap readers) and size texts.
class StringUtil {
public:
    // Copies bytes into `token` up to a NUL byte, `sep` or the end of the input; a token longer than
    // the buffer is cut to fit. Returns the position after the separator, or nullptr when nothing is
    // left or input or buffer is missing.
    static const char* getNextToken(const char* input, int lengthString, char* token, int maxLengthToken,
                                    int* lengthToken, char sep);
    // The same, reducing *lengthStringPtr by the bytes consumed (0 when nothing is left).
    static const char* getNextToken(const char* input, int* lengthStringPtr, char* token, int maxLengthToken,
                                    int* lengthToken, char sep);
    // Skips to the first line-break byte (10 or 13), then past all consecutive ones.
    static const char* gotoNextLine(const char* input, int* lengthStringPtr);
    static std::string getDisplayStringForByteSize(std::int64_t size);
};

}  // namespace korvane
