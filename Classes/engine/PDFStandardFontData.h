#pragma once

namespace korvane {

// The AFM texts of the 14 standard PDF fonts, embedded at build time from Adobe's published
// files (byte for byte, each followed by a zero byte that `size` does not count).
struct PDFStandardFontData {
    struct Entry {
        const char* name;
        const unsigned char* data;
        int size;
    };
    static const Entry kEntries[];
    static const int kCount;
};

}  // namespace korvane
