/*
 * Builds a minimal JPEG byte by byte: segment frames each marker with its length, and flatGreyJpeg
 * writes the quantisation table, frame, Huffman tables and, for a baseline file with data, a scan
 * where every block decodes to zero.
 */
#include "support/JpegWriter.h"

namespace kvtest {

namespace {

void segment(std::string& out, unsigned char marker, const std::string& body) {
    out += '\xFF';
    out += static_cast<char>(marker);
    // The length counts its own two bytes, so a 5-byte body is written as 00 07.
    const std::size_t length = body.size() + 2;
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += body;
}

std::string be16(int v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }

}  // namespace

std::string flatGreyJpeg(int width, int height, bool progressive, bool withData) {
    std::string jpeg = "\xFF\xD8";
    segment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation: all ones
    std::string frame(1, '\x08');
    frame += be16(height);
    frame += be16(width);
    frame.append("\x01\x01\x11\x00", 4);
    segment(jpeg, progressive ? 0xC2 : 0xC0, frame);
    // One code each, "0": DC difference category 0, and the end of the block.
    const std::string oneCode = std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
    // 0x00 selects DC table 0 and 0x10 selects AC table 0, the two tables the frame's single
    // component uses.
    segment(jpeg, 0xC4, std::string(1, '\x00') + oneCode);
    segment(jpeg, 0xC4, std::string(1, '\x10') + oneCode);
    if (withData && !progressive) {
        // One component, id 1, using DC and AC tables 0, spectral selection 0 to 63, no successive
        // approximation.
        segment(jpeg, 0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
        // Two zero bits a block; the last byte padded with ones.
        const unsigned long long blocks =
            static_cast<unsigned long long>((width + 7) / 8) * static_cast<unsigned long long>((height + 7) / 8);
        const unsigned long long bits = blocks * 2;
        jpeg.append(static_cast<std::size_t>(bits / 8), '\0');
        // For example, 12 x 8 gives 2 blocks and 4 bits, so the byte is 0x0F; the padding byte
        // never exceeds 0x7F, so no 0xFF needs stuffing.
        if (bits % 8) jpeg += static_cast<char>((1u << (8 - bits % 8)) - 1);
    }
    jpeg += "\xFF\xD9";
    return jpeg;
}

}  // namespace kvtest
