#pragma once
// The root interface of the VST3 object model and the 16-byte interface identifiers.
// Interfaces are abstract classes laid out by the platform's C++ ABI: one vtable
// pointer per interface base, slots in declaration order, no destructor slots.

#include <cstring>

#include "vst3/VstTypes.h"

namespace Steinberg {

// Byte order of the 16 identifier bytes built from four 32-bit words.
enum class IdLayout {
    kCom,       // Windows: word 1 little-endian, word 2 as two little-endian halves, words 3 and 4 big-endian
    kBigEndian, // macOS and Linux: all four words big-endian
};

#if defined(_WIN32)
inline constexpr IdLayout kNativeIdLayout = IdLayout::kCom;
#else
inline constexpr IdLayout kNativeIdLayout = IdLayout::kBigEndian;
#endif

// 16 identifier bytes as a value, so identifiers can be constants.
struct InterfaceId {
    char bytes[16];
};

constexpr InterfaceId MakeId(uint32 w1, uint32 w2, uint32 w3, uint32 w4, IdLayout layout = kNativeIdLayout) {
    InterfaceId id{};
    auto put = [&id](int at, uint32 w) {
        for (int i = 0; i < 4; ++i)
            id.bytes[at + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xFF);
    };
    if (layout == IdLayout::kCom) {
        for (int i = 0; i < 4; ++i)
            id.bytes[i] = static_cast<char>((w1 >> (8 * i)) & 0xFF);
        id.bytes[4] = static_cast<char>((w2 >> 16) & 0xFF);
        id.bytes[5] = static_cast<char>((w2 >> 24) & 0xFF);
        id.bytes[6] = static_cast<char>(w2 & 0xFF);
        id.bytes[7] = static_cast<char>((w2 >> 8) & 0xFF);
    } else {
        put(0, w1);
        put(4, w2);
    }
    put(8, w3);
    put(12, w4);
    return id;
}

// Identifiers are compared as 16 raw bytes.
inline bool IdEquals(const char* bytes, const InterfaceId& id) {
    return bytes != nullptr && std::memcmp(bytes, id.bytes, 16) == 0;
}

class FUnknown {
public:
    // On success stores the interface in *obj with one more reference; otherwise
    // stores null and returns kNoInterface.
    virtual tresult queryInterface(const TUID interfaceId, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static constexpr InterfaceId iid = MakeId(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

} // namespace Steinberg
