/*
 * Checks the OAuth signing pieces without any network: Base64 with its line breaks, percent
 * escaping, the dotted-quad check, parameter encoding, sorting and parsing, and URL query helpers.
 * The signature tests follow the library's own path. Parameters are stably sorted and joined into
 * encoded text. That text is combined with the HTTP method and the normalised URL into a base
 * string. The base string is signed with HMAC-SHA1 under a "consumerSecret&tokenSecret" key and
 * compared against published vectors. The last tests cover the signed GET and POST requests and
 * the errors for unsupported signature or HTTP methods.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fnd/URL.h"
#include "online/OAuth/NetOAuthException.h"
#include "online/OAuth/NetOAuthSignatureParameter.h"
#include "online/OAuth/NetOAuthURLRequest.h"
#include "online/OAuth/NetURLEscapingAdditions.h"
#include "online/OAuth/NetURLParameterAdditions.h"
#include "online/OAuth/NetURLRequestParameter.h"
#include "online/OAuth/OAuthBase64.h"

namespace {

using korvane::NetOAuthSignatureParameter;
using korvane::NetOAuthURLRequest;
using korvane::NetURLRequestParameter;
using korvane::NetURLRequestParameterArray;

// Parses the text, recording a test failure and returning an empty URL if it does not parse.
fnd::URL url(const std::string& text) {
    auto u = fnd::URL::parse(text);
    EXPECT_TRUE(u) << text;
    return u ? *u : fnd::URL();
}

std::string base64(const std::string& bytes) { return korvane::OAuthBase64EncodeToString(bytes.data(), bytes.size()); }

// The sorted, encoded parameter text of a request, as the signing makes it.
std::string sortedParameterText(NetURLRequestParameterArray parameters) {
    // stable_sort keeps equal parameters in their given order; the ordering itself is by encoded
    // name, then encoded value.
    std::stable_sort(parameters.begin(), parameters.end());
    return NetURLRequestParameter::parameterStringForParameters(parameters);
}

// Same route as signing a request: sorted parameter text, then the base string with the method and
// URL, then HMAC-SHA1 under key.
std::string signatureFor(const std::string& method, const std::string& address, const NetURLRequestParameterArray& p,
                         const std::string& key) {
    NetOAuthURLRequest request(url(address), p);
    request.setHTTPMethod(method);
    std::string base = NetOAuthSignatureParameter::signatureBaseStringUsingParameterString(sortedParameterText(p), request);
    return NetOAuthSignatureParameter::HMAC_SHA1SignatureForText(base, key);
}

// ---- Base64

TEST(OAuthBase64, EncodesTheStandardVectors) {
    // The standard vectors, plus a binary case built with an explicit length of 3 so the trailing
    // NUL is kept: ff fe 00 encodes to "//4A".
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
}

TEST(OAuthBase64, BreaksLinesAfterEvery72Characters) {
    // 20 bytes make 7 groups of 4 characters, 28 in all, with no break.
    EXPECT_EQ(base64(std::string(20, 'x')).size(), 28u);
    // 54 bytes make 18 groups, exactly 72 characters; a full line still gets its CRLF, giving 74.
    // All-zero input encodes to 'A'.
    std::string line = base64(std::string(54, '\0'));
    ASSERT_EQ(line.size(), 74u);
    EXPECT_EQ(line.substr(0, 72), std::string(72, 'A'));
    EXPECT_EQ(line.substr(72), "\r\n");
    // 55 bytes: one full line, then the last group with its padding.
    EXPECT_EQ(base64(std::string(55, '\0')), std::string(72, 'A') + "\r\nAA==");
    // 108 bytes make 144 characters, two full lines each ending in CRLF, so 148, matching the
    // predicted length.
    std::string two = base64(std::string(108, '\0'));
    EXPECT_EQ(two, std::string(72, 'A') + "\r\n" + std::string(72, 'A') + "\r\n");
    EXPECT_EQ(korvane::OAuthBase64EncodedLength(108), 148u);
}

TEST(OAuthBase64, RefusesTooSmallABufferWithoutWriting) {
    const char input[20] = {};
    char out[32];
    std::fill(std::begin(out), std::end(out), '#');
    size_t length = 27;
    // 20 bytes need 28 characters; a stated capacity of 27 is refused, leaving both length and
    // buffer untouched.
    EXPECT_FALSE(korvane::OAuthBase64Encode(input, sizeof input, out, &length));
    EXPECT_EQ(length, 27u);
    EXPECT_EQ(out[0], '#');
    length = 32;
    EXPECT_TRUE(korvane::OAuthBase64Encode(input, sizeof input, out, &length));
    EXPECT_EQ(length, 28u);
    // 20 = 6·3 + 2, so the last group carries one '=' pad; no terminator is written after it.
    EXPECT_EQ(out[27], '=');
    EXPECT_EQ(out[28], '#');  // nothing past the encoded size
}

// ---- escaping

TEST(OAuthEscaping, KeepsOnlyUnreservedCharacters) {
    // Only A–Z, a–z, 0–9 and "-._~" pass through; every other byte, including '%' and each byte of
    // a UTF-8 sequence, becomes %XX in upper case.
    const std::pair<const char*, const char*> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {":/?=,!$&'()*+;[]@#", "%3A%2F%3F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\xC3\xA9", "%C3%A9"},          // é as UTF-8 bytes
        {"\xE2\x82\xAC", "%E2%82%AC"},   // €
        {"line\nend", "line%0Aend"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(korvane::stringByAddingURIPercentEscapes(in), out) << in;
}

TEST(OAuthEscaping, RecognisesDottedQuadsBelow255) {
    // Exactly four dot-separated numeric parts, each below 255; 255 fails, while leading zeros
    // ("0001") pass, and empty parts, letters or a sign fail.
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},   {"10.20.30.40", true}, {"254.254.254.254", true}, {"255.1.1.1", false},
        {"1.2.3", false},      {"1.2.3.4.5", false},  {"1.2.3.a", false},        {"1..2.3", false},
        {"example.com", false}, {"-1.2.3.4", false},  {"", false},               {"0001.2.3.4", true},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(korvane::isIPAddress(text), expected) << text;
}

// ---- parameters

TEST(NetURLRequestParameter, EncodesNameAndValue) {
    // Both name and value are escaped; a missing value still prints "name=". A list keeps its
    // given order, while a dictionary comes out in key order.
    EXPECT_EQ(NetURLRequestParameter("a b", std::string("x&y=z/+ ")).URLEncodedParameterString(),
              "a%20b=x%26y%3Dz%2F%2B%20");
    EXPECT_EQ(NetURLRequestParameter("empty", std::nullopt).URLEncodedParameterString(), "empty=");
    EXPECT_EQ(NetURLRequestParameter::parameterStringForParameters(
                  {{"b", std::string("2")}, {"a", std::string("1")}}),
              "b=2&a=1");
    EXPECT_EQ(NetURLRequestParameter::parameterStringForDictionary({{"b", "2"}, {"a", "1 1"}}), "a=1%201&b=2");
    std::string d = NetURLRequestParameter("n", std::string("v")).description();
    EXPECT_EQ(d.rfind("<NetURLRequestParameter: 0x", 0), 0u) << d;
    EXPECT_EQ(d.substr(d.size() - 5), " n=v>");
}

TEST(NetURLRequestParameter, SortsByEncodedNameThenValue) {
    // Sorting compares encoded text bytewise: "%5B" (from "[") < "Z" < "a", and "c%40" < "c2"
    // because '%' < '2'. Equal names order by value: "a%20b" < "b" < "z"; a missing value sorts as
    // empty.
    NetURLRequestParameterArray p = {{"b", std::string("2")},  {"a", std::string("z")}, {"a", std::string("b")},
                                     {"c2", std::string("")},  {"c@", std::nullopt},     {"a", std::string("a b")},
                                     {"Z", std::string("1")},  {"[", std::string("1")}};
    EXPECT_EQ(sortedParameterText(p), "%5B=1&Z=1&a=a%20b&a=b&a=z&b=2&c%40=&c2=");
}

TEST(NetURLRequestParameter, ReadsQueryText) {
    // Seven segments give six parameters because the empty one between "&&" is skipped. "c"
    // without '=' has no value, "d=" has an empty value, and %FF, which is not UTF-8, has none.
    // Order and duplicates are kept.
    auto p = NetURLRequestParameter::parametersFromString("a=1&b=x%20y%2B&c&&d=&e=%FF&a=2");
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0], NetURLRequestParameter("a", std::string("1")));
    EXPECT_EQ(p[1], NetURLRequestParameter("b", std::string("x y+")));
    EXPECT_EQ(p[2], NetURLRequestParameter("c", std::nullopt));
    EXPECT_EQ(p[3], NetURLRequestParameter("d", std::string("")));
    EXPECT_EQ(p[4], NetURLRequestParameter("e", std::nullopt));  // not UTF-8
    EXPECT_EQ(p[5], NetURLRequestParameter("a", std::string("2")));

    // In a dictionary a later duplicate wins ("a" ends as "3"); no input gives an empty
    // dictionary.
    auto d = NetURLRequestParameter::parameterDictionaryFromString(std::string_view("a=1&b=%3D&a=3"));
    EXPECT_EQ(d, (korvane::NetURLParameterDictionary{{"a", "3"}, {"b", "="}}));
    EXPECT_TRUE(NetURLRequestParameter::parameterDictionaryFromString(std::nullopt).empty());
    auto fromDictionary = NetURLRequestParameter::parametersFromDictionary({{"y", "2"}, {"x", "1"}});
    EXPECT_EQ(fromDictionary, (NetURLRequestParameterArray{{"x", std::string("1")}, {"y", std::string("2")}}));
}

// ---- published test vectors

// The photo example of OAuth Core 1.0, appendix A.5.
TEST(OAuthSignature, MatchesThePhotosExample) {
    // Given out of order on purpose; the base string must contain them sorted by name.
    NetURLRequestParameterArray p = {
        {"file", std::string("vacation.jpg")},
        {"size", std::string("original")},
        {"oauth_consumer_key", std::string("dpf43f3p2l4k3l03")},
        {"oauth_token", std::string("nnpp935s01sl7vtp")},
        {"oauth_signature_method", std::string("HMAC-SHA1")},
        {"oauth_timestamp", std::string("1191242096")},
        {"oauth_nonce", std::string("kllo9940pd9333jh")},
        {"oauth_version", std::string("1.0")},
    };
    NetOAuthURLRequest request(url("http://photos.example.net/photos"), p);
    EXPECT_EQ(NetOAuthSignatureParameter::signatureBaseStringUsingParameterString(sortedParameterText(p), request),
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
              "%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
              "%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal");
    EXPECT_EQ(signatureFor("GET", "http://photos.example.net/photos", p, "kd94hf93k423kf44&pfkkdhi9sl3r4s00"),
              "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");

    // The whole signed request: parameters sorted, the signature last and escaped.
    fnd::URLRequest signed_ = request.urlRequestSignedWithSecret("kd94hf93k423kf44&pfkkdhi9sl3r4s00", "HMAC-SHA1");
    EXPECT_EQ(signed_.httpMethod(), "GET");
    EXPECT_EQ(signed_.url().absoluteString(),
              "http://photos.example.net/photos?file=vacation.jpg&oauth_consumer_key=dpf43f3p2l4k3l03"
              "&oauth_nonce=kllo9940pd9333jh&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1191242096"
              "&oauth_token=nnpp935s01sl7vtp&oauth_version=1.0&size=original"
              "&oauth_signature=tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D");
    EXPECT_FALSE(signed_.hasBody());
    ASSERT_TRUE(request.urlRequest());
    EXPECT_EQ(request.urlRequest()->url(), signed_.url());
}

// The three signed requests of the example in RFC 5849 section 1.2.
TEST(OAuthSignature, MatchesTheRfc5849Walkthrough) {
    // The first request has no token yet, so the key is the consumer secret followed by an empty
    // token part after '&'.
    EXPECT_EQ(signatureFor("POST", "https://photos.example.net/initiate",
                           {{"oauth_consumer_key", std::string("dpf43f3p2l4k3l03")},
                            {"oauth_signature_method", std::string("HMAC-SHA1")},
                            {"oauth_timestamp", std::string("137131200")},
                            {"oauth_nonce", std::string("wIjqoS")},
                            {"oauth_callback", std::string("http://printer.example.com/ready")}},
                           "kd94hf93k423kf44&"),
              "74KNZJeDHnMBp0EMJ9ZHt/XKycU=");
    EXPECT_EQ(signatureFor("POST", "https://photos.example.net/token",
                           {{"oauth_consumer_key", std::string("dpf43f3p2l4k3l03")},
                            {"oauth_token", std::string("hh8y41x9cueuliin")},
                            {"oauth_signature_method", std::string("HMAC-SHA1")},
                            {"oauth_timestamp", std::string("137131201")},
                            {"oauth_nonce", std::string("walatlh")},
                            {"oauth_verifier", std::string("hfdp7dh39dks9884")}},
                           "kd94hf93k423kf44&hdhd0244k9j7ao03"),
              "gKgrFCywp7rO0OXSjdot/IHF7IU=");
    EXPECT_EQ(signatureFor("GET", "http://photos.example.net/photos",
                           {{"file", std::string("vacation.jpg")},
                            {"size", std::string("original")},
                            {"oauth_consumer_key", std::string("dpf43f3p2l4k3l03")},
                            {"oauth_token", std::string("nnpp935s01sl7vtp")},
                            {"oauth_signature_method", std::string("HMAC-SHA1")},
                            {"oauth_timestamp", std::string("137131202")},
                            {"oauth_nonce", std::string("chapoH")}},
                           "kd94hf93k423kf44&pfkkdhi9sl3r4s00"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

// The signature base string example of RFC 5849 section 3.4.1.1: repeated names, empty values,
// an escaped name and values that get escaped twice.
TEST(OAuthSignature, MatchesTheRfc5849BaseStringExample) {
    // "=%3D" is escaped once for the parameter text (%3D%253D) and again for the base string
    // (%253D%25253D); c2 without a value signs as "c2=".
    NetURLRequestParameterArray p = {
        {"b5", std::string("=%3D")},
        {"a3", std::string("a")},
        {"c@", std::string("")},
        {"a2", std::string("r b")},
        {"oauth_consumer_key", std::string("9djdj82h48djs9d2")},
        {"oauth_token", std::string("kkg2d1bg8f75shh5")},
        {"oauth_signature_method", std::string("HMAC-SHA1")},
        {"oauth_timestamp", std::string("137131201")},
        {"oauth_nonce", std::string("7d8f3e4a")},
        {"c2", std::nullopt},
        {"a3", std::string("2 q")},
    };
    NetOAuthURLRequest request(url("http://example.com/request"), p);
    request.setHTTPMethod("POST");
    EXPECT_EQ(NetOAuthSignatureParameter::signatureBaseStringUsingParameterString(sortedParameterText(p), request),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D"
              "%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a"
              "%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

// ---- the signed request

TEST(OAuthSignedRequest, PostCarriesEverythingInTheBody) {
    // For POST the URL stays bare and the parameters plus the trailing signature form a
    // form-encoded body whose headers give its type and byte count.
    NetOAuthURLRequest request(url("https://api.example.com/0/fileops/delete"),
                               {{"path", std::string("/a b&c=d/+")}, {"root", std::string("cloud")}});
    request.setHTTPMethod("POST");
    fnd::URLRequest r = request.urlRequestSignedWithSecret("cs&ts", "HMAC-SHA1");
    EXPECT_EQ(r.httpMethod(), "POST");
    EXPECT_EQ(r.url().absoluteString(), "https://api.example.com/0/fileops/delete");
    std::string body(r.httpBody().begin(), r.httpBody().end());
    EXPECT_EQ(body.rfind("path=%2Fa%20b%26c%3Dd%2F%2B&root=cloud&oauth_signature=", 0), 0u) << body;
    EXPECT_EQ(r.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
    // The base string escapes the escaped value again: "%" becomes "%25".
    std::string base = NetOAuthSignatureParameter::signatureBaseStringUsingParameterString(
        "path=%2Fa%20b%26c%3Dd%2F%2B&root=cloud", request);
    // Each '%' of the already escaped value becomes %25 in the base string.
    EXPECT_NE(base.find("path%3D%252Fa%2520b%2526c%253Dd%252F%252B%26root%3Dcloud"), std::string::npos) << base;
    std::string signature = NetOAuthSignatureParameter::HMAC_SHA1SignatureForText(base, "cs&ts");
    EXPECT_EQ(signature.size(), 28u);
    EXPECT_NE(body.find("oauth_signature=" + korvane::stringByAddingURIPercentEscapes(signature)), std::string::npos);
}

TEST(OAuthSignedRequest, SignsAnEmptyPathAsSlash) {
    NetOAuthURLRequest request(url("https://example.com"), {{"x", std::string("1")}});
    // An empty path signs as "/".
    EXPECT_EQ(NetOAuthSignatureParameter::signatureBaseStringUsingParameterString("x=1", request),
              "GET&https%3A%2F%2Fexample.com%2F&x%3D1");
    // The host keeps its case and the port stays.
    NetOAuthURLRequest other(url("HTTP://Example.COM:8080/a"), {});
    // Scheme and host case and a non-default port survive normalisation; empty parameter text
    // leaves the base string ending in '&'.
    EXPECT_EQ(NetOAuthSignatureParameter::signatureBaseStringUsingParameterString("", other),
              "GET&HTTP%3A%2F%2FExample.COM%3A8080%2Fa&");
}

TEST(OAuthSignedRequest, PlaintextSignsWithTheSecretItself) {
    NetOAuthURLRequest request(url("https://example.com/x"), {});
    // With PLAINTEXT the signature value is the secret exactly as given, spaces and '&' included.
    NetOAuthSignatureParameter p("", "a b&c", request, "PLAINTEXT");
    EXPECT_EQ(p.name(), "oauth_signature");
    EXPECT_EQ(p.value(), "a b&c");
    EXPECT_EQ(p.className(), std::string("NetOAuthSignatureParameter"));
}

TEST(OAuthSignedRequest, RefusesUnsupportedMethods) {
    NetOAuthURLRequest request(url("https://example.com/x"), {{"a", std::string("1")}});
    try {
        // An unsupported signature method throws even for a plain GET.
        request.urlRequestSignedWithSecret("s&", "RSA-SHA1");
        FAIL() << "no exception";
    } catch (const korvane::NetOAuthException& e) {
        EXPECT_EQ(e.name(), "Unsupported Signature Method");
        EXPECT_EQ(e.reason(), "The signature method \"RSA-SHA1\" is not currently support by NetOAuthConnection");
    }
    request.setHTTPMethod("PUT");
    try {
        // PUT is refused even with a supported signature method.
        request.urlRequestSignedWithSecret("s&", "HMAC-SHA1");
        FAIL() << "no exception";
    } catch (const korvane::NetOAuthException& e) {
        EXPECT_EQ(e.name(), "UnhandledHTTPMethodException");
        EXPECT_EQ(e.reason(), "The requested HTTP method, PUT, is not supported");
    }
}

TEST(OAuthSignedRequest, ReadsAPlatformRequest) {
    fnd::URLRequest platform(url("https://example.com/p?b=2&a=x%20y"));
    platform.setHTTPMethod("POST");
    // The query moves out of the URL into decoded parameters in their original order, and the HTTP
    // method is copied.
    NetOAuthURLRequest request = NetOAuthURLRequest::initWithURLRequest(platform);
    EXPECT_EQ(request.url().absoluteString(), "https://example.com/p");
    EXPECT_EQ(request.HTTPMethod(), "POST");
    EXPECT_EQ(request.parameters(),
              (NetURLRequestParameterArray{{"b", std::string("2")}, {"a", std::string("x y")}}));
}

// ---- URL building

TEST(NetURLParameterAdditions, BuildsAndTrimsQueries) {
    // The query is cut at the first '?', so "a=1?b" goes with it.
    EXPECT_EQ(korvane::urlByRemovingQuery(url("https://h/p?a=1?b")).absoluteString(), "https://h/p");
    EXPECT_EQ(korvane::urlByRemovingQuery(url("https://h/p")).absoluteString(), "https://h/p");
    EXPECT_EQ(korvane::urlByAddingParameters(url("https://h/p?a=1"), {{"b", std::string("x y")}}).absoluteString(),
              "https://h/p?a=1&b=x%20y");
    // A name already in the query is not added again ("a" stays 1); new names are appended after
    // '&'.
    EXPECT_EQ(korvane::urlByAddingParameterDictionary(url("https://h/p?a=1"), {{"a", "9"}, {"c", "3"}}).absoluteString(),
              "https://h/p?a=1&c=3");
    EXPECT_EQ(korvane::urlByAddingParameterDictionary(url("https://h/p"), {}).absoluteString(), "https://h/p");
    // A slash is added only when the path is empty and there is no query.
    EXPECT_EQ(korvane::absoluteNormalizedString(url("https://h")), "https://h/");
    EXPECT_EQ(korvane::absoluteNormalizedString(url("https://h?q=1")), "https://h?q=1");
    EXPECT_EQ(korvane::absoluteNormalizedString(url("https://h/x")), "https://h/x");
}

TEST(NetURLParameterAdditions, MatchesCookieStyleDomains) {
    // A leading-dot domain matches the host itself and any subdomain, ignoring case, but not a
    // longer name that merely contains it. Without a dot a name host does not match, while an IP
    // address matches only exactly; a dotted tail of an IP does not.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"https://www.example.com/", ".example.com", true},
        {"https://example.com/", ".example.com", true},
        {"https://EXAMPLE.com/", ".example.com", true},
        {"https://a.b.example.com/", ".example.com", true},
        {"https://example.com.evil.org/", ".example.com", false},
        {"https://example.com/", "example.com", false},
        {"https://10.0.0.1/", "10.0.0.1", true},
        {"https://10.0.0.1/", ".0.0.1", false},
        {"https://other.org/", ".example.com", false},
    };
    for (auto [address, domain, expected] : cases)
        EXPECT_EQ(korvane::domainMatches(url(address), domain), expected) << address << " " << domain;
}

}  // namespace
