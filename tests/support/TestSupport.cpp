#include "support/TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace kvtest {

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    std::string tmpl = (base / "kvtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path sourceDir() {
    if (const char* s = std::getenv("KV_SOURCE_DIR")) return s;
    return KV_SOURCE_DIR;
}

fs::path binaryDir() {
    if (const char* s = std::getenv("KV_BINARY_DIR")) return s;
    return KV_BINARY_DIR;
}

fs::path fixturePath(const std::string& name) { return sourceDir() / "tests" / "fixtures" / name; }

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return {};
    // Sized once: a stream copy regrows and copies a large file several times over.
    std::error_code ec;
    const auto size = fs::is_regular_file(p, ec) ? fs::file_size(p, ec) : std::uintmax_t(0);
    if (ec || size == 0) {
        std::ostringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string bytes(size, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(f.gcount()));
    // A file that grew while it was read is read to its end.
    if (f) {
        std::ostringstream rest;
        rest << f.rdbuf();
        bytes += rest.str();
    }
    return bytes;
}

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    std::string out;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    int status = pclose(pipe);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kvtest
