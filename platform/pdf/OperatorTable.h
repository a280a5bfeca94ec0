#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pdf {

class Scanner;

// Content-stream operator name -> callback. Operators without a callback are skipped.
class OperatorTable {
public:
    using Callback = std::function<void(Scanner& scanner)>;

    void setCallback(std::string op, Callback callback) { callbacks_[std::move(op)] = std::move(callback); }
    const Callback* find(std::string_view op) const {
        auto it = callbacks_.find(op);
        return it == callbacks_.end() || !it->second ? nullptr : &it->second;
    }
    std::size_t size() const { return callbacks_.size(); }

private:
    std::map<std::string, Callback, std::less<>> callbacks_;
};

}  // namespace pdf
