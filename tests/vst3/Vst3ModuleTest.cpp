// The built Ferrovane.vst3 bundle, loaded and driven as a VST3 host does, through our
// own VST3 declarations only (this program does not link the plug-in).

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vst3/ComponentHandler.h"
#include "host/vst3/HostObject.h"
#include "host/vst3/MemoryStream.h"
#include "host/vst3/ParameterChanges.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"
#include "support/WaitFor.h"
#include "tests/vst3/Vst3TestHost.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/IInfoListener.h"
#include "vst3/StringConvert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3test;

namespace {

// What an output buffer holds before a process call; a call that writes nothing leaves it.
constexpr double kUntouched = 1234.5;

using ModuleTest = BundleTest;

// One instance set up the way a host sets up a single-component effect. Its process calls
// start with every output sample kUntouched and are to return `expected`.
struct Instance : Plugin {
    explicit Instance(IPluginFactory* factory) : Plugin(factory, nullptr, "module test") {}

    void Process(const Block& in, Block& out, tresult expected = kResultOk) {
        CallShape shape;
        shape.outputFill = kUntouched;
        EXPECT_EQ(Plugin::Process(in, out, shape), expected);
    }

    vst3host::ComponentHandler& handler = defaultHandler;
};

std::vector<double> Tone(double hz, int frames) {
    return testsupport::Sine(hz, 44100.0, static_cast<size_t>(frames), 0.4);
}

// Whether every sample is finite and some are far from silence.
bool FiniteAndAudible(const std::vector<std::vector<double>>& out) {
    double peak = 0.0;
    for (const auto& channel : out)
        for (double v : channel) {
            if (!std::isfinite(v)) return false;
            peak = std::max(peak, std::fabs(v));
        }
    return peak > 0.01 && peak != kUntouched;
}

bool Untouched(const std::vector<std::vector<double>>& out) {
    for (const auto& channel : out)
        for (double v : channel)
            if (v != kUntouched) return false;
    return true;
}

// A component state: the record's length, its JSON text, then the 4-byte bypass flag.
std::vector<uint8_t> ComponentState(const std::string& text, int32_t flag = 0) {
    std::vector<uint8_t> bytes(4);
    const auto n = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    bytes.insert(bytes.end(), text.begin(), text.end());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(flag) >> (8 * i)));
    return bytes;
}

std::string RecordText(const std::vector<uint8_t>& state) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<uint32_t>(state.at(static_cast<size_t>(i))) << (8 * i);
    return std::string(state.begin() + 4, state.begin() + 4 + n);
}

// The state with one parameter's entry set to value (any JSON value).
std::vector<uint8_t> StateWith(const std::vector<uint8_t>& state, const std::string& name,
                               const nlohmann::json& value) {
    nlohmann::json doc = nlohmann::json::parse(RecordText(state));
    for (auto& element : doc["params"])
        if (element["name"] == name) element["value"] = value;
    return ComponentState(doc.dump());
}

// A host stream that hands out its bytes and then, without end, more spaces (up to a
// safety cap); it counts what the plug-in took.
class EndlessStream final : public vst3host::HostObject<IBStream> {
public:
    explicit EndlessStream(std::vector<uint8_t> head) : mHead(std::move(head)) {}
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (numBytesRead) *numBytesRead = 0;
        if (!buffer || numBytes < 0) return kInvalidArgument;
        const int64 n = std::min<int64>(numBytes, kCap - mPos);
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64 i = 0; i < n; ++i, ++mPos)
            out[i] = mPos < static_cast<int64>(mHead.size()) ? mHead[static_cast<size_t>(mPos)] : ' ';
        if (numBytesRead) *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult write(void*, int32, int32*) override { return kResultFalse; }
    tresult seek(int64, int32, int64*) override { return kResultFalse; }
    tresult tell(int64* pos) override {
        if (pos) *pos = mPos;
        return kResultOk;
    }
    int64 BytesRead() const { return mPos; }

private:
    static constexpr int64 kCap = int64{64} << 20;
    std::vector<uint8_t> mHead;
    int64 mPos = 0;
};

// A host's channel context holding just a name.
class ChannelName final : public vst3host::HostObject<IAttributeList> {
public:
    explicit ChannelName(const char* name) { Utf8ToUtf16(name, mName, 128); }
    tresult setInt(AttrID, int64) override { return kResultFalse; }
    tresult getInt(AttrID, int64&) override { return kResultFalse; }
    tresult setFloat(AttrID, double) override { return kResultFalse; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID, const TChar*) override { return kResultFalse; }
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        if (std::strcmp(id, ChannelContext::kChannelNameKey) != 0 || sizeInBytes < sizeof mName)
            return kResultFalse;
        std::memcpy(string, mName, sizeof mName);
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    TChar mName[128]{};
};

} // namespace

TEST_F(ModuleTest, FactoryDescribesOneEffectClass) {
    IPluginFactory* factory = module.Factory();
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Ostrel");
    EXPECT_GT(std::strlen(info.url), 0u);
    EXPECT_GT(std::strlen(info.email), 0u);
    EXPECT_EQ(info.flags, 16);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid.bytes, reinterpret_cast<void**>(&factory2)),
              kResultOk);
    ASSERT_EQ(factory2->countClasses(), 1);
    PClassInfo2 c{};
    ASSERT_EQ(factory2->getClassInfo2(0, &c), kResultOk);
    EXPECT_EQ(std::memcmp(c.cid, kClassIdBytes, 16), 0);
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.name, "Ferrovane");
    EXPECT_EQ(c.classFlags, 2u);
    EXPECT_STREQ(c.subCategories, "Fx|Distortion");
    EXPECT_STREQ(c.vendor, "");
    EXPECT_STREQ(c.version, "2.1.3");
    EXPECT_STREQ(c.sdkVersion, "VST 3.7.12");
    PClassInfo c1{};
    ASSERT_EQ(factory2->getClassInfo(0, &c1), kResultOk);
    EXPECT_EQ(std::memcmp(c1.cid, c.cid, 16), 0);
    EXPECT_STREQ(c1.name, "Ferrovane");
    EXPECT_EQ(factory2->getClassInfo2(1, &c), kInvalidArgument);
    factory2->release();
}

// A host loads the module with dlopen, where a thread_local would live in dynamic TLS, set up
// for each host thread that reaches it. The address sanitizer's leak check has crashed at exit
// scanning such a block of the host's main thread, so the module keeps no thread-local state.
TEST_F(ModuleTest, BinaryHasNoThreadLocalStorage) {
    std::ifstream file(module.BinaryPath(), std::ios::binary);
    Elf64_Ehdr header{};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(&header), sizeof header));
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    ASSERT_EQ(header.e_phentsize, sizeof(Elf64_Phdr));
    ASSERT_GT(header.e_phnum, 0);
    file.seekg(static_cast<std::streamoff>(header.e_phoff));
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(&segment), sizeof segment));
        EXPECT_NE(segment.p_type, static_cast<Elf64_Word>(PT_TLS)) << "segment " << i;
    }
}

TEST_F(ModuleTest, EveryFactoryRequestAddsOneReferenceToTheSameFactory) {
    auto getFactory = reinterpret_cast<GetFactoryProc>(module.Symbol("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    auto refs = [](IPluginFactory* f) {
        const uint32 n = f->addRef();
        f->release();
        return n - 1;
    };
    IPluginFactory* first = module.TakeFactory();
    ASSERT_EQ(refs(first), 1u);
    IPluginFactory* second = getFactory();
    EXPECT_EQ(second, first);
    EXPECT_EQ(refs(first), 2u);
    second->release();
    EXPECT_EQ(refs(first), 1u);

    // Once the host has released the last reference, the next request builds a new
    // factory with the same class.
    EXPECT_EQ(first->release(), 0u);
    IPluginFactory* fresh = getFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(refs(fresh), 1u);
    PClassInfo c{};
    ASSERT_EQ(fresh->countClasses(), 1);
    ASSERT_EQ(fresh->getClassInfo(0, &c), kResultOk);
    EXPECT_EQ(std::memcmp(c.cid, kClassIdBytes, 16), 0);
    EXPECT_EQ(fresh->release(), 0u);

    // Concurrent first requests build one factory and count every reference.
    std::vector<IPluginFactory*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : got)
        threads.emplace_back([&slot, getFactory] { slot = getFactory(); });
    for (auto& t : threads)
        t.join();
    for (IPluginFactory* f : got)
        EXPECT_EQ(f, got[0]);
    EXPECT_EQ(refs(got[0]), 8u);
    for (IPluginFactory* f : got)
        f->release();
}

TEST_F(ModuleTest, InstanceAnswersForEveryFaceWithOneIdentity) {
    IPluginFactory* factory = module.Factory();
    void* obj = reinterpret_cast<void*>(1);
    const unsigned char unknownCid[16] = {1, 2, 3};
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(unknownCid), IComponent::iid.bytes, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);

    IAudioProcessor* processor = nullptr;
    ASSERT_EQ(
        factory->createInstance(ClassId(), IAudioProcessor::iid.bytes, reinterpret_cast<void**>(&processor)),
        kResultOk);
    ASSERT_NE(processor, nullptr);

    FUnknown* identity = nullptr;
    ASSERT_EQ(processor->queryInterface(FUnknown::iid.bytes, reinterpret_cast<void**>(&identity)), kResultOk);
    const InterfaceId faces[] = {IComponent::iid, IEditController::iid, IProcessContextRequirements::iid,
                                 IAudioProcessor::iid};
    for (const InterfaceId& face : faces) {
        FUnknown* f = nullptr;
        ASSERT_EQ(processor->queryInterface(face.bytes, reinterpret_cast<void**>(&f)), kResultOk);
        FUnknown* back = nullptr;
        ASSERT_EQ(f->queryInterface(FUnknown::iid.bytes, reinterpret_cast<void**>(&back)), kResultOk);
        EXPECT_EQ(back, identity);
        back->release();
        f->release();
    }
    // A single-component effect is never connected to itself.
    const InterfaceId connectionPoint = MakeId(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(processor->queryInterface(connectionPoint.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    IComponent* component = nullptr;
    processor->queryInterface(IComponent::iid.bytes, reinterpret_cast<void**>(&component));
    TUID controllerId{};
    EXPECT_NE(component->getControllerClassId(controllerId), kResultTrue);
    component->release();

    identity->release();
    EXPECT_EQ(processor->release(), 0u);
}

struct ProcessCase {
    int channels;
    int32 sampleSize;
};

class ModuleProcessTest : public ModuleTest, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(ModuleProcessTest, HostParameterChangesInsideTheProcessCallTakeEffect) {
    const ProcessCase pc = GetParam();
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    inst.Activate(pc.channels, pc.sampleSize);
    BusInfo bus{};
    ASSERT_EQ(inst.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, pc.channels);
    EXPECT_EQ(inst.latency, 5); // "Oversampling" Auto at 44.1 kHz runs 4x

    std::vector<std::vector<double>> in, out;
    for (int c = 0; c < pc.channels; ++c)
        in.push_back(Tone(330.0 * (c + 1), 256));
    if (pc.sampleSize == kSample32)
        for (auto& ch : in)
            for (double& v : ch)
                v = static_cast<float>(v);

    // "Bypass" switched on inside the call: this very block is the input, delayed by
    // the reported latency.
    inst.Queue(kBypass, 1.0);
    inst.Process(in, out);
    EXPECT_EQ(inst.lastAllocations, 0u); // the first process call allocates nothing either
    EXPECT_EQ(inst.controller->getParamNormalized(kBypass), 1.0);
    for (int c = 0; c < pc.channels; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(out[c][i], i < inst.latency ? 0.0 : in[c][i - inst.latency])
                << "channel " << c << " frame " << i;

    // Switched off again, with "Input level" raised: the tape chain processes the next
    // block, and the plug-in's own coupling of "Output level" (compensation on) leaves
    // as an output parameter change of the same call, never through the handler.
    inst.handler.Clear();
    inst.Queue(kBypass, 0.0);
    inst.Queue(kInputLevel, 0.75);
    inst.Process(in, out);
    vst3host::ParamValueQueue* coupled = inst.outChanges.Find(kOutputLevel);
    ASSERT_NE(coupled, nullptr);
    int32 offset = -1;
    ParamValue value = -1.0;
    ASSERT_EQ(coupled->getPoint(coupled->getPointCount() - 1, offset, value), kResultOk);
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_TRUE(inst.handler.Edits().empty());
    EXPECT_EQ(inst.lastAllocations, 0u); // steady state: the process call allocates nothing
    for (int c = 0; c < pc.channels; ++c) {
        double energy = 0.0, difference = 0.0;
        for (int i = 0; i < 256; ++i) {
            ASSERT_TRUE(std::isfinite(out[c][i]));
            energy += out[c][i] * out[c][i];
            difference += std::fabs(out[c][i] - (i < inst.latency ? 0.0 : in[c][i - inst.latency]));
        }
        EXPECT_GT(energy, 0.01);
        EXPECT_GT(difference, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, ModuleProcessTest,
                         ::testing::Values(ProcessCase{1, kSample64}, ProcessCase{2, kSample64},
                                           ProcessCase{2, kSample32}),
                         [](const auto& info) {
                             return std::string(info.param.channels == 1 ? "Mono" : "Stereo") +
                                    (info.param.sampleSize == kSample64 ? "64" : "32");
                         });

// A change point inside a process call takes effect at its offset, not from the call's first
// frame: "Output level" from 0 dB to -18 dB, on a tone of one period per 64 frames, so that
// every call plays the same frames.
TEST_F(ModuleTest, HostChangesTakeEffectAtTheirSampleOffsets) {
    constexpr int kFrames = 512;
    const double kHz = 44100.0 / 64;
    const auto levelDb = [](const std::vector<double>& x, int from, int to) {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
        return 10.0 * std::log10(sum / (to - from));
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int32, double>> points; // offset, normalised "Output level"
        int oldUntil;                                 // frames before this keep the old level
        int newFrom;                                  // frames from this on have the new one (-1: none)
    };
    std::vector<std::pair<int32, double>> ramp;
    for (int32 o = 0; o < kFrames; o += 32)
        ramp.emplace_back(o, 0.5 - 0.5 * o / (kFrames - 32));
    const Case cases[] = {
        {"one point mid-call", {{320, 0.0}}, 320, 384},
        {"one point near the call's start", {{16, 0.0}}, 16, 64},
        {"a point beyond the call's end counts as at its last frame", {{600, 0.0}}, 448, -1},
        {"a ramp of a point every 32 frames", ramp, 64, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance inst(module.Factory());
        ASSERT_TRUE(inst.Ready());
        inst.Activate(1, kSample64, kFrames);
        const std::vector<std::vector<double>> in{Tone(kHz, kFrames)};
        std::vector<std::vector<double>> old, changed, settled;
        for (int warm = 0; warm < 4; ++warm)
            inst.Process(in, old);
        for (const auto& [offset, value] : c.points)
            inst.Queue(kOutputLevel, value, offset);
        inst.Process(in, changed);
        EXPECT_EQ(inst.controller->getParamNormalized(kOutputLevel), 0.0);
        inst.Process(in, settled);
        EXPECT_LT(levelDb(settled[0], 64, kFrames), levelDb(old[0], 0, kFrames) - 6.0);
        // Each window against the same frames of a call before and after the change (the
        // ramp's first points are near the old value).
        EXPECT_NEAR(levelDb(changed[0], 0, c.oldUntil), levelDb(old[0], 0, c.oldUntil),
                    c.points.size() > 1 ? 1.0 : 0.1);
        if (c.newFrom >= 0) {
            EXPECT_NEAR(levelDb(changed[0], c.newFrom, kFrames), levelDb(settled[0], c.newFrom, kFrames),
                        0.1);
        }
    }
}

// "Input level" moves "Output level" while "Output compensation" is on (the default). A host
// that automates both, with points at one offset, gets one result whichever queue it lists
// first: the points apply in parameter order, so the host's "Output level" is the one that
// stands.
TEST_F(ModuleTest, ChangesAtOneOffsetApplyInParameterOrderWhateverTheQueueOrder) {
    const double input = 0.75, output = 0.6; // +9 dB, +3.6 dB
    for (bool outputFirst : {false, true}) {
        SCOPED_TRACE(outputFirst ? "Output level's queue first" : "Input level's queue first");
        Instance inst(module.Factory());
        ASSERT_TRUE(inst.Ready());
        inst.Activate(2, kSample64, 256);
        const std::vector<std::vector<double>> in{Tone(440, 256), Tone(550, 256)};
        std::vector<std::vector<double>> out;
        inst.Process(in, out);
        if (outputFirst) inst.Queue(kOutputLevel, output, 100);
        inst.Queue(kInputLevel, input, 100);
        if (!outputFirst) inst.Queue(kOutputLevel, output, 100);
        inst.Process(in, out);
        EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(kInputLevel), input);
        EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(kOutputLevel), output);
    }
}

// A faulty host's change lists: more queues than the plug-in has parameters (ids repeated,
// ids it does not have), points out of order, at negative offsets and beyond the call, and
// points that cannot be read. The call succeeds, the output is finite and every value is in
// range.
TEST_F(ModuleTest, FaultyChangeListsAreTakenWithoutHarm) {
    struct Queue final : vst3host::HostObject<IParamValueQueue> {
        ParamID id = 0;
        std::vector<std::pair<int32, ParamValue>> points;
        ParamID getParameterId() override { return id; }
        int32 getPointCount() override { return static_cast<int32>(points.size()); }
        tresult getPoint(int32 i, int32& offset, ParamValue& value) override {
            if (i < 0 || i >= getPointCount() || i % 5 == 4) return kResultFalse; // some cannot be read
            offset = points[static_cast<size_t>(i)].first;
            value = points[static_cast<size_t>(i)].second;
            return kResultOk;
        }
        tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    };
    struct Changes final : vst3host::HostObject<IParameterChanges> {
        std::vector<std::unique_ptr<Queue>> queues;
        int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
        IParamValueQueue* getParameterData(int32 i) override {
            return i >= 0 && i < getParameterCount() ? queues[static_cast<size_t>(i)].get() : nullptr;
        }
        IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
    };
    constexpr int kFrames = 256;
    Changes changes;
    for (int q = 0; q < 200; ++q) {
        auto queue = std::make_unique<Queue>();
        queue->id = q % 40 == 39 ? 9999u : static_cast<ParamID>(q % 15);
        for (int k = 0; k < 7; ++k)
            queue->points.emplace_back((q * 37 + k * 101) % (kFrames + 60) - 30, ((q + k) % 11) / 10.0);
        changes.queues.push_back(std::move(queue));
    }
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    inst.Activate(2, kSample64, kFrames);
    std::vector<std::vector<double>> in{Tone(440, kFrames), Tone(550, kFrames)}, out;
    CallShape shape;
    shape.changeList = &changes;
    ASSERT_EQ(inst.Plugin::Process(in, out, shape), kResultOk);
    for (const auto& channel : out)
        for (double v : channel)
            ASSERT_TRUE(std::isfinite(v));
    for (ParamID id = 0; id < 15; ++id) {
        const ParamValue v = inst.controller->getParamNormalized(id);
        EXPECT_TRUE(v >= 0.0 && v <= 1.0) << id;
    }
}

TEST_F(ModuleTest, StateRoundTripsWithTheBypassFlagBehindTheRecord) {
    std::vector<uint8_t> state;
    {
        Instance a(module.Factory());
        ASSERT_TRUE(a.Ready());
        a.Activate(2, kSample64);
        a.Queue(kHfEq, 0.25);
        a.Queue(kDeckType, 3.0 / 9.0);
        std::vector<std::vector<double>> in{Tone(100, 64), Tone(100, 64)}, out;
        a.Process(in, out);
        state = a.GetState();
        // The controller branch keeps no state of its own: its slot is not the component's.
        vst3host::MemoryStream controllerState;
        EXPECT_EQ(a.controller->getState(&controllerState), kResultOk);
        EXPECT_TRUE(controllerState.Bytes().empty());
    }
    ASSERT_GE(state.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(state.end() - 4, state.end()), std::vector<uint8_t>(4, 0));

    Instance b(module.Factory());
    ASSERT_TRUE(b.Ready());
    vst3host::MemoryStream trickle(state);
    trickle.SetMaxReadPerCall(7); // a host stream that hands out a few bytes per read
    ASSERT_EQ(b.component->setState(&trickle), kResultOk);
    EXPECT_EQ(b.controller->getParamNormalized(kHfEq), 0.25);
    EXPECT_EQ(b.controller->getParamNormalized(kDeckType), 3.0 / 9.0);
    EXPECT_EQ(b.GetState(), state);

    std::vector<uint8_t> bypassed = state;
    bypassed[bypassed.size() - 4] = 1;
    vst3host::MemoryStream flagged(bypassed);
    ASSERT_EQ(b.component->setState(&flagged), kResultOk);
    EXPECT_EQ(b.GetState(), bypassed);

    // Without the flag, or with nothing at all, the restore fails.
    vst3host::MemoryStream truncated(std::vector<uint8_t>(state.begin(), state.end() - 4));
    EXPECT_EQ(b.component->setState(&truncated), kResultFalse);
    vst3host::MemoryStream empty;
    EXPECT_EQ(b.component->setState(&empty), kResultFalse);
}

TEST_F(ModuleTest, DescribesTheFifteenParameters) {
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    IEditController* ec = inst.controller;
    ASSERT_EQ(ec->getParameterCount(), 15);
    struct Row {
        const char* title;
        int32 stepCount;
        bool list;
        const char* units;
        double defaultNormalized;
    };
    const Row rows[] = {
        {"Input level", 0, false, "dB", 0.5},
        {"Auto input", 1, false, "", 0.0},
        {"Auto input Level", 6, true, "", 0.0},
        {"Output level", 0, false, "dB", 0.5},
        {"Output compensation", 1, false, "", 1.0},
        {"Bias level", 0, false, "dB", 0.5},
        {"HF EQ", 0, false, "dB", 0.5},
        {"Deck type", 9, true, "", 0.0},
        {"Analog I/O", 1, false, "", 1.0},
        {"Hiss", 1, false, "", 1.0},
        {"Group", 8, true, "", 0.0},
        {"Bypass", 1, false, "", 0.0},
        {"Hiss level", 0, false, "dB", 0.6},
        {"Oversampling", 3, true, "", 1.0},
        {"Legacy mode", 1, false, "", 0.0},
    };
    for (int32 i = 0; i < 15; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.title);
        ParameterInfo p{};
        ASSERT_EQ(ec->getParameterInfo(i, p), kResultOk);
        EXPECT_EQ(p.id, static_cast<ParamID>(i));
        EXPECT_EQ(Utf16ToUtf8(p.title, 128), r.title);
        EXPECT_EQ(Utf16ToUtf8(p.units, 128), r.units);
        EXPECT_EQ(p.stepCount, r.stepCount);
        EXPECT_NEAR(p.defaultNormalizedValue, r.defaultNormalized, 1e-12);
        EXPECT_EQ((p.flags & ParameterInfo::kIsList) != 0, r.list);
        EXPECT_NE(p.flags & ParameterInfo::kCanAutomate, 0);
    }
    ParameterInfo none{};
    EXPECT_EQ(ec->getParameterInfo(15, none), kInvalidArgument);

    String128 text{};
    ASSERT_EQ(ec->getParamStringByValue(kDeckType, 3.0 / 9.0, text), kResultOk);
    EXPECT_EQ(Utf16ToUtf8(text, 128), "Swiss 30 IPS");
    ParamValue v = -1.0;
    ASSERT_EQ(ec->getParamValueByString(kDeckType, text, v), kResultOk);
    EXPECT_DOUBLE_EQ(v, 3.0 / 9.0);
    Utf8ToUtf16("6.0 dB", text, 128);
    ASSERT_EQ(ec->getParamValueByString(0, text, v), kResultOk);
    EXPECT_DOUBLE_EQ(ec->normalizedParamToPlain(0, v), 6.0);
    Utf8ToUtf16("loud", text, 128);
    EXPECT_EQ(ec->getParamValueByString(0, text, v), kResultFalse);
    EXPECT_DOUBLE_EQ(ec->plainParamToNormalized(12, -76.0), 0.6);
}

TEST_F(ModuleTest, PreparationIsBoundedAndAllOrNothing) {
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    const std::vector<std::vector<double>> in{Tone(440, 4096), Tone(550, 4096)};
    std::vector<std::vector<double>> out;

    // Never prepared: the call is refused and writes nothing.
    inst.Process(in, out, kNotInitialized);
    EXPECT_TRUE(Untouched(out));

    inst.Activate(2, kSample64, 512);
    inst.Process(in, out);
    inst.Deactivate();

    // Memory runs out while preparing a larger block: the setup fails, and so does an
    // activation that tries it again; the instance stays unprepared and processes nothing.
    {
        testsupport::FailLargeAllocations outOfMemory(16 * 1024);
        ProcessSetup setup{kRealtime, kSample64, 4096, 48000.0};
        EXPECT_EQ(inst.processor->setupProcessing(setup), kOutOfMemory);
        EXPECT_NE(inst.component->setActive(true), kResultOk);
        EXPECT_GT(outOfMemory.Refused(), 0u);
    }
    inst.Process(in, out, kNotInitialized);
    EXPECT_TRUE(Untouched(out));

    // The next setup prepares in full, even for the setup prepared before the failure:
    // a block longer than it is processed in pieces.
    inst.Activate(2, kSample64, 512);
    inst.Process(in, out);
    EXPECT_TRUE(FiniteAndAudible(out));
    inst.Deactivate();

    // Whatever maximum the host announces, preparing costs a bounded amount of memory,
    // and blocks beyond the bound are split.
    {
        testsupport::FailLargeAllocations bounded(1 << 20);
        inst.Activate(2, kSample64, std::numeric_limits<int32>::max());
        const std::vector<std::vector<double>> longIn{Tone(440, 20000), Tone(550, 20000)};
        inst.Process(longIn, out);
        EXPECT_EQ(inst.lastAllocations, 0u);
        EXPECT_EQ(bounded.Refused(), 0u);
    }
    EXPECT_TRUE(FiniteAndAudible(out));
}

// A host whose audio thread finishes its block while another thread deactivates, sets up
// and activates again (with the setup unchanged, which resets, and changed, which prepares
// anew): no call works on what a reset or a preparation replaces. Each call either runs
// whole or is refused, and the output stays finite.
TEST_F(ModuleTest, StressDeactivationWaitsForAProcessCallInFlight) {
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    inst.Activate(2, kSample64, 256, 48000.0);
    std::atomic<bool> stop{false};
    std::atomic<int> processed{0}, refused{0}, unexpected{0};
    std::thread audio([&] {
        const Block in{testsupport::Noise(256, 1, 0.3), testsupport::Noise(256, 2, 0.3)};
        Block out;
        while (!stop.load()) {
            const tresult result = inst.Plugin::Process(in, out);
            if (result == kNotInitialized) {
                ++refused;
            } else if (result != kResultOk || !FiniteAndAudible(out)) {
                ++unexpected;
            } else {
                ++processed;
            }
        }
    });
    for (int cycle = 0; cycle < 200; ++cycle) {
        inst.processor->setProcessing(false);
        inst.component->setActive(false);
        ProcessSetup setup{kRealtime, kSample64, cycle % 4 < 2 ? 256 : 512, 48000.0};
        inst.processor->setupProcessing(setup);
        inst.component->setActive(true);
        inst.processor->setProcessing(true);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    audio.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(processed.load(), 0);
}

TEST_F(ModuleTest, SetupRefusesSampleRatesOutsideTheSupportedRange) {
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : {0.0, -44100.0, 4000.0, 7999.9, 768000.1, 1e7, inf, std::nan("")}) {
        SCOPED_TRACE(rate);
        ProcessSetup setup{kRealtime, kSample64, 256, rate};
        EXPECT_EQ(inst.processor->setupProcessing(setup), kResultFalse);
    }
    std::vector<std::vector<double>> out;
    for (double rate : {8000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        inst.Activate(2, kSample64, 256, rate);
        inst.Process({Tone(440, 256), Tone(440, 256)}, out);
        inst.Deactivate();
    }
}

TEST_F(ModuleTest, RefusedStateChangesNothing) {
    Instance b(module.Factory());
    ASSERT_TRUE(b.Ready());
    const std::vector<uint8_t> before = b.GetState();
    const std::vector<uint8_t> state = StateWith(StateWith(before, "HF EQ", 6.0), "Deck type", 3.0);
    auto withLength = [&](int32_t n) {
        std::vector<uint8_t> bytes = state;
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
        return bytes;
    };
    const auto n = static_cast<int32_t>(RecordText(state).size());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"no bypass flag", std::vector<uint8_t>(state.begin(), state.end() - 4)},
        {"bypass flag cut short", std::vector<uint8_t>(state.begin(), state.end() - 1)},
        {"length one too large", withLength(n + 1)},
        {"length one too small", withLength(n - 1)},
        {"negative length", withLength(-1)},
        {"last entry damaged", StateWith(state, "Legacy mode", "on")},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vst3host::MemoryStream stream(c.bytes);
        EXPECT_EQ(b.component->setState(&stream), kResultFalse);
        EXPECT_EQ(b.GetState(), before);
    }
    vst3host::MemoryStream good(state);
    EXPECT_EQ(b.component->setState(&good), kResultOk);
    EXPECT_EQ(b.GetState(), state);
}

TEST_F(ModuleTest, StateIsReadUpToItsEndAndNoFurther) {
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    const std::vector<uint8_t> state = StateWith(inst.GetState(), "HF EQ", 6.0);

    // A record followed by endless bytes: read up to its bypass flag.
    EndlessStream trailing(state);
    EXPECT_EQ(inst.component->setState(&trailing), kResultOk);
    EXPECT_EQ(trailing.BytesRead(), static_cast<int64>(state.size()));
    EXPECT_EQ(inst.GetState(), state);

    // A record of exactly 1 MiB (its text padded with blanks) is read; one byte longer is
    // refused after its length field, whatever follows.
    constexpr size_t kLimit = size_t{1} << 20;
    const std::string text = RecordText(StateWith(state, "HF EQ", 18.0));
    const std::vector<uint8_t> atLimit = ComponentState(text + std::string(kLimit - text.size(), ' '));
    EndlessStream largest(atLimit);
    EXPECT_EQ(inst.component->setState(&largest), kResultOk);
    EXPECT_EQ(largest.BytesRead(), static_cast<int64>(atLimit.size()));
    EXPECT_EQ(RecordText(inst.GetState()), text);

    const std::vector<uint8_t> afterLimit = inst.GetState();
    for (uint32_t length : {uint32_t{kLimit + 1}, uint32_t{100} << 20}) {
        SCOPED_TRACE(length);
        // The length field and the start of the text; the stream adds blanks for ever.
        std::vector<uint8_t> head = ComponentState(RecordText(state));
        for (int i = 0; i < 4; ++i)
            head[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
        head.resize(head.size() - 4);
        EndlessStream tooLong(head);
        EXPECT_EQ(inst.component->setState(&tooLong), kResultFalse);
        EXPECT_EQ(tooLong.BytesRead(), 4);
        EXPECT_EQ(inst.GetState(), afterLimit);
    }
}

TEST_F(ModuleTest, LatencyFollowsARestoredOversamplingChoiceBeforeTheFirstBlock) {
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    const std::vector<uint8_t> saved = inst.GetState();
    ASSERT_EQ(inst.Arrange(2), kResultTrue);
    ASSERT_EQ(inst.Setup(44100.0, 256, kSample64), kResultOk);
    EXPECT_EQ(inst.processor->getLatencySamples(), 5u); // "Auto" at 44.1 kHz runs 4x

    // "None" restored while inactive: the latency it runs with is reported at once, and
    // the host, which read 5, is asked to read it again.
    inst.handler.Clear();
    vst3host::MemoryStream none(StateWith(saved, "Oversampling", 0.0));
    ASSERT_EQ(inst.component->setState(&none), kResultOk);
    EXPECT_EQ(inst.processor->getLatencySamples(), 0u);
    EXPECT_EQ(inst.handler.Restarts(), std::vector<int32>{kLatencyChanged});
    ASSERT_EQ(inst.component->setActive(true), kResultOk);
    EXPECT_EQ(inst.processor->getLatencySamples(), 0u);
    std::vector<std::vector<double>> o;
    inst.Process({Tone(440, 256), Tone(440, 256)}, o);
    inst.controller->getParamNormalized(0);
    EXPECT_EQ(inst.handler.Restarts().size(), 1u); // the first block changes nothing more

    // While active the change waits for the audio thread; the restart follows the block
    // (from the module's idle tick, or the host's next call if that comes first).
    inst.handler.Clear();
    vst3host::MemoryStream twice(StateWith(saved, "Oversampling", 1.0));
    ASSERT_EQ(inst.component->setState(&twice), kResultOk);
    inst.Process({Tone(440, 256), Tone(440, 256)}, o);
    inst.controller->getParamNormalized(0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !inst.handler.Restarts().empty(); }));
    EXPECT_EQ(inst.handler.Restarts(), std::vector<int32>{kLatencyChanged});
    EXPECT_EQ(inst.processor->getLatencySamples(), 5u);
}

TEST_F(ModuleTest, NoExceptionLeavesACallWhenMemoryRunsOut) {
    Instance inst(module.Factory());
    ASSERT_TRUE(inst.Ready());
    inst.Activate(2, kSample64, 256);
    const std::vector<uint8_t> before = inst.GetState();
    ChannelContext::IInfoListener* listener = nullptr;
    ASSERT_EQ(inst.component->queryInterface(ChannelContext::IInfoListener::iid.bytes,
                                             reinterpret_cast<void**>(&listener)),
              kResultOk);
    ChannelName name("A channel name too long to be stored in place");
    String128 text{};
    Utf8ToUtf16("-6.00000000000000000 dB", text, 128);
    vst3host::MemoryStream changed(StateWith(before, "HF EQ", 6.0));
    vst3host::MemoryStream saved;
    // Everything the host side needs is made before memory runs out.
    std::vector<double> left = Tone(440, 256), right = Tone(440, 256);
    double* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers64 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.numSamples = 256;
    data.numInputs = data.numOutputs = 1;
    data.inputs = data.outputs = &bus;
    const ProcessSetup larger{kRealtime, kSample64, 2048, 48000.0};
    ProcessSetup setup = larger;
    ParamValue value = -1.0;

    {
        // Every call returns, with a failure where it needed memory, instead of unwinding
        // into the host, which would end it. The first block sets the channels up (and
        // may fail doing so; the next block then tries again, and fails the same way).
        testsupport::FailLargeAllocations noMemory(1);
        const tresult first = inst.processor->process(data);
        EXPECT_TRUE(first == kResultOk || first == kOutOfMemory);
        EXPECT_EQ(inst.processor->process(data), first);
        EXPECT_EQ(inst.component->setActive(false), kResultOk);
        EXPECT_EQ(inst.processor->setupProcessing(setup), kOutOfMemory);
        EXPECT_NE(inst.component->setActive(true), kResultOk);
        EXPECT_EQ(inst.processor->process(data), kNotInitialized);
        EXPECT_NE(inst.component->setState(&changed), kResultOk);
        EXPECT_NE(inst.component->getState(&saved), kResultOk);
        EXPECT_NE(listener->setChannelContextInfos(&name), kResultOk);
        EXPECT_NE(inst.controller->getParamValueByString(0, text, value), kResultOk);
        EXPECT_GT(noMemory.Refused(), 0u);
    }

    // Nothing changed, and with memory back the instance works in full.
    EXPECT_EQ(inst.GetState(), before);
    inst.Activate(2, kSample64, 2048, 48000.0);
    std::vector<std::vector<double>> out;
    inst.Process({Tone(440, 2048), Tone(440, 2048)}, out);
    EXPECT_TRUE(FiniteAndAudible(out));
    changed.Rewind();
    EXPECT_EQ(inst.component->setState(&changed), kResultOk);
    EXPECT_EQ(inst.GetState(), StateWith(before, "HF EQ", 6.0));
    EXPECT_EQ(listener->setChannelContextInfos(&name), kResultOk);
    listener->release();
}
