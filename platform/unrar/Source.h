/*
 * Gives the RAR readers little-endian field access, chained CRC-32 over zlib, and Source, which
 * offers bounded random reads over one volume. A Source either wraps an open file descriptor read
 * with pread or owns a byte vector. Its size is fixed when it is created, and read refuses any
 * range past that size, so readers can check bounds against size() before reading.
 */
#pragma once
// Byte access shared by the RAR readers: little-endian fields, CRC-32, and a volume's bytes
// (a file read with pread, or a buffer in memory).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "unrar/Unrar.h"

namespace unrar::detail {

inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint16_t v) { p[0] = v & 0xff; p[1] = v >> 8; }
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}
// Pass an earlier result as crc to continue a running CRC. zlib takes uInt lengths, so large
// buffers are fed in 1 GiB chunks.
inline std::uint32_t crc32Of(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
    while (n > 0) {  // zlib takes uInt lengths
        uInt chunk = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, p, chunk));
        p += chunk;
        n -= chunk;
    }
    return crc;
}

// The bytes of one volume: a file read with pread, or a buffer.
class Source {
public:
    // Opens read-only and refuses anything that is not a regular file, returning nullptr with
    // OpenError set; the size comes from fstat at this moment.
    static std::unique_ptr<Source> file(const std::string& path, int& result) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            result = OpenError;
            return nullptr;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            result = OpenError;
            return nullptr;
        }
        auto s = std::unique_ptr<Source>(new Source);
        s->fd_ = fd;
        s->size_ = static_cast<std::uint64_t>(st.st_size);
        s->path_ = path;
        return s;
    }
    static std::unique_ptr<Source> memory(std::vector<std::uint8_t> bytes) {
        auto s = std::unique_ptr<Source>(new Source);
        s->mem_ = std::move(bytes);
        s->size_ = s->mem_.size();
        return s;
    }
    ~Source() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::uint64_t size() const { return size_; }
    bool isFile() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::vector<std::uint8_t>& bytes() const { return mem_; }

    bool read(std::uint64_t off, void* dst, std::size_t n) const {
        // Testing off > size_ first keeps size_ - off from wrapping.
        if (off > size_ || n > size_ - off) return false;
        if (fd_ < 0) {
            std::memcpy(dst, mem_.data() + off, n);
            return true;
        }
        auto* p = static_cast<std::uint8_t*>(dst);
        // All or nothing: interrupted reads are retried, while an early end of file or another
        // error fails the whole read.
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(off));
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                return false;
            }
            p += got;
            off += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    Source() = default;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string path_;
    std::vector<std::uint8_t> mem_;
};

}  // namespace unrar::detail
