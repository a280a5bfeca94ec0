#pragma once
#include <memory>

namespace pdf {
class Document;
}

namespace korvane {

// The holder of one open PDF document that the resource cache hands out. Sharing the holder
// shares the document; the document closes when the last holder goes.
class ResourceCGPDFDocument {
public:
    ResourceCGPDFDocument() = default;
    explicit ResourceCGPDFDocument(std::shared_ptr<pdf::Document> document) : cgPDFDocument_(std::move(document)) {}

    const std::shared_ptr<pdf::Document>& cgPDFDocument() const { return cgPDFDocument_; }
    void setCGPDFDocument(std::shared_ptr<pdf::Document> document) { cgPDFDocument_ = std::move(document); }

private:
    std::shared_ptr<pdf::Document> cgPDFDocument_;
};

}  // namespace korvane
