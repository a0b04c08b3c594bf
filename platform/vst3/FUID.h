#pragma once
// A class identifier built from four 32-bit words, readable as 16 bytes in either
// byte layout and as the 32-digit text that identifies it on every platform.

#include <string>

#include "vst3/FUnknown.h"

namespace Steinberg {

class FUID {
public:
    constexpr FUID() = default;
    constexpr FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) : mWords{l1, l2, l3, l4} {}

    // Reads 16 identifier bytes laid out as layout says.
    static FUID FromTUID(const TUID bytes, IdLayout layout = kNativeIdLayout);

    constexpr uint32 getLong(int index) const { return index >= 0 && index < 4 ? mWords[index] : 0; }
    constexpr bool isValid() const { return (mWords[0] | mWords[1] | mWords[2] | mWords[3]) != 0; }

    // Writes the 16 identifier bytes in the given layout (the platform's by default).
    void toTUID(TUID result, IdLayout layout = kNativeIdLayout) const;
    constexpr InterfaceId toId(IdLayout layout = kNativeIdLayout) const {
        return MakeId(mWords[0], mWords[1], mWords[2], mWords[3], layout);
    }
    // 32 upper-case hexadecimal digits, word 1 first.
    std::string toString() const;

    constexpr bool operator==(const FUID& other) const = default;

private:
    uint32 mWords[4]{};
};

} // namespace Steinberg
