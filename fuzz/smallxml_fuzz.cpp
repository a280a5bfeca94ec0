// Hostile bytes into the small XML document tree; every element of a parsed tree is read,
// described and edited.
#include <cstddef>
#include <cstdint>

#include "Mediator/Indigo/MiniXmlDocument.h"

using namespace korvane;

namespace {

void walk(const std::shared_ptr<MiniXmlElement>& e) {
    (void)e->valueForKey("title");
    (void)e->link();
    (void)e->getNamedChildren(e->name());
    for (const auto& c : e->children()) {
        if (c->parent() != e.get()) abort();
        walk(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto doc = MiniXmlDocument::documentWithData(fnd::Data(data, data + size));
    if (!doc) return 0;
    auto root = doc->documentRoot();
    if (!root) abort();
    walk(root);
    (void)doc->description();
    if (!root->children().empty()) {
        const std::string name = root->children().front()->name();
        root->changeTextForNamedChild(name, "x");
        root->removeNamedChild(name);
    }
    root->addChildWithName("added", std::nullopt);
    (void)doc->description();
    return 0;
}
