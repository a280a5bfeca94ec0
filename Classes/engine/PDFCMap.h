#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RangeMinMax.h"

namespace korvane {

// A CMap: the mapping from the multi-byte character codes of a shown string to CIDs or to
// Unicode text. Made from a font's ToUnicode stream or from a CMap resource file of the
// application package ("cmap/<name>"). The reader is line-oriented and keyword-driven: it does
// not run PostScript, it recognises the block keywords and reads the hexadecimal operands.
//
// File CMaps are parsed once per process and shared through the resource cache
// (createPDFCMap); a shared CMap is never changed after parsing.
class PDFCMap {
public:
    // Ranges wider than this are cut to it: a hostile CMap cannot ask for billions of entries.
    static constexpr std::uint32_t kMaxRangeLength = 0x10000;
    // Include (usecmap) chains deeper than this are cut.
    static constexpr int kMaxIncludeDepth = 8;
    // CMap files larger than this are not read.
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t(16) << 20;

    // What one code maps to.
    struct Mapping {
        enum class Kind { None, CID, Text } kind = Kind::None;
        std::uint32_t cid = 0;
        std::u16string text;
    };

    PDFCMap();

    // The CMap file of that name in the package's "cmap/" folder. Nothing for a name that is
    // not a plain file name (letters, digits, ".", "_", "-"), so a name from a PDF never
    // leaves the folder.
    static std::optional<std::string> getCMapFilePath(std::string_view name);
    static bool isSafeCMapName(std::string_view name);
    // The CMap of the file, shared through the resource cache; null when the file is missing
    // or cannot be read.
    static std::shared_ptr<const PDFCMap> createPDFCMap(const std::string& path);
    // createPDFCMap of the named file of the package; null for unsafe or unknown names. When the
    // package has no CMap folder at all, that is logged once.
    static std::shared_ptr<const PDFCMap> createNamedCMap(std::string_view name);

    // Logs, once per folder, that a CMap folder is missing (CJK text then comes out empty).
    static void reportMissingFolder(const std::string& folder);

    // Reads the whole file and parses it; false when it cannot be read.
    bool initWithPath(const std::string& path);
    // Parses the bytes (an empty or non-ASCII stream gives a CMap without code spaces).
    void initWithStream(const void* bytes, std::size_t length);

    // The code-space list for codes of index + 1 bytes; null when no range was added to it.
    const std::vector<RangeMinMax>* codespaces(int index) const;
    bool hasCodespaces() const;

    // Takes over the other CMap's code spaces, mappings, notdefCID and WMode, replacing this
    // one's.
    void setCMap(const PDFCMap& other);

    // The next code of the bytes [p, end): its CID (notdefCID when it maps to text or nothing).
    // Answers the position past the code. Never reads at or past end.
    const std::uint8_t* decodeCIDFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                               std::uint32_t* cid) const;
    // The next code's text (" " when it maps to none) and the code itself, for metrics.
    const std::uint8_t* decodeUnicodeFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                                   std::u16string* unicode, std::uint32_t* code) const;
    // The length (1 to 4) of the code at p by the code spaces; 0 when no range holds it.
    int matchCodeLength(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* code) const;
    // For bytes no range holds: the length of the shortest range whose first byte spans the
    // first byte, so that one damaged code is read as one code; 0 when there is none.
    int partialCodeLength(const std::uint8_t* p, const std::uint8_t* end) const;

    // What a code maps to (the last entry for it wins).
    Mapping lookup(std::uint32_t code) const;
    // The number of codes that map to something.
    std::uint64_t mappedCodeCount() const;

    int WMode() const { return wMode_; }
    std::uint32_t notdefCID() const { return notdefCID_; }

    // Parsing. Each line reader gets one line (without its line break) and answers false for a
    // malformed entry, which ends the parse.
    void parseCMap(const char* bytes, std::size_t length);
    bool codespacerange(std::string_view line);
    bool bfchar(std::string_view line);
    bool bfrange(std::string_view line);
    bool cidchar(std::string_view line);
    bool cidrange(std::string_view line);
    bool wmode(std::string_view line);
    bool includeResource(std::string_view line);
    bool usecmap(std::string_view line);

private:
    // One entry as read: codes lo...hi map to a CID run, to single UTF-16 units counting up, or
    // to a text whose last unit counts up (a literal text when lo == hi).
    struct Entry {
        enum class Kind : std::uint8_t { CID, Unit, Text };
        std::uint32_t lo = 0, hi = 0;
        Kind kind = Kind::CID;
        std::uint32_t value = 0;  // first CID, first unit, or index into texts_
    };
    // A resolved run: entries after overlaps were settled (later entries win).
    struct Run {
        std::uint32_t lo = 0, hi = 0;
        Entry::Kind kind = Entry::Kind::CID;
        std::uint32_t value = 0;  // already adjusted to code lo of the run
        std::uint32_t textOffset = 0;  // for Text runs cut from a larger entry
    };

    void addEntry(std::uint32_t lo, std::uint32_t hi, Entry::Kind kind, std::uint32_t value);
    std::uint32_t addText(std::u16string text);
    void resolve();
    const Run* findRun(std::uint32_t code) const;
    bool includeNamed(std::string_view name, bool withWMode);

    std::array<std::optional<std::vector<RangeMinMax>>, 4> codespaces_;
    std::vector<Entry> entries_;
    std::vector<std::u16string> texts_;
    std::vector<Run> runs_;
    std::uint32_t notdefCID_ = 1;
    int wMode_ = 0;
    std::string lastIncluded_;
};

}  // namespace korvane
