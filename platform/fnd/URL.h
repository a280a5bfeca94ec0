#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// A URL as the platform keeps it: the text it was made from, plus an optional base URL that a
// relative text is resolved against. Parsing follows the generic syntax of RFC 3986: strings with
// characters that may not appear in a URL (space, controls, non-ASCII, " < > \ ^ ` { | }, a "%"
// not followed by two hex digits, a second "#") are refused, never "repaired" silently.
class URL {
public:
    URL() = default;  // the empty URL: no scheme, empty path; not loadable

    // nullopt for malformed text (and for the empty string).
    static std::optional<URL> parse(std::string_view text);
    // `text` resolved against `base` (a query in `text` replaces the base's query; a text with a
    // scheme of its own ignores the base). nullopt when `text` is malformed.
    static std::optional<URL> parse(std::string_view text, const URL& base);
    // "file://" + the absolute path with unsafe characters escaped; a relative path is taken
    // from the current folder. A folder URL ends with "/".
    static URL fileURL(std::string_view path, bool isDirectory = false);

    // The text as given (a relative reference stays relative) and the resolved absolute text.
    const std::string& relativeString() const { return text_; }
    std::string absoluteString() const;
    // The base this URL was made against, if any, and the URL resolved against it.
    const URL* baseURL() const { return base_.get(); }
    URL absoluteURL() const;

    // Components of the absolute URL. Scheme and host as written (no brackets around an IPv6
    // host); user, password and path percent-decoded; query and fragment as written.
    std::string scheme() const;
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Decoded path without a trailing "/" (but "/" for the root); "" when there is none.
    std::string path() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;
    // Everything after "scheme:", as written.
    std::string resourceSpecifier() const;

    std::string lastPathComponent() const;  // of path(): "/a/b.pdf" -> "b.pdf", "" -> ""
    std::string pathExtension() const;
    bool hasDirectoryPath() const;  // the path ends with "/"
    bool isFileURL() const;          // scheme "file", any case
    bool isEmpty() const { return text_.empty() && !base_; }

    // The absolute text without user name and password, for logs and error information.
    std::string stringWithoutCredentials() const;

    bool operator==(const URL& other) const { return absoluteString() == other.absoluteString(); }

    // The parts of a URL text by the generic syntax (RFC 3986 appendix B), raw as written.
    struct Parts {
        std::optional<std::string> scheme;
        std::optional<std::string> authority;  // between "//" and the path
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
        std::string compose() const;
    };
    // Splits and validates; nullopt for malformed text.
    static std::optional<Parts> split(std::string_view text);
    // The dot-segment removal of RFC 3986 section 5.2.4.
    static std::string removeDotSegments(std::string_view path);

private:
    // The absolute URL's parts (computed when made).
    Parts abs_;
    std::string text_;
    std::shared_ptr<const URL> base_;

    struct Authority {
        std::optional<std::string> user, password;
        std::string host;
        std::optional<int> port;
    };
    static std::optional<Authority> parseAuthority(std::string_view authority);
};

}  // namespace fnd
