#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Value.h"

namespace korvane {

// What a publisher asks of the Teal ad network: targeting data for one banner or interstitial
// request. Made with request() (or copied with copy()); every instance is a TealRequestPrivate,
// which adds what the SDK itself keeps. Main thread only.
class TealRequest {
public:
    virtual ~TealRequest() = default;

    // A new empty request.
    static std::shared_ptr<TealRequest> request();
    // "teal-sdk-i-v4.0.2".
    static const std::string& sdkVersion();

    // A new request sharing this one's targeting data (not its request counter).
    std::shared_ptr<TealRequest> copy() const;

    const std::optional<std::vector<std::string>>& keywords() const { return keywords_; }
    void setKeywords(std::optional<std::vector<std::string>> keywords) { keywords_ = std::move(keywords); }
    // An empty keyword is ignored.
    void addKeyword(const std::string& keyword);

    const std::optional<fnd::Date>& birthday() const { return birthday_; }
    void setBirthday(std::optional<fnd::Date> birthday) { birthday_ = birthday; }
    // That day (midnight UTC) in the Gregorian calendar; an impossible date clears the birthday.
    void setBirthdayWithMonth(int month, int day, int year);

    // Extra request parameters, sent as they are under "extras".
    const std::optional<fnd::Dictionary>& additionalParameters() const { return additionalParameters_; }
    void setAdditionalParameters(std::optional<fnd::Dictionary> p) { additionalParameters_ = std::move(p); }

    bool isTesting() const { return testing_; }
    void setTesting(bool testing) { testing_ = testing; }

    // 0 not given, 1 male, 2 female.
    int gender() const { return gender_; }
    void setGender(int gender) { gender_ = gender; }

    // Coordinates that are not precise, or empty text, leave no location.
    void setLocationWithLatitude(float latitude, float longitude, float accuracy);
    void setLocationWithDescription(const std::string& description);

    virtual std::string description() const;

protected:
    TealRequest() = default;
    TealRequest(const TealRequest&) = default;

    std::optional<std::vector<std::string>> keywords_;
    std::optional<fnd::Date> birthday_;
    std::optional<fnd::Dictionary> additionalParameters_;
    bool testing_ = false;
    int gender_ = 0;

    friend class TealRequestPrivate;
};

}  // namespace korvane
