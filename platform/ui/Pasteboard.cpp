#include "ui/Pasteboard.h"

namespace ui {

namespace {

constexpr const char* kGeneralName = "general";

struct Registry {
    std::unique_ptr<Pasteboard> general;
    std::map<std::string, std::unique_ptr<Pasteboard>> named;
    Pasteboard::Clipboard clipboard;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

Pasteboard& Pasteboard::general() {
    Registry& r = registry();
    if (!r.general) r.general.reset(new Pasteboard(kGeneralName));
    return *r.general;
}

Pasteboard* Pasteboard::withName(const std::string& name, bool create) {
    if (name == kGeneralName) return &general();
    Registry& r = registry();
    auto it = r.named.find(name);
    if (it != r.named.end()) return it->second.get();
    if (!create) return nullptr;
    auto& slot = r.named[name];
    slot.reset(new Pasteboard(name));
    return slot.get();
}

void Pasteboard::removeWithName(const std::string& name) { registry().named.erase(name); }

bool Pasteboard::isGeneral() const { return this == registry().general.get(); }

std::optional<std::string> Pasteboard::string() const {
    if (isGeneral() && registry().clipboard.read) return registry().clipboard.read();
    for (const fnd::Value& item : items_) {
        if (!item.isDictionary()) continue;
        const fnd::Value* text = item.find(kPlainTextType);
        if (text && text->isString()) return *text->string();
    }
    return std::nullopt;
}

void Pasteboard::setString(const std::string& string) {
    if (isGeneral() && registry().clipboard.write) {
        registry().clipboard.write(string);
        return;
    }
    fnd::Dictionary item;
    item[kPlainTextType] = fnd::Value(string);
    items_ = fnd::Array{fnd::Value(std::move(item))};
}

fnd::Array Pasteboard::items() const {
    if (isGeneral() && registry().clipboard.read) {
        std::optional<std::string> s = registry().clipboard.read();
        if (!s) return {};
        fnd::Dictionary item;
        item[kPlainTextType] = fnd::Value(*s);
        return fnd::Array{fnd::Value(std::move(item))};
    }
    return items_;
}

void Pasteboard::setItems(fnd::Array items) {
    items_ = std::move(items);
    // The system clipboard takes text only.
    if (isGeneral() && registry().clipboard.write) {
        std::optional<std::string> s;
        for (const fnd::Value& item : items_) {
            const fnd::Value* text = item.isDictionary() ? item.find(kPlainTextType) : nullptr;
            if (text && text->isString()) {
                s = *text->string();
                break;
            }
        }
        registry().clipboard.write(s.value_or(""));
    }
}

void Pasteboard::setSystemClipboard(Clipboard clipboard) { registry().clipboard = std::move(clipboard); }

void Pasteboard::reset() {
    Registry& r = registry();
    r.clipboard = {};
    if (r.general) r.general->items_.clear();
    r.named.clear();
}

}  // namespace ui
