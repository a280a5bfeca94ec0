/*
 * Implements the typed accessors of Object, Dictionary, Array and Stream over the engine's
 * objects. A call checks that its handle is valid, takes the document's lock and looks the value
 * up unresolved through dictLookup or arrayLookup. It then classifies the value with extract
 * inside the engine's guard and lets Typed turn that into the requested type. Arrays, dictionaries
 * and streams are wrapped as new kept handles of the same document. A guarded engine failure reads
 * as a missing or wrong-typed value, so the getters answer false, zero or an empty result instead
 * of passing an engine error on.
 */
#include "pdf/Object.h"

#include <cstring>

#include "pdf/internal/Fitz.h"

namespace pdf {

using detail::Access;
using detail::DocLock;
using detail::fitz;
using detail::guard;

namespace {

// What one object holds, read inside the engine's try block (plain values only).
struct Extract {
    // Only the member matching type is set; a stream leaves all value members at their defaults.
    ObjectType type = ObjectType::Null;
    std::int64_t i = 0;
    double f = 0;
    int b = 0;
    const char* text = nullptr;  // name or string bytes, valid while the object is held
    std::size_t len = 0;
    pdf_obj* resolved = nullptr;  // the direct object behind a reference
};

void extract(fz_context* ctx, pdf_obj* raw, Extract* e) {
    pdf_obj* o = raw;
    if (pdf_is_indirect(ctx, o)) {
        // Streams are always indirect; a direct dictionary nested in a stream's dictionary is not
        // a stream, whatever its parent object is.
        if (pdf_is_stream(ctx, o)) {
            e->type = ObjectType::Stream;
            e->resolved = pdf_resolve_indirect_chain(ctx, o);
            return;
        }
        // Any other reference is followed to its final direct object before it is classified; a
        // chain that resolves to nothing is classified as Null.
        o = pdf_resolve_indirect_chain(ctx, o);
    }
    e->resolved = o;
    if (!o || pdf_is_null(ctx, o)) {
        e->type = ObjectType::Null;
    } else if (pdf_is_bool(ctx, o)) {
        e->type = ObjectType::Boolean;
        e->b = pdf_to_bool(ctx, o);
    } else if (pdf_is_int(ctx, o)) {
        e->type = ObjectType::Integer;
        e->i = pdf_to_int64(ctx, o);
    } else if (pdf_is_real(ctx, o)) {
        e->type = ObjectType::Real;
        e->f = pdf_to_real(ctx, o);
    } else if (pdf_is_name(ctx, o)) {
        e->type = ObjectType::Name;
        e->text = pdf_to_name(ctx, o);
        // A name ends at its first NUL, so its length comes from strlen. A string carries the
        // engine's own length and may hold NUL bytes.
        e->len = e->text ? std::strlen(e->text) : 0;
    } else if (pdf_is_string(ctx, o)) {
        e->type = ObjectType::String;
        e->text = pdf_to_string(ctx, o, &e->len);
    } else if (pdf_is_array(ctx, o)) {
        e->type = ObjectType::Array;
    } else if (pdf_is_dict(ctx, o)) {
        e->type = ObjectType::Dictionary;
    } else {
        e->type = ObjectType::Null;
    }
}

// Classifies raw (a kept object of doc); call with the document locked.
bool extractLocked(pdf_obj* raw, Extract* e) {
    // A null object is a valid answer: e keeps its default type Null and the call succeeds.
    if (!raw) return true;
    fz_context* ctx = fitz();
    return guard(ctx, [&](fz_context* c) { extract(c, raw, e); });
}

// The typed answers shared by objects, dictionary entries and array elements. `raw` is the
// unresolved value, `doc` its document, locked by the caller.
struct Typed {
    // This is held by reference, so a Typed must not outlive the expression or scope that supplies
    // the document pointer.
    const std::shared_ptr<detail::DocState>& doc;
    pdf_obj* raw;
    Extract e;
    bool ok;

    Typed(const std::shared_ptr<detail::DocState>& d, pdf_obj* r) : doc(d), raw(r) {
        // ok is false only when the engine threw while classifying, and each typed getter then
        // reports false.
        ok = extractLocked(raw, &e);
    }

    bool getBoolean(bool* v) const {
        if (!ok || e.type != ObjectType::Boolean) return false;
        if (v) *v = e.b != 0;
        return true;
    }
    bool getInteger(std::int64_t* v) const {
        if (!ok || e.type != ObjectType::Integer) return false;
        if (v) *v = e.i;
        return true;
    }
    // Integers count as numbers too: an Integer 3 gives 3.0, while getInteger refuses a Real 3.0.
    bool getNumber(double* v) const {
        if (!ok) return false;
        if (e.type == ObjectType::Integer) {
            if (v) *v = static_cast<double>(e.i);
            return true;
        }
        if (e.type == ObjectType::Real) {
            if (v) *v = e.f;
            return true;
        }
        return false;
    }
    bool getName(std::string* v) const {
        if (!ok || e.type != ObjectType::Name) return false;
        if (v) v->assign(e.text ? e.text : "", e.len);
        return true;
    }
    bool getString(String* v) const {
        if (!ok || e.type != ObjectType::String) return false;
        if (v) *v = String(std::string(e.text ? e.text : "", e.len));
        return true;
    }
    bool getArray(Array* v) const {
        if (!ok || e.type != ObjectType::Array) return false;
        // Arrays and dictionaries are wrapped resolved, with their own engine reference kept for
        // the new handle.
        if (v) *v = Access::makeArray(doc, pdf_keep_obj(fitz(), e.resolved));
        return true;
    }
    bool getDictionary(Dictionary* v) const {
        if (!ok || e.type != ObjectType::Dictionary) return false;
        if (v) *v = Access::makeDictionary(doc, pdf_keep_obj(fitz(), e.resolved));
        return true;
    }
    bool getStream(Stream* v) const {
        if (!ok || e.type != ObjectType::Stream) return false;
        // A stream keeps the unresolved reference, because extract recognises a stream only
        // through its reference. A resolved stream would later classify as a Dictionary.
        if (v) *v = Access::makeStream(doc, pdf_keep_obj(fitz(), raw));
        return true;
    }
    bool getObject(Object* v) const {
        // This never fails: any value, even one that failed to classify, is wrapped unresolved.
        if (v) *v = Access::makeObject(doc, pdf_keep_obj(fitz(), raw));
        return true;
    }
};

// Copies a key into a NUL-terminated buffer for the engine's lookups.
class KeyBuffer {
public:
    explicit KeyBuffer(std::string_view key) {
        // Keys shorter than 128 bytes go in the inline buffer with room left for the NUL. For
        // example, a 127-byte key fits there, while a 128-byte key is copied to big_.
        if (key.size() < sizeof small_) {
            std::memcpy(small_, key.data(), key.size());
            small_[key.size()] = '\0';
            ptr_ = small_;
        } else {
            big_.assign(key);
            ptr_ = big_.c_str();
        }
    }
    const char* c_str() const { return ptr_; }

private:
    char small_[128];
    std::string big_;
    const char* ptr_;
};

// Looks a key up in a dictionary handle; the value is unresolved and not kept.
pdf_obj* dictLookup(const detail::Handle& h, std::string_view key) {
    KeyBuffer k(key);
    pdf_obj* dict = Access::obj(h);
    const char* name = k.c_str();
    pdf_obj* value = nullptr;
    // An engine failure is treated like a missing key.
    if (!guard(fitz(), [&](fz_context* c) { value = pdf_dict_gets(c, dict, name); })) return nullptr;
    return value;
}

pdf_obj* arrayLookup(const detail::Handle& h, std::size_t index, bool* inRange) {
    pdf_obj* arr = Access::obj(h);
    pdf_obj* value = nullptr;
    int len = 0;
    bool ok = guard(fitz(), [&](fz_context* c) {
        len = pdf_array_len(c, arr);
        if (index < static_cast<std::size_t>(len)) value = pdf_array_get(c, arr, static_cast<int>(index));
    });
    *inRange = ok && index < static_cast<std::size_t>(len);
    return value;
}

}  // namespace

// ---- Object ----

ObjectType Object::type() const {
    // An invalid handle, or one with no object, is Null without taking the lock.
    if (!h_.valid() || !h_.obj()) return ObjectType::Null;
    DocLock lock(h_.doc()->mutex);
    Extract e;
    if (!extractLocked(Access::obj(h_), &e)) return ObjectType::Null;
    return e.type;
}

#define KV_OBJECT_GETTER(Name, T)                          \
    bool Object::Name(T* value) const {                    \
        if (!h_.valid()) return false;                     \
        DocLock lock(h_.doc()->mutex);                     \
        return Typed(h_.docPtr(), Access::obj(h_)).Name(value); \
    }
KV_OBJECT_GETTER(getBoolean, bool)
KV_OBJECT_GETTER(getInteger, std::int64_t)
KV_OBJECT_GETTER(getNumber, double)
KV_OBJECT_GETTER(getName, std::string)
KV_OBJECT_GETTER(getString, String)
KV_OBJECT_GETTER(getArray, Array)
KV_OBJECT_GETTER(getDictionary, Dictionary)
KV_OBJECT_GETTER(getStream, Stream)
#undef KV_OBJECT_GETTER

// ---- Dictionary ----

std::size_t Dictionary::count() const {
    if (!h_.valid()) return 0;
    DocLock lock(h_.doc()->mutex);
    pdf_obj* dict = Access::obj(h_);
    int n = 0;
    if (!guard(fitz(), [&](fz_context* c) { n = pdf_dict_len(c, dict); })) return 0;
    // A negative or failed count reads as 0.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool Dictionary::getObject(std::string_view key, Object* value) const {
    if (!h_.valid()) return false;
    DocLock lock(h_.doc()->mutex);
    pdf_obj* raw = dictLookup(h_, key);
    if (!raw) return false;
    Typed t(h_.docPtr(), raw);
    // Null values are reported as absent, so a key mapped to null behaves like a missing key.
    if (!t.ok || t.e.type == ObjectType::Null) return false;
    return t.getObject(value);
}

#define KV_DICT_GETTER(Name, T)                                     \
    bool Dictionary::Name(std::string_view key, T* value) const {   \
        if (!h_.valid()) return false;                              \
        DocLock lock(h_.doc()->mutex);                              \
        pdf_obj* raw = dictLookup(h_, key);                         \
        if (!raw) return false;                                     \
        return Typed(h_.docPtr(), raw).Name(value);                 \
    }
KV_DICT_GETTER(getBoolean, bool)
KV_DICT_GETTER(getInteger, std::int64_t)
KV_DICT_GETTER(getNumber, double)
KV_DICT_GETTER(getName, std::string)
KV_DICT_GETTER(getString, String)
KV_DICT_GETTER(getArray, Array)
KV_DICT_GETTER(getDictionary, Dictionary)
KV_DICT_GETTER(getStream, Stream)
#undef KV_DICT_GETTER

void Dictionary::applyFunction(
    const std::function<void(const std::string& key, const Object& value)>& fn) const {
    if (!h_.valid() || !fn) return;
    // Entries are gathered under the lock, and fn is called only after the lock is released, so fn
    // never runs while the document is held.
    std::vector<std::pair<std::string, Object>> entries;
    {
        DocLock lock(h_.doc()->mutex);
        fz_context* ctx = fitz();
        pdf_obj* dict = Access::obj(h_);
        int n = 0;
        if (!guard(ctx, [&](fz_context* c) { n = pdf_dict_len(c, dict); })) return;
        entries.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
        for (int i = 0; i < n; ++i) {
            const char* key = nullptr;
            pdf_obj* value = nullptr;
            // An entry whose key or value cannot be read is skipped, and a key that is not a name
            // comes out as the empty string.
            if (!guard(ctx, [&](fz_context* c) {
                    key = pdf_to_name(c, pdf_dict_get_key(c, dict, i));
                    value = pdf_dict_get_val(c, dict, i);
                }))
                continue;
            entries.emplace_back(key ? key : "", Access::makeObject(h_.docPtr(), pdf_keep_obj(ctx, value)));
        }
    }
    for (const auto& [key, value] : entries) fn(key, value);
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    // Keys come in the dictionary's own index order, as applyFunction gathers them.
    applyFunction([&](const std::string& key, const Object&) { out.push_back(key); });
    return out;
}

const void* Dictionary::identity() const {
    if (!h_.valid()) return nullptr;
    DocLock lock(h_.doc()->mutex);
    pdf_obj* raw = Access::obj(h_);
    pdf_obj* resolved = nullptr;
    // The resolved object identifies the dictionary, so handles that reach the same dictionary
    // through a reference or directly give the same pointer. If resolving fails, the raw pointer
    // is used instead.
    if (!guard(fitz(), [&](fz_context* c) { resolved = pdf_resolve_indirect_chain(c, raw); })) return raw;
    return resolved ? resolved : raw;
}

// ---- Array ----

std::size_t Array::count() const {
    if (!h_.valid()) return 0;
    DocLock lock(h_.doc()->mutex);
    pdf_obj* arr = Access::obj(h_);
    int n = 0;
    if (!guard(fitz(), [&](fz_context* c) { n = pdf_array_len(c, arr); })) return 0;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool Array::getObject(std::size_t index, Object* value) const {
    if (!h_.valid()) return false;
    DocLock lock(h_.doc()->mutex);
    bool inRange = false;
    pdf_obj* raw = arrayLookup(h_, index, &inRange);
    // Unlike the typed getters, an in-range element is wrapped as it is, without classification.
    if (!inRange) return false;
    if (value) *value = Access::makeObject(h_.docPtr(), pdf_keep_obj(fitz(), raw));
    return true;
}

// A missing element, one the engine returns as null, or an index out of range fails every typed
// getter.
#define KV_ARRAY_GETTER(Name, T)                                  \
    bool Array::Name(std::size_t index, T* value) const {         \
        if (!h_.valid()) return false;                            \
        DocLock lock(h_.doc()->mutex);                            \
        bool inRange = false;                                     \
        pdf_obj* raw = arrayLookup(h_, index, &inRange);          \
        if (!inRange || !raw) return false;                       \
        return Typed(h_.docPtr(), raw).Name(value);               \
    }
KV_ARRAY_GETTER(getBoolean, bool)
KV_ARRAY_GETTER(getInteger, std::int64_t)
KV_ARRAY_GETTER(getNumber, double)
KV_ARRAY_GETTER(getName, std::string)
KV_ARRAY_GETTER(getString, String)
KV_ARRAY_GETTER(getArray, Array)
KV_ARRAY_GETTER(getDictionary, Dictionary)
KV_ARRAY_GETTER(getStream, Stream)
#undef KV_ARRAY_GETTER

// ---- Stream ----

Dictionary Stream::dictionary() const {
    if (!h_.valid()) return {};
    DocLock lock(h_.doc()->mutex);
    fz_context* ctx = fitz();
    pdf_obj* ref = Access::obj(h_);
    pdf_obj* dict = nullptr;
    if (!guard(ctx, [&](fz_context* c) {
            // The handle holds the stream's reference, whose resolved object is the stream
            // dictionary; anything else gives an invalid dictionary.
            pdf_obj* o = pdf_resolve_indirect_chain(c, ref);
            if (pdf_is_dict(c, o)) dict = o;
        }) ||
        !dict)
        return {};
    return Access::makeDictionary(h_.docPtr(), pdf_keep_obj(ctx, dict));
}

bool Stream::data(fnd::Data* out, std::size_t maxBytes) const {
    fnd::Data scratch;
    fnd::Data* target = out ? out : &scratch;
    // The target is cleared first, so a failed read leaves out empty. A null out still performs
    // the read, only to report success.
    target->clear();
    if (!h_.valid()) return false;
    DocLock lock(h_.doc()->mutex);
    return detail::readStream(fitz(), Access::obj(h_), maxBytes, target);
}

}  // namespace pdf
