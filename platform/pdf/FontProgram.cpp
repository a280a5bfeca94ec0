#include "pdf/FontProgram.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace pdf {

namespace {

// Font programs larger than this are not read.
constexpr std::size_t kMaxProgramBytes = std::size_t(32) << 20;

// One FreeType library per thread: a library and its faces may only be used by one thread at a
// time, and this keeps the readers apart from the renderer's own.
class Library {
public:
    Library() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }
    ~Library() {
        if (library_) FT_Done_FreeType(library_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

class Face {
public:
    Face(FT_Library library, const fnd::Data& bytes) {
        if (library && FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_) != 0)
            face_ = nullptr;
    }
    ~Face() {
        if (face_) FT_Done_Face(face_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Face face_ = nullptr;
};

// The charmap FreeType makes from a Type 1 or CFF program's own encoding, if it has one.
FT_CharMap ownEncoding(FT_Face face) {
    static const FT_Encoding kOrder[] = {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
                                         FT_ENCODING_ADOBE_EXPERT, FT_ENCODING_ADOBE_LATIN_1};
    for (FT_Encoding wanted : kOrder)
        for (FT_Int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->encoding == wanted) return face->charmaps[i];
    return nullptr;
}

}  // namespace

std::optional<BuiltinEncoding> builtinEncoding(const fnd::Data& program) {
    if (program.empty() || program.size() > kMaxProgramBytes) return std::nullopt;
    thread_local Library library;
    Face face(library.get(), program);
    FT_Face f = face.get();
    // Glyph names are what the encoding is read for; CID-keyed programs have none.
    if (!f || !FT_HAS_GLYPH_NAMES(f)) return std::nullopt;
    FT_CharMap charmap = ownEncoding(f);
    if (!charmap || FT_Set_Charmap(f, charmap) != 0) return std::nullopt;
    BuiltinEncoding names;
    bool any = false;
    char buffer[128];
    for (FT_ULong code = 0; code < 256; ++code) {
        FT_UInt glyph = FT_Get_Char_Index(f, code);
        if (glyph == 0) continue;
        if (FT_Get_Glyph_Name(f, glyph, buffer, sizeof buffer) != 0 || !buffer[0]) continue;
        std::string name(buffer);
        if (name == ".notdef") continue;
        names[code] = std::move(name);
        any = true;
    }
    if (!any) return std::nullopt;
    return names;
}

std::optional<BuiltinEncoding> builtinEncoding(const Stream& program) {
    fnd::Data bytes;
    if (!program.data(&bytes, kMaxProgramBytes)) return std::nullopt;
    return builtinEncoding(bytes);
}

}  // namespace pdf
