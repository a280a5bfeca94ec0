#pragma once
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fnd/Value.h"
#include "pdf/Object.h"

namespace pdf {

class Page;

namespace detail {
struct ScanBudget;
}

// The content of a page (all its content streams, in order) or of a form XObject, with the
// resources its operators refer to. A form's content stream has the content stream that drew
// it as parent: resources it lacks are looked up there.
class ContentStream {
public:
    // Nesting of form content streams deeper than this is refused (a form that draws itself
    // would otherwise recurse without end).
    static constexpr int kMaxDepth = 32;

    // Nothing when the page has no readable content entry (an empty page still gets one).
    static std::shared_ptr<ContentStream> create(const Page& page);
    // A form's stream with its resources (the form's own Resources entry when `resources` is
    // invalid). Nothing when the stream is invalid or the nesting is too deep.
    static std::shared_ptr<ContentStream> create(const Stream& stream, const Dictionary& resources,
                                                 std::shared_ptr<ContentStream> parent);

    ~ContentStream();
    ContentStream(const ContentStream&) = delete;
    ContentStream& operator=(const ContentStream&) = delete;

    // Resource `name` of `category` ("Font", "XObject", "ExtGState", ...), from this stream's
    // resources or, failing that, its parents'.
    bool getResource(std::string_view category, std::string_view name, Object* value) const;
    const Dictionary& resources() const { return resources_; }
    const std::vector<Stream>& streams() const { return streams_; }
    const std::shared_ptr<ContentStream>& parent() const { return parent_; }
    int depth() const { return depth_; }

private:
    friend class Scanner;
    ContentStream() = default;

    // The decoded bytes of all streams, separated by newlines; loaded once. False when the
    // scanning budget of the whole tree is used up.
    bool loadBytes(const fnd::Data** bytes);

    std::shared_ptr<detail::DocState> doc_;
    std::vector<Stream> streams_;
    Dictionary resources_;
    std::shared_ptr<ContentStream> parent_;
    std::shared_ptr<detail::ScanBudget> budget_;
    int depth_ = 0;
    std::optional<fnd::Data> bytes_;
    bool truncated_ = false;
};

}  // namespace pdf
