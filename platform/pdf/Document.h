#pragma once
#include <memory>
#include <string>

#include "fnd/Error.h"
#include "fnd/Value.h"
#include "pdf/Object.h"

namespace pdf {

inline constexpr const char* kErrorDomain = "KorvanePDFErrorDomain";
enum ErrorCode {
    kErrorCannotOpen = 1,    // missing file, not a PDF, or damaged beyond repair
    kErrorLocked = 2,        // needs a password first
    kErrorBadArgument = 3,   // empty or absurd target, bad transform
    kErrorTooLarge = 4,      // the render would need an enormous bitmap
    kErrorRenderFailed = 5,  // the page could not be drawn
};

class Page;

// An open PDF document. Pages are numbered from 1. One thread at a time works inside a document
// (each call takes the document's lock), so a document may be shared between threads.
class Document {
public:
    // Nothing (and an error) when the file cannot be opened as a PDF.
    static std::shared_ptr<Document> open(const std::string& path, fnd::Error* error = nullptr);
    static std::shared_ptr<Document> openData(fnd::Data bytes, fnd::Error* error = nullptr);

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // 0 while the document is locked.
    int pageCount() const;
    // Nothing for a number outside 1...pageCount() or a page that cannot be read.
    std::shared_ptr<Page> page(int pageNumber) const;

    // Invalid while locked or when the file has none.
    Dictionary catalog() const;
    Dictionary info() const;

    // PDF version from the file header, e.g. 1 and 7.
    void version(int* major, int* minor) const;

    bool isEncrypted() const;
    // True for unencrypted documents and for those that open with the empty password.
    bool isUnlocked() const;
    // Tries the password as user or owner password; true when the document is then unlocked.
    bool unlockWithPassword(const std::string& password);
    // The document's permissions; all granted once unlocked with the owner password.
    bool allowsCopying() const;
    bool allowsPrinting() const;

private:
    friend struct detail::Access;
    explicit Document(std::shared_ptr<detail::DocState> state);
    std::shared_ptr<detail::DocState> state_;
};

}  // namespace pdf
