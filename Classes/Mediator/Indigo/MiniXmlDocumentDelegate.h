#pragma once
#include "fnd/Error.h"

namespace korvane {

class MiniXmlDocument;

// Told when a document has been loaded and parsed, or has failed. Both are optional.
class MiniXmlDocumentDelegate {
public:
    virtual ~MiniXmlDocumentDelegate() = default;
    virtual void didFinishLoadingXmlDocument(MiniXmlDocument& /*document*/) {}
    virtual void xmlDocument(MiniXmlDocument& /*document*/, const fnd::Error& /*didFailWithError*/) {}
};

}  // namespace korvane
