/*
 * Checks the dynamic Value type that carries property-list data: subscripts create dictionaries
 * and arrays on demand, absent keys and indices read as null, copies are deep, and the bool,
 * integer and real conversions are loose. It also checks Error's fallback description and Date's
 * reference-date arithmetic.
 */
#include <gtest/gtest.h>

#include "fnd/Error.h"
#include "fnd/Value.h"

using namespace fnd;

TEST(Value, DictionaryAndArrayAccess) {
    Value v;
    // Subscripting a null Value with a string makes it a dictionary; push_back on the absent
    // "list" entry makes that entry an array.
    v["name"] = "Korvane";
    v["count"] = 3;
    v["list"].push_back(1.5);
    v["list"].push_back(true);
    EXPECT_TRUE(v.isDictionary());
    EXPECT_EQ(*v["name"].string(), "Korvane");
    EXPECT_EQ(v["count"].toInteger(), 3);
    EXPECT_EQ(v["list"].size(), 2u);
    EXPECT_DOUBLE_EQ(v["list"].at(0).toReal(), 1.5);
    EXPECT_TRUE(v["list"].at(1).toBool());
    EXPECT_TRUE(v["list"].at(7).isNull());  // out of range is null, not a crash
    // Looking up through a const reference returns null without inserting the key, so contains
    // stays false.
    const Value& c = v;
    EXPECT_TRUE(c["missing"].isNull());
    EXPECT_FALSE(c.contains("missing"));
    Value copy = v;  // deep copy
    copy["name"] = "Other";
    EXPECT_EQ(*v["name"].string(), "Korvane");
    EXPECT_FALSE(copy == v);
}

TEST(Value, NumberConversions) {
    struct Case { Value v; bool b; long long i; double d; };
    // Strings convert by their leading content: " 42abc" skips the space and reads 42, and "YES"
    // is true yet has integer 0. A real truncates for the integer result, so 2.75 gives 2.
    const Case cases[] = {
        {Value(true), true, 1, 1.0},       {Value(0), false, 0, 0.0},
        {Value(2.75), true, 2, 2.75},      {Value("YES"), true, 0, 0.0},
        {Value("no"), false, 0, 0.0},      {Value(" 42abc"), true, 42, 42.0},
        {Value(-7), true, -7, -7.0},       {Value(), false, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugDescription());
        EXPECT_EQ(c.v.toBool(), c.b);
        EXPECT_EQ(c.v.toInteger(), c.i);
        EXPECT_DOUBLE_EQ(c.v.toReal(), c.d);
    }
}

TEST(Error, DescriptionFallsBackToDomainAndCode) {
    Error e("KorvaneErrorDomain", 1001);
    // Without a localized description, the text falls back to the domain and the code.
    EXPECT_NE(e.localizedDescription().find("KorvaneErrorDomain error 1001"), std::string::npos);
    e.userInfo[kLocalizedDescriptionKey] = "Rename failed";
    EXPECT_EQ(e.localizedDescription(), "Rename failed");
}

TEST(Date, ReferenceDateConversions) {
    // The reference date lies 978307200 seconds after the Unix epoch, so Date(10) is 978307210 in
    // Unix time.
    EXPECT_DOUBLE_EQ(Date::fromUnix(978307200.0).timeIntervalSinceReferenceDate(), 0.0);
    EXPECT_DOUBLE_EQ(Date(10).timeIntervalSince1970(), 978307210.0);
    EXPECT_LT(Date(1), Date(2));
}
