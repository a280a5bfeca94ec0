/*
 * Tokenizes a content stream's bytes with the engine's lexer, pushing operands onto Impl's stack
 * and calling the OperatorTable callback for each keyword, after which the stack is cleared.
 * Arrays and dictionaries are parsed into engine objects as they are read, with nesting capped; a
 * keyword inside one ends it unclosed. Other values stay plain numbers and text. Lexing runs under
 * the document's mutex inside guard, while callbacks run without it. Inline images are skipped by
 * finding the end of their data directly in the byte buffer and seeking past it. Pops hand held
 * objects to Object, Array or Dictionary handles or release them.
 */
#include "pdf/Scanner.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "pdf/internal/Fitz.h"
#include "pdf/internal/ScanBudget.h"

namespace pdf {

using detail::Access;
using detail::DocLock;
using detail::fitz;
using detail::guard;

// The operand stack's entries: Scanner::Impl holds them, so they are named rather than file-local.
namespace scanning {

// kEOF, kJunk and kKeyword never reach the stack; operands hold only the value kinds kInt through
// kDict.
enum RawKind { kEOF, kJunk, kInt, kReal, kBool, kNull, kName, kString, kArray, kDict, kKeyword };

// Only the fields matching kind mean anything; obj owns one reference, which Impl::drop releases.
struct Operand {
    RawKind kind = kNull;
    bool b = false;
    std::int64_t i = 0;
    double f = 0;
    std::string text;
    pdf_obj* obj = nullptr;  // kept, for arrays and dictionaries
};

}  // namespace scanning
using namespace scanning;

namespace {

// Arrays and dictionaries among operands nest this deep at most.
constexpr int kMaxNesting = 32;

// One token as read inside the engine's try block (plain values only).
struct RawToken {
    // A RawKind value; readToken sets only the fields its kind uses, and the rest keep the zeros
    // of `RawToken t{}`.
    int kind;
    std::int64_t i;
    double f;
    int b;
    const char* text;  // into the lexer buffer, valid until the next token
    std::size_t len;
    pdf_obj* obj;  // new reference, for arrays and dictionaries
};

// The structural keywords the lexer returns as dedicated tokens count as operators too, so they
// also end composites and are dispatched.
bool isKeywordToken(pdf_token tok) {
    switch (tok) {
        case PDF_TOK_KEYWORD:
        case PDF_TOK_OBJ:
        case PDF_TOK_ENDOBJ:
        case PDF_TOK_STREAM:
        case PDF_TOK_ENDSTREAM:
        case PDF_TOK_XREF:
        case PDF_TOK_TRAILER:
        case PDF_TOK_STARTXREF:
            return true;
        default:
            return false;
    }
}

// Dedicated tokens take their spelling from a literal; a plain keyword is read from the lexer's
// scratch buffer.
const char* keywordText(pdf_token tok, pdf_lexbuf* lb) {
    switch (tok) {
        case PDF_TOK_OBJ: return "obj";
        case PDF_TOK_ENDOBJ: return "endobj";
        case PDF_TOK_STREAM: return "stream";
        case PDF_TOK_ENDSTREAM: return "endstream";
        case PDF_TOK_XREF: return "xref";
        case PDF_TOK_TRAILER: return "trailer";
        case PDF_TOK_STARTXREF: return "startxref";
        default: return lb->scratch;
    }
}

pdf_obj* parseArray(fz_context* c, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lb, int depth);
pdf_obj* parseDict(fz_context* c, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lb, int depth,
                   const char* endKeyword);

// The object a value token stands for; NULL for tokens that are not values.
pdf_obj* valueFromToken(fz_context* c, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lb, pdf_token tok,
                        int depth) {
    // Each nested composite is parsed one level deeper than its parent, which is how kMaxNesting
    // is enforced.
    switch (tok) {
        case PDF_TOK_INT: return pdf_new_int(c, lb->i);
        case PDF_TOK_REAL: return pdf_new_real(c, lb->f);
        case PDF_TOK_NAME: return pdf_new_name(c, lb->scratch);
        case PDF_TOK_STRING: return pdf_new_string(c, lb->scratch, lb->len);
        case PDF_TOK_TRUE: return PDF_TRUE;
        case PDF_TOK_FALSE: return PDF_FALSE;
        case PDF_TOK_NULL: return PDF_NULL;
        case PDF_TOK_OPEN_ARRAY: return parseArray(c, doc, stm, lb, depth + 1);
        case PDF_TOK_OPEN_DICT: return parseDict(c, doc, stm, lb, depth + 1, nullptr);
        default: return nullptr;
    }
}

// Reads past a composite nested beyond kMaxNesting; it stands as null.
pdf_obj* skipComposite(fz_context* c, fz_stream* stm, pdf_lexbuf* lb) {
    // open counts unclosed brackets of both kinds together: after the first "[", the tokens "[ ]
    // ]" take it to 2, 1, then 0. Reaching the end of the data stops early.
    int open = 1;
    while (open > 0) {
        pdf_token tok = pdf_lex(c, stm, lb);
        if (tok == PDF_TOK_EOF) break;
        if (tok == PDF_TOK_OPEN_ARRAY || tok == PDF_TOK_OPEN_DICT) ++open;
        if (tok == PDF_TOK_CLOSE_ARRAY || tok == PDF_TOK_CLOSE_DICT) --open;
    }
    fz_warn(c, "operands nested too deeply; read as null");
    return PDF_NULL;
}

// An operator inside an array or dictionary means the closing bracket is missing: the
// composite ends there and the operator is read again as the next token.
pdf_obj* parseArray(fz_context* c, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lb, int depth) {
    if (depth > kMaxNesting) return skipComposite(c, stm, lb);
    pdf_obj* arr = pdf_new_array(c, doc, 8);
    fz_try(c) {
        for (;;) {
            // The position is taken before lexing so that a keyword can be un-read by seeking back
            // to it.
            int64_t pos = fz_tell(c, stm);
            pdf_token tok = pdf_lex(c, stm, lb);
            if (tok == PDF_TOK_CLOSE_ARRAY || tok == PDF_TOK_EOF) break;
            if (isKeywordToken(tok)) {
                fz_seek(c, stm, pos, SEEK_SET);
                break;
            }
            pdf_obj* v = valueFromToken(c, doc, stm, lb, tok, depth);
            // Tokens that are not values, such as a stray ">>", are dropped silently.
            if (v) pdf_array_push_drop(c, arr, v);
        }
    }
    // The partial array is released before the error reaches the caller's guard.
    fz_catch(c) {
        pdf_drop_obj(c, arr);
        fz_rethrow(c);
    }
    return arr;
}

// Also reads the dictionary of an inline image, which ends at the keyword `endKeyword` ("ID").
pdf_obj* parseDict(fz_context* c, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lb, int depth,
                   const char* endKeyword) {
    if (depth > kMaxNesting) return skipComposite(c, stm, lb);
    pdf_obj* dict = pdf_new_dict(c, doc, 8);
    fz_try(c) {
        // Keys longer than 255 bytes are cut short by snprintf.
        char key[256];
        for (;;) {
            int64_t pos = fz_tell(c, stm);
            pdf_token tok = pdf_lex(c, stm, lb);
            if (tok == PDF_TOK_CLOSE_DICT || tok == PDF_TOK_EOF) break;
            if (isKeywordToken(tok)) {
                // For an inline image, a matching "ID" is consumed, leaving the stream at the
                // start of the image data; any other keyword is rewound so that it is read again
                // as an operator.
                if (!(endKeyword && tok == PDF_TOK_KEYWORD && std::strcmp(lb->scratch, endKeyword) == 0))
                    fz_seek(c, stm, pos, SEEK_SET);
                break;
            }
            // A non-name where a key belongs is parsed fully, so composites are consumed whole,
            // and then discarded.
            if (tok != PDF_TOK_NAME) {
                pdf_obj* junk = valueFromToken(c, doc, stm, lb, tok, depth);
                pdf_drop_obj(c, junk);
                continue;
            }
            std::snprintf(key, sizeof key, "%s", lb->scratch);
            pos = fz_tell(c, stm);
            tok = pdf_lex(c, stm, lb);
            // A key with no value is dropped: at a keyword the stream rewinds, and the next
            // iteration sees the keyword and ends the dictionary.
            if (tok == PDF_TOK_CLOSE_DICT || tok == PDF_TOK_EOF) break;
            if (isKeywordToken(tok)) {
                fz_seek(c, stm, pos, SEEK_SET);
                continue;
            }
            pdf_obj* v = valueFromToken(c, doc, stm, lb, tok, depth);
            // A repeated key takes the later value.
            if (v) pdf_dict_puts_drop(c, dict, key, v);
        }
    }
    fz_catch(c) {
        pdf_drop_obj(c, dict);
        fz_rethrow(c);
    }
    return dict;
}

// Top-level composites start at depth 1; their objects come back as new references that the caller
// must keep or drop.
void readToken(fz_context* c, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lb, RawToken* out) {
    pdf_token tok = pdf_lex(c, stm, lb);
    switch (tok) {
        case PDF_TOK_EOF: out->kind = kEOF; break;
        case PDF_TOK_INT: out->kind = kInt; out->i = lb->i; break;
        case PDF_TOK_REAL: out->kind = kReal; out->f = lb->f; break;
        case PDF_TOK_TRUE: out->kind = kBool; out->b = 1; break;
        case PDF_TOK_FALSE: out->kind = kBool; out->b = 0; break;
        case PDF_TOK_NULL: out->kind = kNull; break;
        case PDF_TOK_NAME:
            out->kind = kName;
            out->text = lb->scratch;
            out->len = std::strlen(lb->scratch);
            break;
        case PDF_TOK_STRING:
            out->kind = kString;
            out->text = lb->scratch;
            out->len = lb->len;
            break;
        case PDF_TOK_OPEN_ARRAY:
            out->obj = parseArray(c, doc, stm, lb, 1);
            out->kind = kArray;
            break;
        case PDF_TOK_OPEN_DICT:
            out->obj = parseDict(c, doc, stm, lb, 1, nullptr);
            out->kind = kDict;
            break;
        default:
            if (isKeywordToken(tok)) {
                out->kind = kKeyword;
                out->text = keywordText(tok, lb);
                out->len = std::strlen(out->text);
            } else {
                out->kind = kJunk;  // stray brackets, braces, "R", lexer errors
            }
            break;
    }
}

// What the skipping of an inline image needs from its dictionary.
struct InlineImage {
    // -1 marks a key that is absent or not an integer.
    std::int64_t width = -1, height = -1, bpc = -1, length = -1;
    int components = 0;   // 0: unknown
    int filter = 0;       // 0 none, 1 ASCIIHex, 2 ASCII85, 3 other
};

// The abbreviated key is looked up first, then the full name.
pdf_obj* getEither(fz_context* c, pdf_obj* dict, const char* a, const char* b) {
    pdf_obj* v = pdf_dict_gets(c, dict, a);
    return v ? v : pdf_dict_gets(c, dict, b);
}

void readInlineDict(fz_context* c, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lb, InlineImage* im) {
    pdf_obj* dict = parseDict(c, doc, stm, lb, 1, "ID");
    fz_try(c) {
        pdf_obj* v;
        if (pdf_is_int(c, v = getEither(c, dict, "W", "Width"))) im->width = pdf_to_int64(c, v);
        if (pdf_is_int(c, v = getEither(c, dict, "H", "Height"))) im->height = pdf_to_int64(c, v);
        if (pdf_is_int(c, v = getEither(c, dict, "BPC", "BitsPerComponent"))) im->bpc = pdf_to_int64(c, v);
        if (pdf_is_int(c, v = getEither(c, dict, "L", "Length"))) im->length = pdf_to_int64(c, v);
        // An image mask is one component of one bit, whatever BPC says.
        if (pdf_to_bool(c, getEither(c, dict, "IM", "ImageMask"))) {
            im->components = 1;
            im->bpc = 1;
        } else {
            pdf_obj* cs = getEither(c, dict, "CS", "ColorSpace");
            // For an array colour space such as an Indexed one, its first element names the
            // family; an unrecognized name leaves components at 0.
            const char* name = pdf_is_array(c, cs) ? pdf_to_name(c, pdf_array_get(c, cs, 0)) : pdf_to_name(c, cs);
            // Indexed counts as one component because each sample is one palette index.
            if (!std::strcmp(name, "G") || !std::strcmp(name, "DeviceGray") || !std::strcmp(name, "I") ||
                !std::strcmp(name, "Indexed"))
                im->components = 1;
            else if (!std::strcmp(name, "RGB") || !std::strcmp(name, "DeviceRGB"))
                im->components = 3;
            else if (!std::strcmp(name, "CMYK") || !std::strcmp(name, "DeviceCMYK"))
                im->components = 4;
        }
        pdf_obj* f = getEither(c, dict, "F", "Filter");
        // Only the first filter of a chain matters; an empty array counts as no filter.
        if (pdf_is_array(c, f)) f = pdf_array_len(c, f) > 0 ? pdf_array_get(c, f, 0) : nullptr;
        if (pdf_is_name(c, f)) {
            const char* name = pdf_to_name(c, f);
            if (!std::strcmp(name, "AHx") || !std::strcmp(name, "ASCIIHexDecode"))
                im->filter = 1;
            else if (!std::strcmp(name, "A85") || !std::strcmp(name, "ASCII85Decode"))
                im->filter = 2;
            else
                im->filter = 3;
        }
    }
    // The dictionary is released on both success and error.
    fz_always(c) { pdf_drop_obj(c, dict); }
    fz_catch(c) { fz_rethrow(c); }
}

bool isWhite(unsigned char ch) {
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0';
}
bool isDelimiter(unsigned char ch) {
    return isWhite(ch) || ch == '(' || ch == ')' || ch == '<' || ch == '>' || ch == '[' || ch == ']' ||
           ch == '{' || ch == '}' || ch == '/' || ch == '%';
}

// "EI" at pos, followed by the end or a delimiter.
bool isEndMark(const fnd::Data& d, std::size_t pos) {
    // A following delimiter is required, so "EIx" is not an end mark.
    return pos + 2 <= d.size() && d[pos] == 'E' && d[pos + 1] == 'I' &&
           (pos + 2 == d.size() || isDelimiter(d[pos + 2]));
}

// Plausible content after a guessed "EI": text up to the next string (binary image data rarely
// looks like that for long).
bool looksLikeContent(const fnd::Data& d, std::size_t pos) {
    // At most 48 bytes are examined: a '(' means content, while a byte of 0x7F or above or a
    // control byte other than white space means binary. A window with neither, or the end of the
    // data, counts as content.
    for (std::size_t k = pos; k < d.size() && k < pos + 48; ++k) {
        unsigned char ch = d[k];
        if (ch == '(') return true;
        if (ch >= 0x7F || (ch < 0x20 && !isWhite(ch))) return false;
    }
    return true;
}

// Position just after the "EI" that ends the image data starting at `start`.
std::size_t inlineImageEnd(const fnd::Data& d, std::size_t start, const InlineImage& im) {
    // One white-space byte (or CR LF) separates ID from the data.
    if (start < d.size() && isWhite(d[start])) {
        // Skips the separator so that offsets and lengths count from the first data byte.
        start += (d[start] == '\r' && start + 1 < d.size() && d[start + 1] == '\n') ? 2 : 1;
    }
    // SIZE_MAX means no expected end is known.
    std::size_t expected = SIZE_MAX;
    if (im.length >= 0) {
        expected = start + static_cast<std::size_t>(im.length);
    } else if (im.filter == 0 && im.width > 0 && im.height > 0 && im.bpc > 0 && im.components > 0 &&
               im.width < (1 << 24) && im.height < (1 << 24) && im.bpc <= 32) {
        // Rows are padded to whole bytes: width 10, 3 components and 8 bits give (240 + 7) / 8 =
        // 30 bytes per row, so height 4 gives 120. The limits keep the product within a 64-bit
        // size_t.
        std::size_t rowBytes = (static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.components) *
                                    static_cast<std::size_t>(im.bpc) + 7) / 8;
        expected = start + rowBytes * static_cast<std::size_t>(im.height);
    } else if (im.filter == 1 || im.filter == 2) {
        // The ASCII filters end with their own end-of-data marker, so its first occurrence bounds
        // the data.
        const char* end = im.filter == 1 ? ">" : "~>";
        std::size_t endLen = std::strlen(end);
        for (std::size_t k = start; k + endLen <= d.size(); ++k) {
            if (std::memcmp(&d[k], end, endLen) == 0) {
                expected = k + endLen;
                break;
            }
        }
    }
    // The predicted end is trusted only when "EI" follows it after optional white space.
    if (expected <= d.size()) {
        std::size_t k = expected;
        while (k < d.size() && isWhite(d[k])) ++k;
        if (isEndMark(d, k)) return k + 2;
    }
    // Search: "EI" after white space, then something that reads like content.
    for (std::size_t k = start; k + 2 <= d.size(); ++k) {
        // Fallback: the first "EI" that follows white space (or sits at the data start) and is
        // followed by content-like bytes. With no match, the scan jumps to the end of the data.
        if ((k == start || isWhite(d[k - 1])) && isEndMark(d, k) && looksLikeContent(d, k + 2)) return k + 2;
    }
    return d.size();
}

}  // namespace

struct Scanner::Impl {
    std::vector<Operand> stack;
    pdf_lexbuf lexbuf;
    // The lexer buffer is initialized once and reused by later scans; lexbufReady records whether
    // it must be finalized.
    bool lexbufReady = false;
    // Set while scan runs, so that a callback calling scan again is refused.
    bool scanning = false;
    bool stopRequested = false;

    ~Impl() {
        clear();
        if (lexbufReady) pdf_lexbuf_fin(fitz(), &lexbuf);
    }

    void drop(Operand& o) {
        if (o.obj) {
            pdf_drop_obj(fitz(), o.obj);
            o.obj = nullptr;
        }
    }
    void clear() {
        for (Operand& o : stack) drop(o);
        stack.clear();
    }
    // Moves the top operand out; false when there is none.
    bool pop(Operand* out) {
        if (stack.empty()) return false;
        *out = std::move(stack.back());
        stack.pop_back();
        return true;
    }
};

Scanner::Scanner(std::shared_ptr<ContentStream> stream, std::shared_ptr<const OperatorTable> table)
    : stream_(std::move(stream)), table_(std::move(table)), impl_(std::make_unique<Impl>()) {}

Scanner::~Scanner() = default;

std::size_t Scanner::operandCount() const { return impl_->stack.size(); }

void Scanner::stop() { impl_->stopRequested = true; }

bool Scanner::scan() {
    if (!stream_ || impl_->scanning) return false;
    // On every exit from scan, including early returns, this resets the flag and releases the
    // operands.
    struct Running {
        Impl& impl;
        explicit Running(Impl& i) : impl(i) { impl.scanning = true; }
        ~Running() {
            impl.scanning = false;
            impl.clear();
        }
    } running(*impl_);
    impl_->stopRequested = false;
    impl_->clear();

    const fnd::Data* bytes = nullptr;
    bool complete = stream_->loadBytes(&bytes);
    // Empty content reads as finished or not, as loadBytes reported.
    if (bytes->empty()) return complete;

    const auto& docState = stream_->doc_;
    pdf_document* doc = docState->doc;
    detail::ScanBudget& budget = *stream_->budget_;
    fz_context* ctx = fitz();
    if (!impl_->lexbufReady) {
        pdf_lexbuf* lb = &impl_->lexbuf;
        if (!guard(ctx, [&](fz_context* c) { pdf_lexbuf_init(c, lb, PDF_LEXBUF_SMALL); })) return false;
        impl_->lexbufReady = true;
    }
    pdf_lexbuf* lb = &impl_->lexbuf;
    fz_stream* stm = nullptr;
    const unsigned char* data = bytes->data();
    std::size_t size = bytes->size();
    // The memory stream reads the buffer in place, so bytes must outlive the stream, which closer
    // drops on exit.
    if (!guard(ctx, [&](fz_context* c) { stm = fz_open_memory(c, data, size); })) return false;
    struct StreamCloser {
        fz_stream* s;
        ~StreamCloser() { fz_drop_stream(fitz(), s); }
    } closer{stm};

    bool ok = complete;
    while (!impl_->stopRequested) {
        RawToken t{};
        std::int64_t before = 0, after = 0;
        {
            // The lock is held only around engine calls and is released before any callback runs.
            DocLock lock(docState->mutex);
            if (!guard(ctx, [&](fz_context* c) {
                    before = fz_tell(c, stm);
                    readToken(c, doc, stm, lb, &t);
                    after = fz_tell(c, stm);
                })) {
                ok = false;  // the engine gave up (memory, nesting): keep what was scanned
                break;
            }
        }
        if (t.kind == kEOF) break;
        // If the lexer consumed nothing, one byte is forced forward so the loop cannot spin; if
        // even that fails, the scan ends.
        if (after <= before && !guard(ctx, [&](fz_context* c) { fz_read_byte(c, stm); })) break;

        if (t.kind == kJunk) continue;
        if (t.kind != kKeyword) {
            // At 8192 operands the stack is emptied before the push, so the next operator sees
            // only the operands read after the reset.
            if (impl_->stack.size() >= kMaxOperands) impl_->clear();
            Operand o;
            o.kind = static_cast<RawKind>(t.kind);
            o.b = t.b != 0;
            o.i = t.i;
            o.f = t.f;
            // The reference moves from the token to the stack.
            o.obj = t.obj;
            if (t.kind == kName || t.kind == kString) o.text.assign(t.text, t.len);
            impl_->stack.push_back(std::move(o));
            continue;
        }

        // The counter is decremented atomically for every keyword, and a value of 0 or less before
        // the decrement ends the scan as incomplete: with 1 left, this operator passes and the
        // next one stops the scan.
        if (budget.operators.fetch_sub(1) <= 0 || budget.bytes.load() <= 0) {
            detail::diagnose(true, "content has too many operators; scan ended");
            ok = false;
            break;
        }
        std::string_view op(t.text, t.len);
        // BI, ID and EI reach no callback; the dictionary is read only for the sizes needed to
        // skip the data.
        if (op == "BI") {
            InlineImage im;
            std::int64_t start = 0;
            {
                DocLock lock(docState->mutex);
                if (!guard(ctx, [&](fz_context* c) {
                        readInlineDict(c, doc, stm, lb, &im);
                        start = fz_tell(c, stm);
                    })) {
                    ok = false;
                    break;
                }
            }
            // The memory stream covers the whole buffer, so its offset is also the index into
            // bytes.
            std::size_t end = inlineImageEnd(*bytes, static_cast<std::size_t>(start), im);
            if (!guard(ctx, [&](fz_context* c) { fz_seek(c, stm, static_cast<std::int64_t>(end), SEEK_SET); })) break;
            impl_->clear();
            continue;
        }
        // Unknown operators just discard their operands; a stop() from the callback takes effect
        // at the next loop test.
        if (const OperatorTable::Callback* cb = table_ ? table_->find(op) : nullptr) (*cb)(*this);
        impl_->clear();
    }
    return ok;
}

// ---- pops ----

namespace {

// An object handle for an operand (numbers, names and strings become new objects).
bool operandObject(const std::shared_ptr<detail::DocState>& doc, Operand& o, Object* value) {
    pdf_obj* obj = nullptr;
    if (o.obj) {
        obj = o.obj;
        o.obj = nullptr;  // the handle takes the reference over
    } else {
        const Operand* p = &o;
        bool made = guard(fitz(), [&](fz_context* c) {
            switch (p->kind) {
                case kBool: obj = p->b ? PDF_TRUE : PDF_FALSE; break;
                case kInt: obj = pdf_new_int(c, p->i); break;
                // Reals are narrowed from double to float here.
                case kReal: obj = pdf_new_real(c, static_cast<float>(p->f)); break;
                case kName: obj = pdf_new_name(c, p->text.c_str()); break;
                case kString: obj = pdf_new_string(c, p->text.data(), p->text.size()); break;
                default: obj = PDF_NULL; break;
            }
        });
        if (!made) return false;
    }
    // With a null value, the new or taken-over reference is released instead.
    if (value) *value = Access::makeObject(doc, obj);
    else pdf_drop_obj(fitz(), obj);
    return true;
}

}  // namespace

bool Scanner::popObject(Object* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    // operandObject leaves obj null when it takes the reference, so the drop below releases
    // nothing in that case.
    bool ok = operandObject(stream_->doc_, o, value);
    impl_->drop(o);
    return ok;
}

bool Scanner::popBoolean(bool* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    // Dropping before the kind check releases any held object even on a mismatch; b, i, f and text
    // are untouched by drop.
    impl_->drop(o);
    if (o.kind != kBool) return false;
    if (value) *value = o.b;
    return true;
}

bool Scanner::popInteger(std::int64_t* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    impl_->drop(o);
    if (o.kind != kInt) return false;
    if (value) *value = o.i;
    return true;
}

bool Scanner::popNumber(double* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    impl_->drop(o);
    if (o.kind != kInt && o.kind != kReal) return false;
    if (value) *value = o.kind == kInt ? static_cast<double>(o.i) : o.f;
    return true;
}

bool Scanner::popName(std::string* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    impl_->drop(o);
    if (o.kind != kName) return false;
    if (value) *value = std::move(o.text);
    return true;
}

bool Scanner::popString(String* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    impl_->drop(o);
    if (o.kind != kString) return false;
    if (value) *value = String(std::move(o.text));
    return true;
}

// Ownership of the array passes to the handle; with a null value the array is released and the pop
// still succeeds.
bool Scanner::popArray(Array* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    if (o.kind != kArray) {
        impl_->drop(o);
        return false;
    }
    if (value) {
        *value = Access::makeArray(stream_->doc_, o.obj);
        o.obj = nullptr;
    }
    impl_->drop(o);
    return true;
}

// Same ownership rules as popArray, for dictionaries.
bool Scanner::popDictionary(Dictionary* value) {
    Operand o;
    if (!impl_->pop(&o)) return false;
    if (o.kind != kDict) {
        impl_->drop(o);
        return false;
    }
    if (value) {
        *value = Access::makeDictionary(stream_->doc_, o.obj);
        o.obj = nullptr;
    }
    impl_->drop(o);
    return true;
}

bool Scanner::popStream(Stream*) {
    // Content streams carry no stream operands; the top is popped like any mismatch.
    Operand o;
    if (!impl_->pop(&o)) return false;
    impl_->drop(o);
    return false;
}

}  // namespace pdf
