#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/ContentStream.h"
#include "pdf/Object.h"
#include "pdf/OperatorTable.h"

namespace pdf {

// Reads a content stream token by token, keeps the operands on a stack and calls the table's
// callback for each operator; the operands left after a callback are discarded. Inline images
// (BI ... ID data EI) are skipped whole. Malformed tokens are skipped.
//
// The pops take the top operand; they answer false when the stack is empty or the operand has
// another type (the operand is popped all the same).
class Scanner {
public:
    // Larger operand stacks are malformed content: the stack is emptied when it reaches this.
    static constexpr std::size_t kMaxOperands = 8192;

    Scanner(std::shared_ptr<ContentStream> stream, std::shared_ptr<const OperatorTable> table);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // True when the content was read to its end (or until stop()); false when it could not be
    // read, when the content tree's limits were reached, or when called again from a callback.
    bool scan();
    // Ends the scan after the current callback.
    void stop();

    // The stream being scanned; the parent to give a form's content stream.
    const std::shared_ptr<ContentStream>& contentStream() const { return stream_; }
    std::size_t operandCount() const;

    bool popObject(Object* value);
    bool popBoolean(bool* value);
    bool popInteger(std::int64_t* value);
    bool popNumber(double* value);  // integer or real
    bool popName(std::string* value);
    bool popString(String* value);
    bool popArray(Array* value);
    bool popDictionary(Dictionary* value);
    bool popStream(Stream* value);

    // An array operand's element as read, without an engine object: what TJ shows and moves by.
    struct ArrayElement {
        enum class Kind { Number, String, Other };
        Kind kind = Kind::Other;
        double number = 0;       // Number: an integer or a real
        std::string_view bytes;  // String: valid until the callback returns
    };
    // The bytes of a string operand; valid until the callback returns.
    bool popStringBytes(std::string_view* value);
    // The elements of an array operand, in order.
    bool popArrayElements(std::vector<ArrayElement>* elements);

private:
    struct Impl;
    std::shared_ptr<ContentStream> stream_;
    std::shared_ptr<const OperatorTable> table_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pdf
