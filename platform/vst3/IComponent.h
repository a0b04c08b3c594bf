/*
 * Declares the component interface, with bus, activation and state calls after IPluginBase's, and
 * the bus and routing records. The enums carry explicit values, and static_asserts pin the
 * records' layout.
 */
#pragma once
// The component face of a VST3 plug-in: buses, activation and state.

#include <cstddef>

#include "vst3/IBStream.h"
#include "vst3/IPluginBase.h"

namespace Steinberg::Vst {

enum MediaTypes : int32 { kAudio = 0, kEvent = 1, kNumMediaTypes = 2 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
    // Single bits, combined with OR in the flags field.
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel; // -1: all channels
};

// Three 4-byte fields end at 12, and name fills 256 bytes to 268, so busType sits at 268 and flags
// at 272, giving 276 with no trailing padding.
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);

// Slots follow IPluginBase's in this declaration order, which the host relies on.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

    static constexpr InterfaceId iid = MakeId(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

} // namespace Steinberg::Vst
