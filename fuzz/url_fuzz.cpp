// URL parsing and resolution, response heads as they come off the network, and the file names
// a response suggests. The first byte picks the target; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fnd/HTTPHeaders.h"
#include "fnd/URL.h"
#include "fnd/URLResponse.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A suggested name is always one harmless file name.
void checkName(const std::string& name) {
    check(!name.empty());
    check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    check(name.find('\0') == std::string::npos);
    check(name[0] != '.');
    check(name.size() <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: {
            // A URL alone and against a base; what parses must re-parse to the same text.
            auto u = fnd::URL::parse(in);
            if (u) {
                (void)u->host(), (void)u->port(), (void)u->user(), (void)u->path(), (void)u->lastPathComponent();
                auto again = fnd::URL::parse(u->absoluteString());
                check(again && again->absoluteString() == u->absoluteString());
            }
            static const fnd::URL base = *fnd::URL::parse("http://user@a.example:8080/b/c/d;p?q#f");
            if (auto r = fnd::URL::parse(in, base)) {
                std::string abs = r->absoluteString();
                (void)r->path(), (void)r->stringWithoutCredentials();
                check(fnd::URL::parse(abs).has_value());
            }
            break;
        }
        case 1: {
            // A response head, line by line, then the response made from it.
            fnd::HTTPResponseHead head;
            size_t start = 0;
            while (start <= in.size()) {
                size_t nl = in.find('\n', start);
                if (nl == std::string_view::npos) nl = in.size();
                head.addLine(in.substr(start, nl - start + (nl < in.size() ? 1 : 0)));
                start = nl + 1;
            }
            check(head.fields().size() <= fnd::HTTPResponseHead::kMaxFields);
            if (head.state() == fnd::HTTPResponseHead::State::Complete) {
                fnd::HTTPURLResponse r(*fnd::URL::parse("http://h/file.pdf"), head.statusCode(), head.fields());
                check(r.expectedContentLength() >= -1);
                checkName(r.suggestedFilename());
            }
            break;
        }
        case 2: {
            (void)fnd::parseContentType(in);
            (void)fnd::parseContentLength(in);
            auto name = fnd::filenameFromContentDisposition(in);
            if (name) {
                std::string clean = fnd::sanitizedFilename(*name);
                check(clean.empty() || clean[0] != '.');
            }
            break;
        }
        default: {
            // Content-Disposition and URL path both from the input.
            size_t cut = in.find('\n');
            std::string_view cd = in.substr(0, cut);
            std::string_view path = cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);
            fnd::URL url = fnd::URL::parse(path, *fnd::URL::parse("http://h/dir/")).value_or(fnd::URL());
            checkName(fnd::suggestedFilenameFor(std::string(cd), url, "text/html"));
            break;
        }
    }
    return 0;
}
