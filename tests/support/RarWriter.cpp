#include "support/RarWriter.h"

#include <algorithm>
#include <array>

namespace kvtest {
namespace {

void put8(std::string& s, unsigned v) { s.push_back(static_cast<char>(v & 0xff)); }
void put16(std::string& s, unsigned v) {
    put8(s, v);
    put8(s, v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 0; }
        else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; n = 1; }
        else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; n = 2; }
        else { cp = c & 0x07; n = 3; }
        for (int k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
        i += n + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xd800 + (cp >> 10)));
            out.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// The name field with a packed Unicode part: 8-bit name, zero, high byte, then groups of four
// characters each written whole (two bytes) under a flags byte.
std::string packedUnicodeName(const std::string& utf8) {
    std::u16string u = utf8ToUtf16(utf8);
    std::string field;
    for (char16_t c : u) field.push_back(c < 0x80 ? static_cast<char>(c) : '_');
    field.push_back('\0');
    field.push_back('\0');  // high byte
    for (std::size_t i = 0; i < u.size(); i += 4) {
        field.push_back(static_cast<char>(0xaa));
        for (std::size_t k = i; k < std::min(u.size(), i + 4); ++k) put16(field, u[k]);
    }
    return field;
}

std::string block4(unsigned type, unsigned flags, const std::string& rest) {
    std::string body;
    put8(body, type);
    put16(body, flags);
    put16(body, static_cast<unsigned>(rest.size() + 7));
    body += rest;
    std::string out;
    put16(out, crc32(body) & 0xffff);
    return out + body;
}

std::string mainHeader4(unsigned flags) {
    std::string rest;
    put16(rest, 0);
    put32(rest, 0);
    return block4(0x73, flags, rest);
}

std::string fileHeader4(const RarEntry& e, const Rar4Options& o, unsigned extraFlags, std::uint32_t packSize,
                        std::uint32_t unpSize, std::uint32_t crc) {
    unsigned flags = 0x8000 | extraFlags;
    if (e.directory) flags |= 0xe0;
    if (e.encrypted) flags |= 0x04;
    std::string name = e.name;
    if (o.unicodeNames && !isAscii(name)) {
        flags |= 0x200;
        name = packedUnicodeName(name);
    }
    std::string rest;
    put32(rest, packSize);
    put32(rest, unpSize);
    put8(rest, o.windowsHost ? 2 : 3);
    put32(rest, crc);
    put32(rest, 0x5a210000);  // 2025-01-01 00:00
    put8(rest, 29);
    put8(rest, 0x30);  // stored
    put16(rest, static_cast<unsigned>(name.size()));
    if (o.windowsHost) put32(rest, e.directory ? 0x10 : 0x20);
    else put32(rest, e.directory ? 040755 : 0100644);
    rest += name;
    return block4(0x74, flags, rest);
}

std::string endBlock4(unsigned flags) { return block4(0x7b, 0x4000 | flags, {}); }

const char kMarker4[] = "Rar!\x1a\x07\x00";
const char kMarker5[] = "Rar!\x1a\x07\x01\x00";

std::string vint(std::uint64_t v) {
    std::string b;
    for (;;) {
        unsigned c = v & 0x7f;
        v >>= 7;
        b.push_back(static_cast<char>(c | (v ? 0x80 : 0)));
        if (!v) return b;
    }
}

std::string hdr5(std::uint64_t type, std::uint64_t flags, const std::string& fields, const std::string& extra,
                 const std::string* dataSize) {
    if (!extra.empty()) flags |= 0x01;
    if (dataSize) flags |= 0x02;
    std::string h = vint(type) + vint(flags);
    if (!extra.empty()) h += vint(extra.size());
    if (dataSize) h += *dataSize;
    h += fields + extra;
    h = vint(h.size()) + h;
    std::string out;
    put32(out, crc32(h));
    return out + h;
}

}  // namespace

std::uint32_t crc32(const std::string& bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return ~crc;
}

std::string makeRar4(const std::vector<RarEntry>& entries, const Rar4Options& o) {
    std::string out(kMarker4, 7);
    unsigned mainFlags = (o.solid ? 0x08 : 0) | (o.encryptedHeaders ? 0x80 : 0);
    out += mainHeader4(mainFlags);
    bool first = true;
    for (const auto& e : entries) {
        unsigned extra = (o.solid && !first) ? 0x10 : 0;
        const std::uint32_t size = static_cast<std::uint32_t>(e.data.size());
        const std::uint32_t unp = static_cast<std::uint32_t>(e.declaredSize == ~0ull ? e.data.size() : e.declaredSize);
        out += fileHeader4(e, o, extra, size, unp, crc32(e.data));
        out += e.data;
        first = false;
    }
    if (o.endBlock) out += endBlock4(0);
    return out;
}

std::vector<std::string> makeRar4Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize,
                                         bool newNaming) {
    std::vector<std::string> volumes;
    std::string cur;
    std::size_t room = 0;
    auto startVolume = [&] {
        cur.assign(kMarker4, 7);
        unsigned flags = 0x01 | (newNaming ? 0x10 : 0) | (volumes.empty() ? 0x100 : 0);
        cur += mainHeader4(flags);
        room = volumeDataSize;
    };
    auto endVolume = [&](bool more) {
        cur += endBlock4(more ? 0x01 : 0);
        volumes.push_back(cur);
    };
    startVolume();
    Rar4Options o;
    for (const auto& e : entries) {
        std::size_t done = 0;
        bool firstPiece = true;
        do {
            if (room == 0) {
                endVolume(true);
                startVolume();
            }
            std::size_t take = std::min(room, e.data.size() - done);
            bool last = done + take == e.data.size();
            std::string piece = e.data.substr(done, take);
            unsigned flags = (firstPiece ? 0 : 0x01) | (last ? 0 : 0x02);
            std::uint32_t crc = last ? crc32(e.data) : crc32(piece);
            cur += fileHeader4(e, o, flags, static_cast<std::uint32_t>(take),
                               static_cast<std::uint32_t>(e.data.size()), crc);
            cur += piece;
            done += take;
            room -= take;
            firstPiece = false;
        } while (done < e.data.size());
    }
    endVolume(false);
    return volumes;
}

std::string makeRar5(const std::vector<RarEntry>& entries, const Rar5Options& o) {
    std::string out(kMarker5, 8);
    if (o.encryptedHeaders) {
        std::string fields = vint(0) + vint(0) + std::string(1, '\x0f') + std::string(16, '\x5a');
        out += hdr5(4, 0, fields, {}, nullptr);
        out += std::string(64, '\x33');
        return out;
    }
    out += hdr5(1, 0, vint(o.solid ? 0x04 : 0), {}, nullptr);
    for (const auto& e : entries) {
        std::uint64_t fileFlags = e.directory ? 0x01 : 0x04;
        const std::uint64_t unp = e.declaredSize == ~0ull ? e.data.size() : e.declaredSize;
        std::string f = vint(fileFlags) + vint(unp) + vint(e.directory ? 040755 : 0100644);
        if (!e.directory) put32(f, crc32(e.data));
        f += vint(0) + vint(1) + vint(e.name.size()) + e.name;
        std::string extra;
        if (e.encrypted) {
            std::string rec = vint(0x01) + vint(0) + vint(0) + std::string(1, '\x0f') + std::string(16, '\x11') +
                              std::string(16, '\x22');
            extra = vint(rec.size()) + rec;
        }
        std::string size = vint(e.data.size());
        out += hdr5(2, 0, f, extra, &size);
        out += e.data;
    }
    return out + hdr5(5, 0, vint(0), {}, nullptr);
}

std::vector<std::string> makeRar5Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize) {
    std::vector<std::string> volumes;
    std::string cur;
    std::size_t room = 0;
    auto startVolume = [&] {
        cur.assign(kMarker5, 8);
        // Every volume after the first says its number.
        const std::string fields = volumes.empty() ? vint(0x01) : vint(0x01 | 0x02) + vint(volumes.size());
        cur += hdr5(1, 0, fields, {}, nullptr);
        room = volumeDataSize;
    };
    auto endVolume = [&](bool more) {
        cur += hdr5(5, 0, vint(more ? 0x01 : 0), {}, nullptr);
        volumes.push_back(cur);
    };
    startVolume();
    for (const auto& e : entries) {
        std::size_t done = 0;
        bool firstPiece = true;
        do {
            if (room == 0) {
                endVolume(true);
                startVolume();
            }
            const std::size_t take = std::min(room, e.data.size() - done);
            const bool last = done + take == e.data.size();
            const std::string piece = e.data.substr(done, take);
            // The last piece carries the CRC of the whole file.
            std::string f = vint(0x04) + vint(e.data.size()) + vint(0100644);
            put32(f, last ? crc32(e.data) : crc32(piece));
            f += vint(0) + vint(1) + vint(e.name.size()) + e.name;
            const std::string size = vint(take);
            cur += hdr5(2, (firstPiece ? 0 : 0x08) | (last ? 0 : 0x10), f, {}, &size);
            cur += piece;
            done += take;
            room -= take;
            firstPiece = false;
        } while (done < e.data.size());
    }
    endVolume(false);
    return volumes;
}

}  // namespace kvtest
