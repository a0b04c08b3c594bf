#pragma once
// Channel context: the host tells the controller about the mixer channel it sits on.

#include "vst3/IAttributeList.h"

namespace Steinberg::Vst::ChannelContext {

// Attribute key of the channel's name (UTF-16 text).
inline constexpr const char* kChannelNameKey = "channel name";

class IInfoListener : public FUnknown {
public:
    // The list is valid only during the call.
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;

    static constexpr InterfaceId iid = MakeId(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
};

} // namespace Steinberg::Vst::ChannelContext
