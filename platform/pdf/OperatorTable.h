#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf {

class Scanner;

// Content-stream operator name -> callback. Operators without a callback are skipped.
class OperatorTable {
public:
    using Callback = std::function<void(Scanner& scanner)>;

    OperatorTable() = default;
    // The short names point into the map's nodes.
    OperatorTable(const OperatorTable&) = delete;
    OperatorTable& operator=(const OperatorTable&) = delete;

    void setCallback(std::string op, Callback callback) {
        auto it = callbacks_.insert_or_assign(std::move(op), std::move(callback)).first;
        if (const std::uint32_t key = shortKey(it->first)) {
            auto at = std::ranges::lower_bound(short_, key, {}, &ShortEntry::first);
            if (at == short_.end() || at->first != key) short_.insert(at, {key, &it->second});
        }
    }
    // Asked for every operator of every content stream: the names of one to three bytes (all
    // of PDF's) are found by their bytes, without comparing strings.
    const Callback* find(std::string_view op) const {
        const Callback* found = nullptr;
        if (const std::uint32_t key = shortKey(op)) {
            auto at = std::ranges::lower_bound(short_, key, {}, &ShortEntry::first);
            if (at != short_.end() && at->first == key) found = at->second;
        } else if (auto it = callbacks_.find(op); it != callbacks_.end()) {
            found = &it->second;
        }
        return found && *found ? found : nullptr;
    }
    std::size_t size() const { return callbacks_.size(); }

private:
    using ShortEntry = std::pair<std::uint32_t, const Callback*>;
    // The length above the bytes, so that no two names share a key; 0 for other lengths.
    static std::uint32_t shortKey(std::string_view op) {
        if (op.empty() || op.size() > 3) return 0;
        std::uint32_t key = static_cast<std::uint32_t>(op.size());
        for (char c : op) key = key << 8 | static_cast<unsigned char>(c);
        return key;
    }

    std::map<std::string, Callback, std::less<>> callbacks_;  // its nodes stay where they are
    std::vector<ShortEntry> short_;                           // by key
};

}  // namespace pdf
