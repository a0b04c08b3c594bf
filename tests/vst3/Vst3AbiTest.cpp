// Our VST3 declarations against the format's binary facts: the vtable slot of every
// method a host calls, and the identifier bytes in both layouts. Both sides of every
// other test use these same declarations, so only this test can see a misplaced slot.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/vst3/Vst3Factory.h"
#include "vst3/FUID.h"
#include "vst3/IAttributeList.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/IHostApplication.h"
#include "vst3/IInfoListener.h"
#include "vst3/IPluginFactory.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A pointer to a virtual member function holds 1 + the slot's byte offset in the
// vtable (Itanium C++ ABI), so the slot can be read back from it.
template <typename PMF> long SlotOf(PMF pmf) {
    // Under the Itanium ABI a member-function pointer is two words: a function pointer or vtable
    // offset, then a this-adjustment.
    static_assert(sizeof(PMF) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t rep[2];
    std::memcpy(rep, &pmf, sizeof rep);
    // A set low bit marks a virtual function. A nonzero adjustment means a secondary base, whose
    // vtable numbering differs. Returning -1 fails the comparison against any expected slot.
    if ((rep[0] & 1) == 0 || rep[1] != 0) return -1; // not virtual, or not in the primary vtable
    // With 8-byte pointers, slot 3 has byte offset 24, stored as 25, and (25 - 1) / 8 gives 3.
    return static_cast<long>((rep[0] - 1) / sizeof(void*));
}

// One row of the table: the label printed on failure, the slot read from the declaration and the
// slot the format fixes.
struct SlotCase {
    const char* method;
    long slot;
    long expected;
};

// Stringising gives labels such as "IComponent::initialize", so a failure names the method that
// moved.
#define SLOT(Interface, method, n)                                                                           \
    SlotCase {                                                                                               \
#Interface "::" #method, SlotOf(&Interface::method), n                                               \
    }

// Renders exactly 16 bytes as 32 uppercase hex digits. Each byte is cast to unsigned char so that
// negative chars print as two digits, and b holds those two digits plus the terminator.
std::string Hex(const char* bytes) {
    std::string s;
    char b[4];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(bytes[i]));
        s += b;
    }
    return s;
}

} // namespace

TEST(Vst3Abi, EveryMethodSitsInItsSlot) {
    // Every interface derives from FUnknown, which takes slots 0 to 2, so each interface's own
    // methods start at slot 3. IPluginFactory2's first method follows IPluginFactory's last at 7.
    const SlotCase cases[] = {
        SLOT(FUnknown, queryInterface, 0),
        SLOT(FUnknown, addRef, 1),
        SLOT(FUnknown, release, 2),
        SLOT(IPluginFactory, getFactoryInfo, 3),
        SLOT(IPluginFactory, countClasses, 4),
        SLOT(IPluginFactory, getClassInfo, 5),
        SLOT(IPluginFactory, createInstance, 6),
        SLOT(IPluginFactory2, getClassInfo2, 7),
        SLOT(IBStream, read, 3),
        SLOT(IBStream, write, 4),
        SLOT(IBStream, seek, 5),
        SLOT(IBStream, tell, 6),
        SLOT(IComponent, initialize, 3),
        SLOT(IComponent, terminate, 4),
        SLOT(IComponent, getControllerClassId, 5),
        SLOT(IComponent, setIoMode, 6),
        SLOT(IComponent, getBusCount, 7),
        SLOT(IComponent, getBusInfo, 8),
        SLOT(IComponent, getRoutingInfo, 9),
        SLOT(IComponent, activateBus, 10),
        SLOT(IComponent, setActive, 11),
        SLOT(IComponent, setState, 12),
        SLOT(IComponent, getState, 13),
        SLOT(IAudioProcessor, setBusArrangements, 3),
        SLOT(IAudioProcessor, getBusArrangement, 4),
        SLOT(IAudioProcessor, canProcessSampleSize, 5),
        SLOT(IAudioProcessor, getLatencySamples, 6),
        SLOT(IAudioProcessor, setupProcessing, 7),
        SLOT(IAudioProcessor, setProcessing, 8),
        SLOT(IAudioProcessor, process, 9),
        SLOT(IAudioProcessor, getTailSamples, 10),
        SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
        SLOT(IEditController, initialize, 3),
        SLOT(IEditController, setComponentState, 5),
        SLOT(IEditController, setState, 6),
        SLOT(IEditController, getState, 7),
        SLOT(IEditController, getParameterCount, 8),
        SLOT(IEditController, getParameterInfo, 9),
        SLOT(IEditController, getParamStringByValue, 10),
        SLOT(IEditController, getParamValueByString, 11),
        SLOT(IEditController, normalizedParamToPlain, 12),
        SLOT(IEditController, plainParamToNormalized, 13),
        SLOT(IEditController, getParamNormalized, 14),
        SLOT(IEditController, setParamNormalized, 15),
        SLOT(IEditController, setComponentHandler, 16),
        SLOT(IEditController, createView, 17),
        SLOT(IComponentHandler, beginEdit, 3),
        SLOT(IComponentHandler, performEdit, 4),
        SLOT(IComponentHandler, endEdit, 5),
        SLOT(IComponentHandler, restartComponent, 6),
        SLOT(IParameterChanges, getParameterCount, 3),
        SLOT(IParameterChanges, getParameterData, 4),
        SLOT(IParameterChanges, addParameterData, 5),
        SLOT(IParamValueQueue, getParameterId, 3),
        SLOT(IParamValueQueue, getPointCount, 4),
        SLOT(IParamValueQueue, getPoint, 5),
        SLOT(IParamValueQueue, addPoint, 6),
        SLOT(IEventList, getEventCount, 3),
        SLOT(IEventList, getEvent, 4),
        SLOT(IEventList, addEvent, 5),
        SLOT(IHostApplication, getName, 3),
        SLOT(IHostApplication, createInstance, 4),
        SLOT(ChannelContext::IInfoListener, setChannelContextInfos, 3),
        SLOT(IAttributeList, setInt, 3),
        SLOT(IAttributeList, getString, 8),
        SLOT(IAttributeList, getBinary, 10),
    };
    // EXPECT rather than ASSERT, so every misplaced slot in the table is reported in one run.
    for (const SlotCase& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.method;
}

// Converts each identifier into both byte layouts, compares the bytes with fixed text, and checks
// that reading each layout back gives the same identifier.
TEST(Vst3Abi, IdentifierBytesInBothLayouts) {
    struct Case {
        const char* what;
        FUID id;
        const char* linuxAndMac;
        const char* windows;
    };
    // The two columns differ only in the first eight bytes. E831FF31 becomes 31FF31E8, and F2D5
    // 4301 become D5F2 0143, while the last eight bytes stay in order.
    const Case cases[] = {
        {"plug-in class", ferrovane::vst3::kPluginClassId, "F2AEE70D00DE4F4E4F73746C78416450",
         "0DE7AEF2DE004E4F4F73746C78416450"},
        {"IComponent", FUID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802),
         "E831FF31F2D54301928EBBEE25697802", "31FF31E8D5F20143928EBBEE25697802"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero-initialised, so any byte that toTUID leaves unwritten shows up as 00 in the
        // comparison.
        TUID be{}, com{};
        c.id.toTUID(be, IdLayout::kBigEndian);
        c.id.toTUID(com, IdLayout::kCom);
        EXPECT_EQ(Hex(be), c.linuxAndMac);
        EXPECT_EQ(Hex(com), c.windows);
        // Round-tripping through FromTUID catches a conversion that writes the right bytes but
        // reads them back in a different order.
        EXPECT_EQ(FUID::FromTUID(be, IdLayout::kBigEndian), c.id);
        EXPECT_EQ(FUID::FromTUID(com, IdLayout::kCom), c.id);
        EXPECT_EQ(c.id.toString(), c.linuxAndMac); // the text form is the words in order everywhere
    }
    // This platform lays identifiers out big-endian.
    EXPECT_EQ(Hex(IComponent::iid.bytes), "E831FF31F2D54301928EBBEE25697802");
    EXPECT_EQ(Hex(FUnknown::iid.bytes), "0000000000000000C000000000000046");
}
