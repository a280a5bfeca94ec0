/*
 * Builds a shop search address for a keyword. It picks one of four stores by the current locale
 * and builds that store's search address. It then places that address, escaped, as the location of
 * the store's redirect address, together with the store's tag and campaign numbers.
 */
#include "core/ShopSearch.h"

#include "core/ServiceAddresses.h"
#include "core/StringUtils.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {
struct Store {
    const char* host;
    const char* tag;
    int camp;
    int creative;
};
}  // namespace

std::string getShopSearchURL(std::string_view keyword) {
    static const Store us{service::kShopHostUS, service::kShopTagUS, 1789, 390957};
    static const Store ca{service::kShopHostCA, service::kShopTagCA, 15121, 390961};
    static const Store jp{service::kShopHostJP, service::kShopTagJP, 247, 7399};
    static const Store cn{service::kShopHostCN, service::kShopTagCN, 536, 3132};

    const fnd::Locale locale = fnd::currentLocale();
    // The United States store is the fallback, so "en_GB" and "fr_CA" stay here. Only the exact
    // identifier "en_CA" goes to the Canadian store, and any "ja" or "zh" language goes to the
    // Japanese or Chinese store.
    const Store* store = &us;
    if (locale.identifier == "en_CA")
        store = &ca;
    else if (locale.languageCode == "ja")
        store = &jp;
    else if (locale.languageCode == "zh")
        store = &cn;

    const std::string encoded = stringByEncodingURIComponent(fnd::normalizeNFC(keyword));
    const std::string search = fnd::format(
        "https://%s/s?ie=UTF8&x=0&ref_=nb_sb_noss&y=0&field-keywords=%s&url=search-alias%%3Daps", store->host,
        encoded.c_str());
    // The whole search address is escaped again because it travels as one query value, so the
    // keyword inside it ends up escaped twice.
    return fnd::format("https://%s/gp/redirect.html?ie=UTF8&location=%s&tag=%s&linkCode=ur2&camp=%d&creative=%d",
                       store->host, stringByEncodingURIComponent(search).c_str(), store->tag, store->camp,
                       store->creative);
}

}  // namespace korvane
