/*
 * Keeps every pasteboard in one process-wide registry: the general pasteboard is created lazily,
 * and named ones live in a map that owns them. The host may install clipboard read and write
 * functions. When present, those functions replace the general pasteboard's in-memory items for
 * reading or writing text. All other pasteboards, and the general one without a clipboard, keep
 * their items in items_.
 */
#include "ui/Pasteboard.h"

namespace ui {

namespace {

constexpr const char* kGeneralName = "general";

struct PasteboardRegistry {
    std::unique_ptr<Pasteboard> general;
    std::map<std::string, std::unique_ptr<Pasteboard>> named;
    Pasteboard::Clipboard clipboard;
};

PasteboardRegistry& pasteboardRegistry() {
    static PasteboardRegistry r;
    return r;
}

}  // namespace

Pasteboard& Pasteboard::general() {
    PasteboardRegistry& r = pasteboardRegistry();
    // The general pasteboard is created on first use. reset() empties it but never destroys it, so
    // references to it stay valid.
    if (!r.general) r.general.reset(new Pasteboard(kGeneralName));
    return *r.general;
}

Pasteboard* Pasteboard::withName(const std::string& name, bool create) {
    // The name "general" always resolves to the general pasteboard, even when create is false; it
    // never becomes a map entry.
    if (name == kGeneralName) return &general();
    PasteboardRegistry& r = pasteboardRegistry();
    auto it = r.named.find(name);
    if (it != r.named.end()) return it->second.get();
    if (!create) return nullptr;
    // Indexing the map inserts an empty slot, which is then filled with the new pasteboard.
    auto& slot = r.named[name];
    slot.reset(new Pasteboard(name));
    return slot.get();
}

// Erasing destroys the pasteboard. Any pointer returned for it earlier no longer refers to a live
// object.
void Pasteboard::removeWithName(const std::string& name) { pasteboardRegistry().named.erase(name); }

// This is a comparison of identity. Before general() first runs, the stored pointer is null and no
// object matches.
bool Pasteboard::isGeneral() const { return this == pasteboardRegistry().general.get(); }

std::optional<std::string> Pasteboard::string() const {
    if (isGeneral() && pasteboardRegistry().clipboard.read) return pasteboardRegistry().clipboard.read();
    // The first dictionary item holding a string under the plain-text key wins. Non-dictionary
    // items and values of other kinds are skipped.
    for (const fnd::Value& item : items_) {
        if (!item.isDictionary()) continue;
        const fnd::Value* text = item.find(kPlainTextType);
        if (text && text->isString()) return *text->string();
    }
    return std::nullopt;
}

void Pasteboard::setString(const std::string& string) {
    if (isGeneral() && pasteboardRegistry().clipboard.write) {
        pasteboardRegistry().clipboard.write(string);
        return;
    }
    fnd::Dictionary item;
    item[kPlainTextType] = fnd::Value(string);
    // Setting a string replaces every item with one plain-text item.
    items_ = fnd::Array{fnd::Value(std::move(item))};
}

fnd::Array Pasteboard::items() const {
    if (isGeneral() && pasteboardRegistry().clipboard.read) {
        std::optional<std::string> s = pasteboardRegistry().clipboard.read();
        // When the clipboard has no text, the item list is empty.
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
    if (isGeneral() && pasteboardRegistry().clipboard.write) {
        std::optional<std::string> s;
        for (const fnd::Value& item : items_) {
            const fnd::Value* text = item.isDictionary() ? item.find(kPlainTextType) : nullptr;
            if (text && text->isString()) {
                s = *text->string();
                break;
            }
        }
        // When no item carries text, an empty string is written to the clipboard.
        pasteboardRegistry().clipboard.write(s.value_or(""));
    }
}

void Pasteboard::setSystemClipboard(Clipboard clipboard) { pasteboardRegistry().clipboard = std::move(clipboard); }

void Pasteboard::reset() {
    PasteboardRegistry& r = pasteboardRegistry();
    // With the clipboard functions cleared, the general pasteboard falls back to memory.
    r.clipboard = {};
    if (r.general) r.general->items_.clear();
    r.named.clear();
}

}  // namespace ui
