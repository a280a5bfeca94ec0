/*
 * Moves the shared cookie store's contents to and from a named, persistent pasteboard. A Biscuit
 * takes a snapshot of the store's cookies when it is made. saveCookies turns each cookie into an
 * XML property list in its own item and writes the items in reverse order. loadCookies reads the
 * items back, parses each one into a cookie for the shared store, and then adds cookies that
 * describe the device for the ad server's parent domain. Saving creates the pasteboard and loading
 * never does, so loading before any save finds nothing.
 */
#include "Mediator/Coral/Biscuit.h"

#include <algorithm>

#include "Mediator/Coral/alterEgo.h"
#include "Mediator/MediatorServices.h"
#include "core/Preferences.h"
#include "fnd/PropertyList.h"
#include "ui/Pasteboard.h"

namespace korvane {

namespace {

fnd::Value cookieProperties(const fnd::HTTPCookie& c) {
    fnd::Dictionary d;
    d["Domain"] = c.domain;
    d["Path"] = c.path;
    d["Name"] = c.name;
    d["Value"] = c.value;
    d["Secure"] = c.secure;
    d["HttpOnly"] = c.httpOnly;
    d["Expires"] = c.expiresDate;
    return fnd::Value(std::move(d));
}

// A cookie needs a dictionary with a non-empty domain and name, or it is dropped. An empty path
// becomes "/".
std::optional<fnd::HTTPCookie> cookieFrom(const fnd::Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    fnd::HTTPCookie c;
    auto text = [&](const char* k) { return v[k].toString().value_or(""); };
    c.domain = text("Domain");
    c.path = text("Path");
    c.name = text("Name");
    c.value = text("Value");
    if (c.domain.empty() || c.name.empty()) return std::nullopt;
    if (c.path.empty()) c.path = "/";
    c.secure = v["Secure"].toBool();
    c.httpOnly = v["HttpOnly"].toBool();
    c.expiresDate = v["Expires"].toReal();
    return c;
}

}  // namespace

Biscuit::Biscuit() : myCookiesArray_(myGetTheCookies()) {}

std::vector<fnd::HTTPCookie> Biscuit::myGetTheCookies() { return fnd::HTTPCookieStorage::shared().cookies(); }

void Biscuit::mySaveDataArrayToPasteBoard(const fnd::Array& items) {
    // Passing true creates the pasteboard if it is missing. If no pasteboard comes back, the items
    // are dropped without notice.
    ui::Pasteboard* board = ui::Pasteboard::withName(kPasteboardName, true);
    if (!board) return;
    board->setPersistent(true);
    board->setItems(items);
}

fnd::Array Biscuit::myLoadDataArrayFromPasteBoard() {
    ui::Pasteboard* board = ui::Pasteboard::withName(kPasteboardName, false);
    if (!board) return {};
    board->setPersistent(true);
    return board->items();
}

void Biscuit::saveCookies() {
    fnd::Array items;
    // The cookies come from the snapshot taken in the constructor, not from the store as it is
    // now.
    for (const auto& cookie : myCookiesArray_) {
        // The property list goes straight into the item: no file on the way.
        items.emplace_back();
        items.back()[kCookieDataKey] = fnd::serializePropertyList(cookieProperties(cookie), fnd::PlistFormat::XML);
    }
    // Newest first: the items stand in reverse order of the cookies.
    std::reverse(items.begin(), items.end());
    mySaveDataArrayToPasteBoard(items);
}

void Biscuit::loadCookies() {
    fnd::HTTPCookieStorage& store = fnd::HTTPCookieStorage::shared();
    for (const fnd::Value& item : myLoadDataArrayFromPasteBoard()) {
        const fnd::Data* bytes = item[kCookieDataKey].data();
        // An item with no data under the key, or with data that doesn't parse, is skipped. The
        // other items still load.
        if (!bytes) continue;
        auto properties = fnd::parsePropertyList(*bytes);
        if (!properties) continue;
        if (auto cookie = cookieFrom(*properties)) store.setCookie(*cookie);
    }
    alterEgo ego;
    // Without a server address, or with a host that is missing or empty, the domain becomes ".".
    auto server = mediatorServiceURL(Preferences::kCoralAdServerURLKey, "/");
    std::string domain = server ? server->host().value_or("") : "";
    const size_t dot = domain.find('.');
    // Worked: host "a.b.c" gives ".b.c", and a host with no dot, "b", gives ".b".
    domain = dot == std::string::npos ? "." + domain : domain.substr(dot);
    auto put = [&](const char* name, const std::string& value) {
        fnd::HTTPCookie c;
        c.domain = domain;
        c.path = "/";
        c.name = name;
        c.value = value;
        store.setCookie(c);
    };
    put("coral_sdk_version", ego.sdkVersion());
    put("coral_sdk_version", ego.sdkVersion());
    put("coral_device_model", ego.deviceModel());
    put("coral_os_version", ego.osVersion());
    put("coral_lang", ego.lang());
    put("coral_country", ego.country());
    put("coral_time_zone", ego.timeZone());
}

}  // namespace korvane
