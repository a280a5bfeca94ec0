#pragma once
#include <stdexcept>
#include <string>

namespace korvane {

// A programming error of the OAuth client (an unsupported signature method or HTTP method, a
// request without a method): a name and a reason, as the library's exceptions had.
class NetOAuthException : public std::runtime_error {
public:
    NetOAuthException(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }

private:
    std::string name_;
};

}  // namespace korvane
