#pragma once
#include <vector>

#include "fnd/HTTPCookieStorage.h"
#include "fnd/Value.h"

namespace korvane {

// Carries the Coral cookies from one application to another through the persistent named
// pasteboard "CORAL_pboardForCookies": one item per cookie, holding the cookie's properties as
// a property list under "CORAL_pboardForCookies_cookieData". Nothing in the program makes one.
// It leaves no global trace: the cookie store's policy is not touched and no file is written.
class Biscuit {
public:
    static constexpr const char* kPasteboardName = "CORAL_pboardForCookies";
    static constexpr const char* kCookieDataKey = "CORAL_pboardForCookies_cookieData";

    Biscuit();
    static std::vector<fnd::HTTPCookie> myGetTheCookies();
    static void mySaveDataArrayToPasteBoard(const fnd::Array& items);
    static fnd::Array myLoadDataArrayFromPasteBoard();
    // The cookies of the store at creation, newest first on the pasteboard.
    void saveCookies();
    // The pasteboard's cookies into the shared store, with the seven device cookies of Coral.
    void loadCookies();

    const std::vector<fnd::HTTPCookie>& cookies() const { return myCookiesArray_; }

private:
    std::vector<fnd::HTTPCookie> myCookiesArray_;
};

}  // namespace korvane
