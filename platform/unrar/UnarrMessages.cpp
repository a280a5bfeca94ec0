// libunarr prints its warnings to standard error itself ("! rar.c:199: Checksum of extracted
// data doesn't match") and offers no hook to take them. Its every use of the C library's
// `stderr` goes through one slot of its global offset table; pointing that slot at a stream of
// ours sends the messages to our log, and leaves everybody else's standard error alone. When the
// slot cannot be found (a static or unusual build), the messages stay on standard error.
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "fnd/Log.h"
#include "unrar/Reader.h"

namespace unrar::detail {

namespace {

void logMessage(std::string_view text) {
    if (text.starts_with("! ")) text.remove_prefix(2);
    if (!text.empty()) fnd::logLine("unarr: " + std::string(text));
}

// The stream is unbuffered, so this runs on the thread that printed; each thread gathers the
// pieces of its own message until the line ends.
ssize_t writeToLog(void*, const char* bytes, std::size_t size) {
    thread_local std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != '\n') {
            line.push_back(bytes[i]);
            continue;
        }
        logMessage(line);
        line.clear();
    }
    return static_cast<ssize_t>(size);
}

// What libunarr takes for `stderr` once redirected. Lives until the process ends.
FILE* gUnarrStderr = nullptr;

struct Library {
    ElfW(Addr) base = 0;
    const ElfW(Dyn)* dynamic = nullptr;
    ElfW(Addr) relroStart = 0, relroEnd = 0;
};

int findUnarr(dl_phdr_info* info, std::size_t, void* data) {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libunarr.so")) return 0;
    auto* lib = static_cast<Library*>(data);
    lib->base = info->dlpi_addr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_DYNAMIC) lib->dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
        if (ph.p_type == PT_GNU_RELRO) {
            lib->relroStart = info->dlpi_addr + ph.p_vaddr;
            lib->relroEnd = lib->relroStart + ph.p_memsz;
        }
    }
    return 1;
}

std::size_t symbolOf(decltype(ElfW(Rela){}.r_info) info) {
#if __ELF_NATIVE_CLASS == 64
    return ELF64_R_SYM(info);
#else
    return ELF32_R_SYM(info);
#endif
}

// The library's slot that holds the address of `stderr`, or null.
FILE** volatile* findStderrSlot(const Library& lib) {
    ElfW(Addr) symtab = 0, strtab = 0, rela = 0;
    std::size_t strSize = 0, relaSize = 0, relaEntry = sizeof(ElfW(Rela));
    for (const ElfW(Dyn)* d = lib.dynamic; d && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: symtab = d->d_un.d_ptr; break;
            case DT_STRTAB: strtab = d->d_un.d_ptr; break;
            case DT_STRSZ: strSize = d->d_un.d_val; break;
            case DT_RELA: rela = d->d_un.d_ptr; break;
            case DT_RELASZ: relaSize = d->d_un.d_val; break;
            case DT_RELAENT: relaEntry = d->d_un.d_val; break;
            default: break;
        }
    }
    if (!symtab || !strtab || !rela || relaEntry < sizeof(ElfW(Rela))) return nullptr;
    // The loader usually rewrites these to addresses; otherwise they are offsets in the library.
    auto address = [&](ElfW(Addr) a) { return a < lib.base ? a + lib.base : a; };
    const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(address(symtab));
    const auto* names = reinterpret_cast<const char*>(address(strtab));
    for (std::size_t at = 0; at + relaEntry <= relaSize; at += relaEntry) {
        const auto* r = reinterpret_cast<const ElfW(Rela)*>(address(rela) + at);
        const ElfW(Sym)& sym = symbols[symbolOf(r->r_info)];
        if (sym.st_name >= strSize || std::strcmp(names + sym.st_name, "stderr") != 0) continue;
        auto slot = reinterpret_cast<FILE** volatile*>(lib.base + r->r_offset);
        // Only a slot that holds what we expect is touched.
        if (*slot == &stderr) return slot;
    }
    return nullptr;
}

void redirect() {
    Library lib;
    if (!dl_iterate_phdr(findUnarr, &lib) || !lib.dynamic) return;
    FILE** volatile* slot = findStderrSlot(lib);
    if (!slot) return;
    cookie_io_functions_t io{};
    io.write = writeToLog;
    FILE* stream = fopencookie(nullptr, "w", io);
    if (!stream) return;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    gUnarrStderr = stream;

    const auto where = reinterpret_cast<ElfW(Addr)>(slot);
    const bool readOnly = where >= lib.relroStart && where < lib.relroEnd;
    const long page = sysconf(_SC_PAGESIZE);
    void* pageStart = reinterpret_cast<void*>(where & ~static_cast<ElfW(Addr)>(page - 1));
    if (readOnly && mprotect(pageStart, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE) != 0) return;
    *slot = &gUnarrStderr;
    if (readOnly) mprotect(pageStart, static_cast<std::size_t>(page), PROT_READ);
}

}  // namespace

void routeUnarrMessages() {
    static std::once_flag once;
    std::call_once(once, redirect);
}

}  // namespace unrar::detail
