#pragma once
// The base of every VST3 plug-in class: initialise with the host's context, terminate.

#include "vst3/FUnknown.h"

namespace Steinberg {

class IPluginBase : public FUnknown {
public:
    // UI thread. When this fails the host releases the object without terminate().
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

    static constexpr InterfaceId iid = MakeId(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

} // namespace Steinberg
