#pragma once
#include <string>
#include <string_view>

#include "fnd/Value.h"
#include "pdf/Object.h"

// Conversions of PDF objects into plain values, wherever a PDF value has to be stored. A null
// fnd::Value stands for "no value". Nesting deeper than kMaxPDFValueDepth is dropped and one
// conversion makes at most kMaxPDFValueCount values, so arrays that hold themselves or share
// their elements (through references) end instead of recursing or multiplying without end.
namespace korvane {

inline constexpr int kMaxPDFValueDepth = 32;
inline constexpr long kMaxPDFValueCount = 100000;

// Boolean, integer and real become numbers; a name its ASCII text; a string its text (the PDF
// text-string decoding); an array or a dictionary a new empty one; a stream its decoded bytes
// up to the first zero byte, as ASCII text. Null, anything else, and names or stream bytes
// that are not ASCII give no value.
fnd::Value pdfObjectToValue(const pdf::Object& object);

// pdfObjectToValue of each element in order; elements without a value are skipped.
fnd::Array pdfArrayToArray(const pdf::Array& array);

// pdfObjectToValue of the entry; no value when it is absent.
fnd::Value pdfDictionaryValueForKey(const pdf::Dictionary& dictionary, std::string_view key);

// Appends the key (ASCII) to array: for listing a dictionary's keys with applyFunction.
void collectPDFDictionaryKey(const std::string& key, const pdf::Object& value, fnd::Array& array);

// Stores one entry under the key read as UTF-8: boolean, integer and real as numbers, a name as
// UTF-8 text, a string as text, an array filled by pdfArrayElementsToArray, a dictionary as an
// empty dictionary (not descended into), a stream as its decoded bytes read as ASCII. Entries
// that give no value are not stored.
void pdfDictionaryEntryToValue(const std::string& key, const pdf::Object& value, fnd::Dictionary& dictionary);

// Appends each element converted as by pdfDictionaryEntryToValue; a nested array is filled the
// same way, a dictionary element becomes a dictionary of its own entries (one level).
void pdfArrayElementsToArray(const pdf::Array& array, fnd::Array& out);

}  // namespace korvane
