#pragma once
#include <optional>
#include <string>

namespace korvane {

// A location a publisher sets on an ad request, as coordinates or free text, and its
// enciphered request parameter.
class TealLocation {
public:
    // nullopt unless the coordinates are precise (within range and both non-zero).
    static std::optional<TealLocation> withCoordinates(float latitude, float longitude, float accuracy);
    // nullopt for empty text.
    static std::optional<TealLocation> withDescription(std::string description);

    float latitude() const { return latitude_; }
    float longitude() const { return longitude_; }
    float accuracy() const { return accuracy_; }
    double timestamp() const { return timestamp_; }  // seconds since 1970
    void setTimestamp(double seconds) { timestamp_ = seconds; }
    bool isPreciseLocation() const;
    // The text; else "%f,%f" for a precise location; else "".
    std::string description() const;
    bool operator==(const TealLocation& other) const;

    // "e1+" and web-safe base64 of IV and AES-128-CBC ciphertext of the location record;
    // nullopt when it cannot be enciphered (a record whose bytes are not whole blocks).
    std::optional<std::string> oolongRepresentation() const;
    // The record text before padding, for checking.
    std::string recordText() const;

private:
    TealLocation() = default;

    float latitude_ = 0;
    float longitude_ = 0;
    float accuracy_ = 0;
    std::optional<std::string> description_;
    double timestamp_ = 0;
};

}  // namespace korvane
