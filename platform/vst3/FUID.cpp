#include "vst3/FUID.h"

#include <cstdio>

namespace Steinberg {

// be reads four bytes as a big-endian word. In the kCom layout word 1 is reversed and word 2 is
// read from bytes 5, 4, 7, 6, which undoes MakeId's kCom order; words 3 and 4 are big-endian in
// both layouts.
FUID FUID::FromTUID(const TUID bytes, IdLayout layout) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    auto be = [b](int at) {
        return (uint32{b[at]} << 24) | (uint32{b[at + 1]} << 16) | (uint32{b[at + 2]} << 8) |
               uint32{b[at + 3]};
    };
    uint32 w1 = be(0);
    uint32 w2 = be(4);
    if (layout == IdLayout::kCom) {
        w1 = (uint32{b[3]} << 24) | (uint32{b[2]} << 16) | (uint32{b[1]} << 8) | uint32{b[0]};
        w2 = (uint32{b[5]} << 24) | (uint32{b[4]} << 16) | (uint32{b[7]} << 8) | uint32{b[6]};
    }
    return FUID(w1, w2, be(8), be(12));
}

void FUID::toTUID(TUID result, IdLayout layout) const {
    const InterfaceId id = toId(layout);
    std::memcpy(result, id.bytes, 16);
}

std::string FUID::toString() const {
    // 32 hexadecimal digits plus the terminating null.
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", static_cast<unsigned>(mWords[0]),
                  static_cast<unsigned>(mWords[1]), static_cast<unsigned>(mWords[2]),
                  static_cast<unsigned>(mWords[3]));
    return text;
}

} // namespace Steinberg
