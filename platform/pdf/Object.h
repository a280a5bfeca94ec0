#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Value.h"

// The PDF object model: handles on the objects of an open document. A handle keeps its document
// alive, so it stays valid for as long as it is held. Getters answer false when the entry is
// absent or holds another type; indirect references are followed transparently.
namespace pdf {

namespace detail {
struct DocState;
struct Access;

// One kept reference to an object of a document (or to an operand of a content stream).
class Handle {
public:
    Handle() = default;
    // Takes over the caller's reference to obj.
    Handle(std::shared_ptr<DocState> doc, void* obj);
    Handle(const Handle& other);
    Handle(Handle&& other) noexcept;
    Handle& operator=(const Handle& other);
    Handle& operator=(Handle&& other) noexcept;
    ~Handle();

    DocState* doc() const { return doc_.get(); }
    const std::shared_ptr<DocState>& docPtr() const { return doc_; }
    void* obj() const { return obj_; }
    bool valid() const { return doc_ != nullptr; }

private:
    std::shared_ptr<DocState> doc_;
    void* obj_ = nullptr;
};
}  // namespace detail

enum class ObjectType { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Stream };

// A PDF string: raw bytes, with the text-string and date conversions.
class String {
public:
    String() = default;
    explicit String(std::string bytes) : bytes_(std::move(bytes)) {}

    const std::string& bytes() const { return bytes_; }
    std::size_t length() const { return bytes_.size(); }

    // The bytes read as a PDF text string: UTF-16BE after a byte-order mark (UTF-8 after its
    // mark), else PDFDocEncoding; converted to UTF-8.
    std::string textString() const;
    // The bytes read as a PDF date ("D:YYYYMMDDHHmmSSOHH'mm'", fields after the year optional);
    // nothing when they do not form one.
    std::optional<fnd::Date> date() const;

    bool operator==(const String& o) const { return bytes_ == o.bytes_; }

private:
    std::string bytes_;
};

// Converters shared by String; exposed for tests and for callers holding raw bytes.
std::string textStringToUTF8(std::string_view bytes);
std::optional<fnd::Date> parseDate(std::string_view bytes);

class Array;
class Dictionary;
class Stream;

// Any PDF object. A default-made object is the null object.
class Object {
public:
    Object() = default;

    ObjectType type() const;
    bool isNull() const { return type() == ObjectType::Null; }

    bool getBoolean(bool* value) const;
    bool getInteger(std::int64_t* value) const;
    bool getNumber(double* value) const;  // integer or real
    bool getName(std::string* value) const;
    bool getString(String* value) const;
    bool getArray(Array* value) const;
    bool getDictionary(Dictionary* value) const;
    bool getStream(Stream* value) const;

private:
    friend struct detail::Access;
    detail::Handle h_;
};

class Dictionary {
public:
    Dictionary() = default;

    bool isValid() const { return h_.valid(); }
    explicit operator bool() const { return isValid(); }

    std::size_t count() const;
    // A key whose value is null (or a reference to nothing) counts as absent.
    bool getObject(std::string_view key, Object* value) const;
    bool getBoolean(std::string_view key, bool* value) const;
    bool getInteger(std::string_view key, std::int64_t* value) const;
    bool getNumber(std::string_view key, double* value) const;
    bool getName(std::string_view key, std::string* value) const;
    bool getString(std::string_view key, String* value) const;
    bool getArray(std::string_view key, Array* value) const;
    bool getDictionary(std::string_view key, Dictionary* value) const;
    bool getStream(std::string_view key, Stream* value) const;

    // Calls fn for each entry in the dictionary's order. The entries are collected first, so fn
    // may use this dictionary and its document freely.
    void applyFunction(const std::function<void(const std::string& key, const Object& value)>& fn) const;
    std::vector<std::string> keys() const;

    // The dictionary object itself, references followed: two handles on the same PDF object
    // answer the same address. Stable while a handle on the object is held; nullptr when
    // invalid. For telling a page among its siblings and for stopping walks that loop.
    const void* identity() const;
    bool isSameObject(const Dictionary& other) const {
        return isValid() && identity() == other.identity();
    }

private:
    friend struct detail::Access;
    detail::Handle h_;
};

class Array {
public:
    Array() = default;

    bool isValid() const { return h_.valid(); }
    explicit operator bool() const { return isValid(); }

    std::size_t count() const;
    // Elements may be null: getObject answers true with a null object for them.
    bool getObject(std::size_t index, Object* value) const;
    bool getBoolean(std::size_t index, bool* value) const;
    bool getInteger(std::size_t index, std::int64_t* value) const;
    bool getNumber(std::size_t index, double* value) const;
    bool getName(std::size_t index, std::string* value) const;
    bool getString(std::size_t index, String* value) const;
    bool getArray(std::size_t index, Array* value) const;
    bool getDictionary(std::size_t index, Dictionary* value) const;
    bool getStream(std::size_t index, Stream* value) const;

private:
    friend struct detail::Access;
    detail::Handle h_;
};

class Stream {
public:
    // Decoded data larger than this is refused unless the caller asks for more.
    static constexpr std::size_t kDefaultMaxBytes = std::size_t(64) << 20;

    Stream() = default;

    bool isValid() const { return h_.valid(); }
    explicit operator bool() const { return isValid(); }

    Dictionary dictionary() const;
    // The stream's bytes with all its filters applied. False when the stream cannot be read or
    // decodes to more than maxBytes (out is then left empty).
    bool data(fnd::Data* out, std::size_t maxBytes = kDefaultMaxBytes) const;

private:
    friend struct detail::Access;
    detail::Handle h_;
};

}  // namespace pdf
