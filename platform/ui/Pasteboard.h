#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Value.h"

namespace ui {

// Text shared between applications. The general pasteboard holds a string; under the window host
// it is the desktop's clipboard, elsewhere (headless) it lives in memory. Named pasteboards hold
// items (one dictionary each) for the life of the process. Main thread only.
class Pasteboard {
public:
    static Pasteboard& general();
    // The named pasteboard; null when it does not exist and `create` is false.
    static Pasteboard* withName(const std::string& name, bool create);
    static void removeWithName(const std::string& name);

    const std::string& name() const { return name_; }

    // The string, or nullopt when the pasteboard holds none.
    std::optional<std::string> string() const;
    void setString(const std::string& string);
    bool containsString() const { return string().has_value(); }

    // Items: a string is the item {"public.utf8-plain-text": string}.
    fnd::Array items() const;
    void setItems(fnd::Array items);

    bool isPersistent() const { return persistent_; }
    void setPersistent(bool persistent) { persistent_ = persistent; }

    // The host's: the system clipboard behind the general pasteboard. Without one (the default)
    // it keeps its string in memory.
    struct Clipboard {
        std::function<std::optional<std::string>()> read;
        std::function<void(const std::string&)> write;
    };
    static void setSystemClipboard(Clipboard clipboard);
    // The host's reset: the general pasteboard empty and in memory, named ones gone.
    static void reset();

    static constexpr const char* kPlainTextType = "public.utf8-plain-text";

private:
    explicit Pasteboard(std::string name) : name_(std::move(name)) {}
    bool isGeneral() const;

    std::string name_;
    fnd::Array items_;
    bool persistent_ = false;
};

}  // namespace ui
