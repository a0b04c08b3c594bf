#pragma once
// A test's host for the built Ferrovane.vst3 bundle: the module loaded as a VST3 host loads
// it, and one instance held and driven through its VST3 faces only (nothing here links the
// plug-in). Header-only, so every VST3 test program can use it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/vst3/ComponentHandler.h"
#include "host/vst3/HostApplication.h"
#include "host/vst3/MemoryStream.h"
#include "host/vst3/ParameterChanges.h"
#include "host/vst3/Vst3Module.h"
#include "support/AllocCounter.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"

namespace vst3test {

using namespace Steinberg;
using namespace Steinberg::Vst;

inline constexpr unsigned char kClassIdBytes[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                                    0x4F, 0x73, 0x74, 0x6C, 0x78, 0x41, 0x64, 0x50};
inline const char* ClassId() {
    return reinterpret_cast<const char*>(kClassIdBytes);
}

// Parameter ids (the parameter table's index order).
enum : ParamID {
    kInputLevel = 0,
    kAutoInput = 1,
    kAutoInputLevel = 2,
    kOutputLevel = 3,
    kOutputCompensation = 4,
    kBiasLevel = 5,
    kHfEq = 6,
    kDeckType = 7,
    kAnalogIO = 8,
    kHiss = 9,
    kGroup = 10,
    kBypass = 11,
    kHissLevel = 12,
    kOversampling = 13,
    kLegacyMode = 14,
    kParamCount = 15
};

using Block = std::vector<std::vector<double>>; // [channel][frame]

// Loads the bundle for each test.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.Load(FERROVANE_VST3_BUNDLE, error)) << error;
    }
    vst3host::Vst3Module module;
};

// How one process call is made, beyond its samples.
struct CallShape {
    bool inPlace = false;           // the output buffers are the input buffers
    bool noBuffers = false;         // a call that only carries parameter changes: no buses, no frames
    bool playing = true;            // the transport state in the process context
    int busChannels = -1;           // channels the buses say they have (fewer than given), -1: all
    bool noContext = false;         // no process context (the transport state stays as it was)
    bool noChangeLists = false;     // no parameter change lists (queued changes are dropped)
    size_t failAllocationsFrom = 0; // inside the call, allocations of this size or more fail (0: none)
    double outputFill = NAN;        // what the output buffers hold before the call
    int64 projectTime = 0;          // the project time in the process context, in samples
    IParameterChanges* changeList = nullptr; // a list of the test's own in place of the queued changes
};

// One instance as a host holds a single-component effect: created through the factory,
// initialised with the host context (its own "host application" named hostName unless one
// is given), its faces queried, a component handler set (its own unless one is given); torn
// down as a host does.
class Plugin {
public:
    explicit Plugin(IPluginFactory* factory, IComponentHandler* handler = nullptr,
                    const char* hostName = "test host", FUnknown* context = nullptr)
        : app(hostName) {
        EXPECT_EQ(
            factory->createInstance(ClassId(), IComponent::iid.bytes, reinterpret_cast<void**>(&component)),
            kResultOk);
        if (!component) return;
        EXPECT_EQ(component->initialize(context ? context : &app), kResultOk);
        EXPECT_EQ(component->queryInterface(IAudioProcessor::iid.bytes, reinterpret_cast<void**>(&processor)),
                  kResultOk);
        EXPECT_EQ(
            component->queryInterface(IEditController::iid.bytes, reinterpret_cast<void**>(&controller)),
            kResultOk);
        if (controller) controller->setComponentHandler(handler ? handler : &defaultHandler);
    }
    ~Plugin() {
        if (!component) return;
        component->setActive(false);
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->release();
        }
        if (processor) processor->release();
        component->terminate();
        component->release();
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool Ready() const { return component && processor && controller; }

    // Mono or stereo on both sides.
    tresult Arrange(int channels) {
        SpeakerArrangement in = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        SpeakerArrangement out = in;
        return processor->setBusArrangements(&in, 1, &out, 1);
    }
    tresult Setup(double rate, int32 maxBlock, int32 sampleSize, int32 mode = kRealtime) {
        ProcessSetup setup{mode, sampleSize, maxBlock, rate};
        const tresult result = processor->setupProcessing(setup);
        if (result == kResultOk) {
            this->sampleSize = sampleSize;
            this->sampleRate = rate;
        }
        return result;
    }

    // A host's way to start: the buses, the sample size asked about, the setup, the latency
    // read (into `latency`), activation and processing on; each step only after the one
    // before it succeeded.
    void Activate(int channels, int32 sampleSize, int32 maxBlock = 256, double rate = 44100.0) {
        ASSERT_EQ(Arrange(channels), kResultTrue);
        ASSERT_EQ(processor->canProcessSampleSize(sampleSize), kResultTrue);
        ASSERT_EQ(Setup(rate, maxBlock, sampleSize), kResultOk);
        latency = static_cast<int>(processor->getLatencySamples());
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }
    void Deactivate() {
        processor->setProcessing(false);
        ASSERT_EQ(component->setActive(false), kResultOk);
    }

    // A change for the next process call: a point at offset in the parameter's queue.
    void Queue(ParamID id, ParamValue value, int32 offset = 0) {
        int32 q = 0, p = 0;
        if (IParamValueQueue* queue = inChanges.addParameterData(id, q)) queue->addPoint(offset, value, p);
    }

    // One process call of in.size() channels, in the sample size of the last setup (32-bit
    // samples are in's values converted); out gets what the call wrote (converted back), and
    // lastAllocations the heap allocations this thread made inside the call.
    tresult Process(const Block& in, Block& out, const CallShape& shape = {}) {
        const size_t channels = in.size();
        const size_t frames = channels ? in[0].size() : 0;
        Block in64 = in;
        out.assign(channels, std::vector<double>(frames, shape.outputFill));
        std::vector<std::vector<float>> in32(channels), out32(channels);
        std::vector<double*> in64p, out64p;
        std::vector<float*> in32p, out32p;
        for (size_t c = 0; c < channels; ++c) {
            in32[c].resize(frames);
            for (size_t i = 0; i < frames; ++i)
                in32[c][i] = ToFloat(in[c][i]);
            out32[c].assign(frames, ToFloat(shape.outputFill));
            in64p.push_back(in64[c].data());
            out64p.push_back(shape.inPlace ? in64[c].data() : out[c].data());
            in32p.push_back(in32[c].data());
            out32p.push_back(shape.inPlace ? in32[c].data() : out32[c].data());
        }
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = static_cast<int32>(
            shape.busChannels >= 0 ? std::min<size_t>(shape.busChannels, channels) : channels);
        if (sampleSize == kSample64) {
            inBus.channelBuffers64 = in64p.data();
            outBus.channelBuffers64 = out64p.data();
        } else {
            inBus.channelBuffers32 = in32p.data();
            outBus.channelBuffers32 = out32p.data();
        }
        ProcessContext context{};
        context.state = shape.playing ? ProcessContext::kPlaying : 0u;
        context.sampleRate = sampleRate;
        context.projectTimeSamples = shape.projectTime;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = shape.noBuffers ? 0 : static_cast<int32>(frames);
        data.numInputs = data.numOutputs = shape.noBuffers ? 0 : 1;
        data.inputs = shape.noBuffers ? nullptr : &inBus;
        data.outputs = shape.noBuffers ? nullptr : &outBus;
        data.inputParameterChanges = shape.noChangeLists ? nullptr
                                     : shape.changeList  ? shape.changeList
                                                         : &inChanges;
        data.outputParameterChanges = shape.noChangeLists ? nullptr : &outChanges;
        data.processContext = shape.noContext ? nullptr : &context;
        outChanges.Clear();
        lastCallChanged.clear();
        if (!shape.noChangeLists)
            for (int32 i = 0; i < inChanges.getParameterCount(); ++i)
                lastCallChanged.push_back(inChanges.getParameterData(i)->getParameterId());
        tresult result;
        {
            std::optional<testsupport::FailLargeAllocations> outOfMemory;
            if (shape.failAllocationsFrom) outOfMemory.emplace(shape.failAllocationsFrom);
            testsupport::AllocCounter allocations;
            result = processor->process(data);
            lastAllocations = allocations.Count();
        }
        inChanges.Clear();
        for (size_t c = 0; c < channels; ++c) {
            if (shape.inPlace && sampleSize == kSample64)
                out[c] = in64[c];
            else if (sampleSize == kSample32)
                out[c].assign(shape.inPlace ? in32[c].begin() : out32[c].begin(),
                              shape.inPlace ? in32[c].end() : out32[c].end());
        }
        return result;
    }

    // The last value of each output parameter change of the last process call.
    std::vector<std::pair<ParamID, ParamValue>> OutputChanges() {
        std::vector<std::pair<ParamID, ParamValue>> changes;
        for (int32 i = 0; i < outChanges.getParameterCount(); ++i) {
            IParamValueQueue* queue = outChanges.getParameterData(i);
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue && queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                changes.emplace_back(queue->getParameterId(), value);
        }
        return changes;
    }

    std::vector<uint8_t> GetState() const {
        vst3host::MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.Bytes();
    }
    tresult SetState(const std::vector<uint8_t>& bytes, int maxReadPerCall = 0) {
        vst3host::MemoryStream stream(bytes);
        stream.SetMaxReadPerCall(maxReadPerCall);
        return component->setState(&stream);
    }
    // The real value of a parameter as the controller reports it.
    double Plain(ParamID id) const {
        return controller->normalizedParamToPlain(id, controller->getParamNormalized(id));
    }

    // A double as a 32-bit host holds it: beyond the float range it is an infinity.
    static float ToFloat(double v) {
        constexpr double kMax = std::numeric_limits<float>::max();
        if (v > kMax) return std::numeric_limits<float>::infinity();
        if (v < -kMax) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(v);
    }

    vst3host::HostApplication app;
    vst3host::ComponentHandler defaultHandler;
    vst3host::ParameterChanges inChanges, outChanges;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    int32 sampleSize = kSample64;
    double sampleRate = 44100.0;
    int latency = 0;                      // as read by the last Activate
    size_t lastAllocations = 0;           // heap allocations inside the last process call
    std::vector<ParamID> lastCallChanged; // the parameters the last process call carried changes of
    bool LastCallChanged(ParamID id) const {
        return std::find(lastCallChanged.begin(), lastCallChanged.end(), id) != lastCallChanged.end();
    }
};

} // namespace vst3test
