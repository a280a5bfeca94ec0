/*
 * Turns PDF objects into fnd::Value trees along two paths. pdfObjectToValue, with pdfArrayToArray
 * and pdfDictionaryValueForKey built on it, is shallow: an array or dictionary becomes an empty
 * one, and a name must be ASCII. pdfDictionaryEntryToValue and pdfArrayElementsToArray go through
 * entryValue and arrayElements, which call each other to descend into arrays. These two share a
 * depth and a budget counter passed by reference, and they accept names that are valid UTF-8.
 */
#include "engine/PDFObjectValues.h"

#include <algorithm>

#include "fnd/Strings.h"

namespace korvane {

namespace {

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A stream's decoded bytes up to the first zero byte, when they are ASCII.
fnd::Value streamText(const pdf::Stream& stream) {
    // A stream whose data cannot be read gives a null value; with no zero byte, every byte is
    // kept.
    fnd::Data bytes;
    if (!stream.data(&bytes)) return {};
    std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    if (!isASCII(text)) return {};
    return fnd::Value(std::move(text));
}

// Declared ahead because entryValue and arrayElements recurse into each other.
void arrayElements(const pdf::Array& array, fnd::Array& out, int depth, long& remaining);

// The value pdfDictionaryEntryToValue stores for one object.
fnd::Value entryValue(const pdf::Object& value, int depth, long& remaining) {
    switch (value.type()) {
        case pdf::ObjectType::Boolean: {
            bool b = false;
            value.getBoolean(&b);
            return fnd::Value(b);
        }
        case pdf::ObjectType::Integer: {
            std::int64_t i = 0;
            value.getInteger(&i);
            return fnd::Value(static_cast<long long>(i));
        }
        case pdf::ObjectType::Real: {
            double d = 0;
            value.getNumber(&d);
            // Reals are narrowed to float, so they keep only single precision.
            return fnd::Value(static_cast<float>(d));
        }
        case pdf::ObjectType::Name: {
            std::string name;
            value.getName(&name);
            // This path accepts any valid UTF-8 name, whereas pdfObjectToValue takes only ASCII.
            if (!fnd::isValidUTF8(name)) return {};
            return fnd::Value(std::move(name));
        }
        case pdf::ObjectType::String: {
            pdf::String s;
            value.getString(&s);
            return fnd::Value(s.textString());
        }
        case pdf::ObjectType::Array: {
            pdf::Array a;
            value.getArray(&a);
            fnd::Array out;
            // A nested array goes one level deeper and draws on the same budget, so its elements
            // count against the whole conversion.
            arrayElements(a, out, depth + 1, remaining);
            return fnd::Value(std::move(out));
        }
        // Dictionaries are not descended into here; only arrayElements opens a dictionary element,
        // one level deep.
        case pdf::ObjectType::Dictionary: return fnd::Value::makeDictionary();
        case pdf::ObjectType::Stream: {
            pdf::Stream s;
            value.getStream(&s);
            return streamText(s);
        }
        default: return {};
    }
}

void arrayElements(const pdf::Array& array, fnd::Array& out, int depth, long& remaining) {
    // The top call starts at depth 0, so an array at depth 33 or deeper (past kMaxPDFValueDepth of
    // 32) is left with no elements.
    if (depth > kMaxPDFValueDepth) return;
    const std::size_t n = array.count();
    // Every index visited uses up one unit of the budget, even one that is skipped or gives no
    // value. Once a nested call has spent it, this loop stops as well.
    for (std::size_t i = 0; i < n && remaining > 0; ++i, --remaining) {
        pdf::Object element;
        if (!array.getObject(i, &element)) continue;
        fnd::Value v;
        pdf::Dictionary d;
        // The entries' own dictionaries come back empty from entryValue; keys that are not valid
        // UTF-8 are dropped.
        if (element.getDictionary(&d)) {
            // One level: the element dictionary's own entries, nested dictionaries left empty.
            fnd::Dictionary entries;
            d.applyFunction([&](const std::string& key, const pdf::Object& value) {
                if (!fnd::isValidUTF8(key)) return;
                fnd::Value ev = entryValue(value, depth + 1, remaining);
                if (!ev.isNull()) entries[key] = std::move(ev);
            });
            v = fnd::Value(std::move(entries));
        } else {
            v = entryValue(element, depth, remaining);
        }
        // Elements that give no value are dropped, so the later ones move to lower indices.
        if (!v.isNull()) out.push_back(std::move(v));
    }
}

}  // namespace

fnd::Value pdfObjectToValue(const pdf::Object& object) {
    switch (object.type()) {
        case pdf::ObjectType::Boolean:
        case pdf::ObjectType::Integer:
        case pdf::ObjectType::Real:
        case pdf::ObjectType::String: {
            // A budget of one is enough, since these types never reach arrayElements.
            long remaining = 1;
            return entryValue(object, 0, remaining);
        }
        case pdf::ObjectType::Name: {
            std::string name;
            object.getName(&name);
            if (!isASCII(name)) return {};
            return fnd::Value(std::move(name));
        }
        // Array contents are not converted on this path.
        case pdf::ObjectType::Array: return fnd::Value(fnd::Array{});
        case pdf::ObjectType::Dictionary: return fnd::Value::makeDictionary();
        case pdf::ObjectType::Stream: {
            pdf::Stream s;
            object.getStream(&s);
            return streamText(s);
        }
        default: return {};
    }
}

fnd::Array pdfArrayToArray(const pdf::Array& array) {
    fnd::Array out;
    const std::size_t n = array.count();
    for (std::size_t i = 0; i < n; ++i) {
        pdf::Object element;
        if (!array.getObject(i, &element)) continue;
        fnd::Value v = pdfObjectToValue(element);
        if (!v.isNull()) out.push_back(std::move(v));
    }
    return out;
}

fnd::Value pdfDictionaryValueForKey(const pdf::Dictionary& dictionary, std::string_view key) {
    pdf::Object value;
    if (!dictionary.getObject(key, &value)) return {};
    return pdfObjectToValue(value);
}

// The value is ignored; keys that are not ASCII are not listed.
void collectPDFDictionaryKey(const std::string& key, const pdf::Object&, fnd::Array& array) {
    if (isASCII(key)) array.push_back(fnd::Value(key));
}

void pdfDictionaryEntryToValue(const std::string& key, const pdf::Object& value, fnd::Dictionary& dictionary) {
    if (!fnd::isValidUTF8(key)) return;
    // Each entry gets a fresh budget, so each stored value holds at most kMaxPDFValueCount
    // elements.
    long remaining = kMaxPDFValueCount;
    fnd::Value v = entryValue(value, 0, remaining);
    if (!v.isNull()) dictionary[key] = std::move(v);
}

void pdfArrayElementsToArray(const pdf::Array& array, fnd::Array& out) {
    long remaining = kMaxPDFValueCount;
    arrayElements(array, out, 0, remaining);
}

}  // namespace korvane
