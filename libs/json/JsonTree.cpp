/*
 * Builds JsonNumber values of each kind and reads them back as text, double or 64-bit integer.
 * Decimal text and reals are parsed and formatted by the jsonnum helpers. Integer kinds are
 * converted directly. Equality compares the canonical forms of both numbers' text, so numbers that
 * are equal in value but of different kinds or spellings are equal.
 */
#include "json/JsonTree.h"

#include <limits>

#include "json/JsonNumberText.h"

namespace korvane {

JsonNumber JsonNumber::decimal(std::string text) {
    JsonNumber n;
    n.kind_ = Kind::Decimal;
    n.text_ = std::move(text);
    return n;
}

JsonNumber JsonNumber::integer(std::int64_t v) {
    JsonNumber n;
    n.kind_ = Kind::Integer;
    n.i_ = v;
    return n;
}

JsonNumber JsonNumber::unsignedInteger(std::uint64_t v) {
    JsonNumber n;
    n.kind_ = Kind::Unsigned;
    n.u_ = v;
    return n;
}

JsonNumber JsonNumber::real(double v) {
    JsonNumber n;
    n.kind_ = Kind::Real;
    n.d_ = v;
    return n;
}

std::optional<std::string> JsonNumber::stringValue() const {
    switch (kind_) {
        case Kind::Decimal: return text_;
        case Kind::Integer: return std::to_string(i_);
        case Kind::Unsigned: return std::to_string(u_);
        case Kind::Real: return jsonnum::realText(d_);
    }
    // Reached only if kind_ holds a value outside the four kinds the switch covers.
    return std::nullopt;
}

double JsonNumber::doubleValue() const {
    switch (kind_) {
        case Kind::Decimal: return jsonnum::parseDouble(text_);
        case Kind::Integer: return static_cast<double>(i_);
        case Kind::Unsigned: return static_cast<double>(u_);
        case Kind::Real: return d_;
    }
    return 0;
}

std::optional<std::int64_t> JsonNumber::int64Value() const {
    switch (kind_) {
        case Kind::Decimal: return jsonnum::parseInt64(text_);
        case Kind::Integer: return i_;
        case Kind::Unsigned:
            // An unsigned value above the int64 maximum has no int64 form, for example 2^63, so
            // the result is nullopt rather than a wrapped negative.
            if (u_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u_);
        case Kind::Real: return jsonnum::realToInt64(d_);
    }
    return std::nullopt;
}

bool JsonNumber::operator==(const JsonNumber& o) const {
    auto a = stringValue();
    auto b = o.stringValue();
    // Only a Real can lack text, so when either side has none, the two are equal only if both are
    // reals with equal doubles.
    if (!a || !b) return kind_ == Kind::Real && o.kind_ == Kind::Real && d_ == o.d_;  // the infinities
    return jsonnum::canonical(*a) == jsonnum::canonical(*b);
}

}  // namespace korvane
