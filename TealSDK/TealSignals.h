#pragma once
// The signal record: a compact, scrambled record of device and usage facts added as "ms=" to
// ad clicks and ad requests. Plain functions over process-wide state; main thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// ---- entry points

// Appends "ms=<record>" for a click, enciphered with the click's ad identifier. False (nothing
// appended) without text to append to.
bool teal_gmcs(const std::optional<std::string>& adIdentifier, std::string* text);
// Appends "ms=<record>" for an ad request (device identifier only, never enciphered).
bool teal_gmrs(std::string* text);
// Sets the request type of the next records; the first call also starts the signal sources.
void teal_gig(int requestType, const std::string& version);

// Builds, encodes and appends one record of the groups in the mask; returns the number of
// groups written (0, and nothing appended, for mask 0 or no text).
int GatherSignals(unsigned mask, const std::optional<std::string>& key, std::string* text);

// Signal groups (bits of the mask).
enum : unsigned {
    kSignalActive = 1,
    kSignalBattery = 2,
    kSignalActiveTime = 4,
    kSignalNetwork = 8,
    kSignalOrientation = 16,
    kSignalTouch = 64,
    kSignalSinceFirstUse = 128,
    kSignalVisibility = 256,
    kSignalMovement = 1024,
    kSignalFirstUse = 4096,
    kSignalDeviceID = 8192,
    kClickSignalMask = 16383,
    kRequestSignalMask = 8192,
};

// What one record says; gathered from the signal sources, or made by a test.
struct TealSignalFacts {
    std::optional<std::string> systemInfo;  // field 1
    std::optional<std::string> version;     // field 2
    int requestType = -1;                   // field 21
    std::int64_t now = 0;                   // field 25, seconds since 1970
    int active = 0;                         // field 3, already disguised
    int batteryState = 0, batteryLevel = 0;  // fields 5, 6
    int activeTime = -1;                    // field 4
    int sinceFirstUse = -1;                 // field 17
    int firstUse = -1;                      // field 23
    int networkType = -1;                   // field 11
    int orientation = -1;                   // field 12
    std::array<int, 4> movement{};          // fields 7 to 10
    std::array<int, 3> touch{};             // fields 14 to 16
    int visibility = -1;                    // field 18
    std::optional<std::string> deviceID;    // field 24
};
TealSignalFacts GatherSignalFacts(unsigned mask);
// The protobuf record of the facts in the groups of the mask; counts the groups in *groups.
std::vector<std::uint8_t> BuildSignalRecord(unsigned mask, const TealSignalFacts& facts, int* groups = nullptr);

// ---- encoding

// Block, digest, scramble, optional RC4 and web-safe base64 (342 characters); nullopt for an
// empty record, or when RC4 refuses the scrambled block (it begins with a zero byte).
std::optional<std::string> GetEncryptedData(const std::uint8_t* record, std::size_t length,
                                            const std::optional<std::string>& key);
std::string GetWebSafeEncode(const std::uint8_t* bytes, std::size_t length);
bool ComputeDigest(const std::optional<std::string>& text, std::uint8_t* digest16);
// The disguise of the active flag: 1 to 4 at random, plus 16 when set.
int ObfuscateBinaryValue(bool flag);

// The scrambling transform: 256 bytes in, 256 bytes out, as one replaceable pair. It moves every
// bit of the block to a new place: bit i of the output is bit (i * 761) mod 2048 of the input
// (bits counted from the most significant bit of byte 0).
bool DoBitSlicer(const std::uint8_t* in256, std::uint8_t* out256);
bool UndoBitSlicer(const std::uint8_t* in256, std::uint8_t* out256);

// RC4. Mode 0: hexadecimal text in, bytes and a zero byte out; 1: bytes in, lower-case hex out;
// 2: bytes in, bytes out. nullopt for no key, a key or data beginning with a zero byte, a mode
// above 2, or a bad hexadecimal digit.
std::optional<std::vector<std::uint8_t>> do_rc4(const std::uint8_t* key, std::size_t keyLength,
                                                const std::uint8_t* data, std::size_t dataLength, int mode);

// ---- the protobuf writer

struct SimpleWireFormatBuffer {
    std::vector<std::uint8_t> bytes;
};
SimpleWireFormatBuffer SimpleWireFormatMakeBuffer(std::size_t initialSize);
void SimpleWireFormatWriteRaw(SimpleWireFormatBuffer& b, const std::uint8_t* bytes, std::size_t length);
void SimpleWireFormatWriteVarint32(SimpleWireFormatBuffer& b, std::uint32_t value);
void SimpleWireFormatWriteVarint64(SimpleWireFormatBuffer& b, std::uint64_t value);
void SimpleWireFormatWriteTag(SimpleWireFormatBuffer& b, int field, int wireType);
void SimpleWireFormatWriteString(SimpleWireFormatBuffer& b, int field, const std::string& text);
// A 32-bit value widened to 64 bits: -1 takes ten bytes.
void SimpleWireFormatWriteInt64(SimpleWireFormatBuffer& b, int field, std::int64_t value);

// ---- signal sources and their state

// A touch on an ad ("touch" message); kept only when none of the three is -1.
void teal_htg(int x, int y, int duration);
// Usage times: first use, seconds since first use, seconds since the active period began.
void GetAppUsageTime(int* firstUse, int* sinceFirstUse, int* activeTime);
std::optional<std::string> CopySystemInformation();
std::optional<std::string> GetDeviceID();
int GetDeviceBatteryState();
int GetDeviceBatteryLevel();
bool IsDeviceOrientationEnabled();
int GetDeviceOrientation();
int GetNetworkType();
// Coverage of the named ad view by views in front of it: -1 not found, 0 uncovered, else the
// covered area of the first view that overlaps it.
int GetAdVisibility(const std::string& adViewName);
// The area of the intersection of two rectangles (x, y, w, h).
int GetOverlap(const std::array<int, 4>& a, const std::array<int, 4>& b);

// The three period-of-use handlers (run by the application's notifications).
void TealSignalFirstStart();
void TealSignalStart();
void TealSignalStop();

// For tests: forget every signal state (as at process start) and seed the random numbers.
void TealSignalsResetForTesting(unsigned seed);
bool TealSignalActiveFlag();

}  // namespace korvane
