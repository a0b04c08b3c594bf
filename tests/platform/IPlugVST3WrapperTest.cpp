// The framework's single-component VST3 effect: one identity across its faces, what
// the plug-in tells the host routed by thread, latency restarts, bus arrangements,
// 32-bit processing, state failures and the host's names.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/vst3/ComponentHandler.h"
#include "host/vst3/HostApplication.h"
#include "host/vst3/MemoryStream.h"
#include "host/vst3/ParameterChanges.h"
#include "iplug/IPlugVST3.h"
#include "support/AllocCounter.h"
#include "support/ProbePlugin.h"
#include "support/WaitFor.h"
#include "vst3/IAttributeList.h"
#include "vst3/StringConvert.h"

using namespace iplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

int gProbesAlive = 0;

// Two parameters; doubles its input. Inside ProcessBlock it can change a parameter
// and its latency, as a plug-in does on the audio thread.
class VstProbe : public testsupport::ProbePlugin {
public:
    VstProbe() { ++gProbesAlive; }
    ~VstProbe() override { --gProbesAlive; }

    void ResetProcessing() override {
        if (latencyOnReset >= 0) SetLatency(latencyOnReset);
    }
    void ProcessBlock(sample** in, sample** out, int n) override {
        if (changeModeInBlock) SetParameterValue(1, 1.0);
        if (latencyInBlock >= 0) SetLatency(latencyInBlock);
        ProbePlugin::ProcessBlock(in, out, n);
    }
    // Changes reach the plug-in without being recorded here.
    void ApplyParameterChange(int, int, int) override {}
    void ReflectParameterChange(int, int) override {}
    int ReadStateChunk(const IByteChunk& chunk, int startPos) override {
        return failRestore ? -1 : IPlugVST3::ReadStateChunk(chunk, startPos);
    }

    bool changeModeInBlock = false;
    int latencyInBlock = -1;
    int latencyOnReset = -1;
    bool failRestore = false;
};

// A probe set up as a host sets it up, with 64-bit stereo blocks of at most 64 frames.
struct Rig {
    Rig() {
        probe->initialize(&app);
        probe->setComponentHandler(&handler);
    }
    ~Rig() {
        probe->terminate();
        probe->release();
    }
    void Activate(int32 sampleSize = kSample64, int maxBlock = 64) {
        ProcessSetup setup{kRealtime, sampleSize, maxBlock, 48000.0};
        ASSERT_EQ(probe->setupProcessing(setup), kResultOk);
        ASSERT_EQ(probe->setActive(true), kResultOk);
    }
    // One 64-bit stereo call of n frames; returns the left output.
    std::vector<double> Process(int n = 64) {
        std::vector<double> l(static_cast<size_t>(n), 0.25), r(l), ol(l.size()), orr(l.size());
        double* ins[2] = {l.data(), r.data()};
        double* outs[2] = {ol.data(), orr.data()};
        AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers64 = ins;
        out.channelBuffers64 = outs;
        ProcessData data{};
        data.symbolicSampleSize = kSample64;
        data.numSamples = n;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
        outChanges.Clear();
        {
            testsupport::AllocCounter allocs;
            EXPECT_EQ(probe->process(data), kResultOk);
            EXPECT_EQ(allocs.Count(), 0u);
        }
        inChanges.Clear();
        return ol;
    }

    VstProbe* probe = new VstProbe();
    vst3host::HostApplication app{"Probe Host"};
    vst3host::ComponentHandler handler;
    vst3host::ParameterChanges inChanges, outChanges;
};

// A host's channel context with just a name.
class ChannelInfo final : public vst3host::HostObject<IAttributeList> {
public:
    explicit ChannelInfo(const char* name) { Utf8ToUtf16(name, mName, 128); }
    tresult setInt(AttrID, int64) override { return kResultFalse; }
    tresult getInt(AttrID, int64&) override { return kResultFalse; }
    tresult setFloat(AttrID, double) override { return kResultFalse; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID, const TChar*) override { return kResultFalse; }
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        if (std::strcmp(id, "channel name") != 0 || sizeInBytes < sizeof mName) return kResultFalse;
        std::memcpy(string, mName, sizeof mName);
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    TChar mName[128]{};
};

} // namespace

TEST(VST3Wrapper, OneIdentityAndTheLastReleaseDeletes) {
    auto* probe = new VstProbe();
    ASSERT_EQ(gProbesAlive, 1);
    FUnknown* identity = nullptr;
    ASSERT_EQ(
        probe->AudioProcessorFace()->queryInterface(FUnknown::iid.bytes, reinterpret_cast<void**>(&identity)),
        kResultOk);
    for (const InterfaceId& face :
         {IComponent::iid, Steinberg::IPluginBase::iid, IEditController::iid, IAudioProcessor::iid,
          IProcessContextRequirements::iid, ChannelContext::IInfoListener::iid}) {
        FUnknown* f = nullptr;
        ASSERT_EQ(identity->queryInterface(face.bytes, reinterpret_cast<void**>(&f)), kResultOk);
        FUnknown* back = nullptr;
        ASSERT_EQ(f->queryInterface(FUnknown::iid.bytes, reinterpret_cast<void**>(&back)), kResultOk);
        EXPECT_EQ(back, identity);
        back->release();
        f->release();
    }
    EXPECT_EQ(identity->release(), 1u);
    EXPECT_EQ(gProbesAlive, 1);
    EXPECT_EQ(probe->AudioProcessorFace()->release(), 0u);
    EXPECT_EQ(gProbesAlive, 0);
}

TEST(VST3Wrapper, ChangesOnTheAudioThreadLeaveWithTheCallOthersGoToTheHandler) {
    Rig rig;
    rig.Activate();
    rig.handler.Clear();

    // UI thread (outside process): an edit wrapped in a gesture.
    rig.probe->SetParameterValue(0, 0.75);
    const auto edits = rig.handler.Edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, 'b');
    EXPECT_EQ(edits[1].kind, 'p');
    EXPECT_EQ(edits[1].id, 0u);
    EXPECT_DOUBLE_EQ(edits[1].value, 0.75);
    EXPECT_EQ(edits[2].kind, 'e');

    // Audio thread: no call into the host; an output parameter change of this call.
    rig.handler.Clear();
    rig.probe->changeModeInBlock = true;
    rig.Process();
    EXPECT_TRUE(rig.handler.Edits().empty());
    vst3host::ParamValueQueue* q = rig.outChanges.Find(1);
    ASSERT_NE(q, nullptr);
    int32 offset = -1;
    ParamValue value = -1.0;
    ASSERT_EQ(q->getPoint(0, offset, value), kResultOk);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(rig.outChanges.getParameterCount(), 1);

    // The host's own changes apply before the audio and are not reported back.
    rig.probe->changeModeInBlock = false;
    int32 qi = 0, pi = 0;
    rig.inChanges.addParameterData(0, qi)->addPoint(10, 0.5, pi);
    rig.inChanges.addParameterData(0, qi)->addPoint(40, 0.25, pi);
    rig.Process();
    EXPECT_DOUBLE_EQ(rig.probe->GetParam(0)->Value(), -9.0); // the last point, 0.25 of -18..18
    EXPECT_EQ(rig.outChanges.getParameterCount(), 0);
}

TEST(VST3Wrapper, PageGesturesWrapTheirEditsAndEndWithTheHandlerThatSawThemBegin) {
    Rig rig;
    rig.Activate();
    rig.handler.Clear();
    const auto page = [&](const std::string& text) { rig.probe->OnMessageFromWebView(text); };
    page(R"({"msg":"BPCFUI","paramIdx":0})");
    page(R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})");
    page(R"({"msg":"SPVFUI","paramIdx":0,"value":0.5})");
    page(R"({"msg":"EPCFUI","paramIdx":0})");
    std::string kinds;
    for (const auto& e : rig.handler.Edits())
        kinds += e.kind;
    EXPECT_EQ(kinds, "bppe");

    // A gesture open when the handler goes (terminate takes it away too) ends with it.
    rig.handler.Clear();
    page(R"({"msg":"BPCFUI","paramIdx":1})");
    vst3host::ComponentHandler other;
    rig.probe->setComponentHandler(&other);
    const auto edits = rig.handler.Edits();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1].kind, 'e');
    EXPECT_EQ(edits[1].id, 1u);
    page(R"({"msg":"SPVFUI","paramIdx":1,"value":1})");
    page(R"({"msg":"EPCFUI","paramIdx":1})");
    kinds.clear();
    for (const auto& e : other.Edits())
        kinds += e.kind;
    EXPECT_EQ(kinds, "bpe"); // an edit of its own, no end without a begin

    page(R"({"msg":"BPCFUI","paramIdx":0})");
    rig.probe->terminate();
    EXPECT_EQ(other.Edits().back().kind, 'e');
    rig.probe->setComponentHandler(nullptr);
}

// Notes the thread of every restart request.
class RestartLog final : public vst3host::HostObject<IComponentHandler> {
public:
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32 flags) override {
        const std::lock_guard<std::mutex> lock(mMutex);
        mRestarts.emplace_back(flags, std::this_thread::get_id());
        return kResultOk;
    }
    std::vector<std::pair<int32, std::thread::id>> Restarts() const {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mRestarts;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::pair<int32, std::thread::id>> mRestarts;
};

TEST(VST3Wrapper, LatencyChangesRestartTheComponentFromTheIdleTickNeverFromProcess) {
    RestartLog log; // outlives the instance, which holds it
    Rig rig;
    rig.probe->setComponentHandler(&log);
    rig.probe->latencyOnReset = 3;
    rig.Activate();
    // Chosen while processing was set up, and read by the host right after: no restart,
    // from a host call or from the tick.
    EXPECT_EQ(rig.probe->getLatencySamples(), 3u);
    rig.probe->getParamNormalized(0);
    std::this_thread::sleep_for(4 * kIdleTimerPeriod);
    EXPECT_TRUE(log.Restarts().empty());

    // Reported inside process() (here on this thread): the module's own idle tick sends it
    // without any host call.
    rig.probe->latencyInBlock = 7;
    rig.Process();
    rig.Process(); // the same value again flags nothing new
    ASSERT_TRUE(testsupport::WaitFor([&] { return !log.Restarts().empty(); }));
    EXPECT_EQ(log.Restarts()[0].first, kLatencyChanged);
    EXPECT_NE(log.Restarts()[0].second, std::this_thread::get_id());
    EXPECT_EQ(rig.probe->getLatencySamples(), 7u);
    std::this_thread::sleep_for(4 * kIdleTimerPeriod);
    rig.probe->getParamNormalized(0);
    EXPECT_EQ(log.Restarts().size(), 1u);
}

TEST(VST3Wrapper, BusArrangementsFollowTheChannelConfigurations) {
    Rig rig;
    struct Case {
        SpeakerArrangement in, out;
        tresult result;
        int channels; // output channels afterwards
    };
    const Case cases[] = {
        {SpeakerArr::kMono, SpeakerArr::kMono, kResultTrue, 1},
        {SpeakerArr::kMono, SpeakerArr::kStereo, kResultFalse, 1},
        {0x3F, 0x3F, kResultFalse, 1}, // 5.1
        {SpeakerArr::kStereo, SpeakerArr::kStereo, kResultTrue, 2},
    };
    for (const Case& c : cases) {
        SpeakerArrangement in = c.in, out = c.out;
        EXPECT_EQ(rig.probe->setBusArrangements(&in, 1, &out, 1), c.result);
        BusInfo bus{};
        ASSERT_EQ(rig.probe->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, c.channels);
    }
    EXPECT_EQ(rig.probe->getBusCount(kEvent, kInput), 0);
    rig.Activate();
    ProcessSetup setup{kRealtime, kSample64, 32, 44100.0};
    EXPECT_EQ(rig.probe->setupProcessing(setup), kResultFalse); // only while inactive
}

TEST(VST3Wrapper, FloatBuffersLongerThanTheMaximumBlockAreSplit) {
    Rig rig;
    rig.Activate(kSample32, 16);
    std::vector<float> l(50), r(50);
    for (int i = 0; i < 50; ++i)
        l[i] = r[i] = 0.01f * static_cast<float>(i);
    float* chans[2] = {l.data(), r.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = chans;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 50;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &bus; // in place
    data.outputs = &bus;
    ASSERT_EQ(rig.probe->process(data), kResultOk);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(l[i], static_cast<float>(2.0 * static_cast<double>(0.01f * static_cast<float>(i))));
    EXPECT_EQ(rig.probe->maxFrames, 16);
}

TEST(VST3Wrapper, FailedRestoreReportsFailureAndControllerStateIsSeparate) {
    Rig rig;
    vst3host::MemoryStream saved;
    ASSERT_EQ(rig.probe->ComponentStateSlots::getState(&saved), kResultOk);
    vst3host::MemoryStream controller;
    ASSERT_EQ(rig.probe->ControllerStateSlots::getState(&controller), kResultOk);
    EXPECT_TRUE(controller.Bytes().empty());

    rig.probe->failRestore = true;
    saved.Rewind();
    EXPECT_EQ(rig.probe->ComponentStateSlots::setState(&saved), kResultFalse);
    rig.probe->failRestore = false;
    saved.Rewind();
    EXPECT_EQ(rig.probe->ComponentStateSlots::setState(&saved), kResultOk);

    // A record cut short sets nothing, not even the values it holds whole.
    rig.probe->GetParam(0)->Set(6.0);
    vst3host::MemoryStream cut(std::vector<uint8_t>(saved.Bytes().begin(), saved.Bytes().begin() + 12));
    EXPECT_EQ(rig.probe->ComponentStateSlots::setState(&cut), kResultFalse);
    EXPECT_EQ(rig.probe->GetParam(0)->Value(), 6.0);
}

TEST(VST3Wrapper, TakesHostAndTrackNames) {
    Rig rig;
    EXPECT_EQ(rig.probe->GetHostName(), "Probe Host");
    ChannelInfo info("Bass \xE2\x99\xAA");
    EXPECT_EQ(rig.probe->setChannelContextInfos(&info), kResultOk);
    EXPECT_EQ(rig.probe->GetTrackName(), "Bass \xE2\x99\xAA");
}

TEST(VST3Wrapper, StressAudioThreadAgainstHostUIThread) {
    Rig rig;
    rig.Activate();
    rig.probe->changeModeInBlock = true;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 2000; ++i) {
            rig.probe->latencyInBlock = i % 3; // reported on the audio thread
            rig.Process(32);
        }
        done = true;
    });
    int uiCalls = 0;
    while (!done) {
        rig.probe->SetParameterValue(0, (uiCalls % 10) / 10.0);
        rig.probe->setParamNormalized(1, 0.5);
        rig.probe->getParamNormalized(0);
        rig.probe->getLatencySamples();
        ++uiCalls;
    }
    audio.join();
    for (const auto& e : rig.handler.Edits())
        EXPECT_EQ(e.id, 0u); // only the UI thread's edits
    for (int32 flags : rig.handler.Restarts())
        EXPECT_EQ(flags, kLatencyChanged);
}
