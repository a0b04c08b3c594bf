#pragma once
// The context a host passes to initialize(): its name, and objects it creates.

#include "vst3/FUnknown.h"

namespace Steinberg::Vst {

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID interfaceId, void** obj) = 0;

    static constexpr InterfaceId iid = MakeId(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

} // namespace Steinberg::Vst
