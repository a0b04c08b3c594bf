// A plug-in instance loaded from its VST3 bundle, driven the way a VST3 host drives a
// single-component effect: create through the factory, initialise, set the buses up,
// prepare, activate, process 64-bit buffers with the host's parameter changes inside
// the process call, and save and restore the component state through a stream.

#include <array>
#include <cstdlib>
#include <cstring>

#include "host/PluginSession.h"
#include "host/vst3/ComponentHandler.h"
#include "host/vst3/HostApplication.h"
#include "host/vst3/MemoryStream.h"
#include "host/vst3/ParameterChanges.h"
#include "host/vst3/Vst3Module.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/StringConvert.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::string ResultName(tresult result) {
    switch (result) {
    case kNoInterface:
        return "kNoInterface";
    case kResultOk:
        return "kResultOk";
    case kResultFalse:
        return "kResultFalse";
    case kInvalidArgument:
        return "kInvalidArgument";
    case kNotImplemented:
        return "kNotImplemented";
    case kInternalError:
        return "kInternalError";
    case kNotInitialized:
        return "kNotInitialized";
    case kOutOfMemory:
        return "kOutOfMemory";
    default:
        return "result " + std::to_string(result);
    }
}

class ModuleSession final : public PluginSession {
public:
    static constexpr size_t kBypassFlagBytes = 4;

    ~ModuleSession() override { Close(); }

    bool Open(const std::string& path, std::string& error) {
        if (!mModule.Load(path, error)) return false;
        IPluginFactory* factory = mModule.Factory();
        PClassInfo info{};
        int32 found = -1;
        for (int32 i = 0; i < factory->countClasses() && found < 0; ++i)
            if (factory->getClassInfo(i, &info) == kResultOk &&
                std::strncmp(info.category, "Audio Module Class", 32) == 0)
                found = i;
        if (found < 0) return Fail(error, "holds no audio effect class");
        if (factory->createInstance(info.cid, IComponent::iid.bytes, reinterpret_cast<void**>(&mComponent)) !=
                kResultOk ||
            !mComponent)
            return Fail(error, "could not create an instance");
        if (mComponent->initialize(&mHostApp) != kResultOk) {
            mComponent->release();
            mComponent = nullptr;
            return Fail(error, "instance failed to initialise");
        }
        mInitialized = true;
        if (mComponent->queryInterface(IAudioProcessor::iid.bytes, reinterpret_cast<void**>(&mProcessor)) !=
            kResultOk)
            return Fail(error, "instance is no audio processor");
        if (mComponent->queryInterface(IEditController::iid.bytes, reinterpret_cast<void**>(&mController)) !=
            kResultOk)
            return Fail(error, "has a separate edit controller, which this host does not load");
        if (mProcessor->canProcessSampleSize(kSample64) != kResultTrue)
            return Fail(error, "cannot process 64-bit samples");
        mController->setComponentHandler(&mHandler);

        const int32 count = mController->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo p{};
            if (mController->getParameterInfo(i, p) != kResultOk)
                return Fail(error, "reports a broken parameter");
            mParamIds.push_back(p.id);
            mParams.push_back(Describe(p));
        }
        return true;
    }

    int NumParams() const override { return static_cast<int>(mParams.size()); }
    HostParamInfo GetParamInfo(int index) const override { return mParams.at(static_cast<size_t>(index)); }

    void SetParamValue(int index, double value) override {
        if (index < 0 || index >= NumParams()) return;
        const ParamID id = mParamIds[static_cast<size_t>(index)];
        const ParamValue normalized = mController->plainParamToNormalized(id, value);
        // As a host does: the controller's copy now, the processor's with the next process call.
        // The edits the controller makes in answer (the "Output compensation" coupling sets
        // "Output level") go to the processor behind it, as a host relays them: the processor
        // must not receive an older value of a parameter the controller has changed since.
        mHandler.Clear();
        QueueForProcessor(id, normalized);
        mController->setParamNormalized(id, normalized);
        for (const vst3host::ComponentHandler::Edit& edit : mHandler.Edits())
            if (edit.kind == 'p') QueueForProcessor(edit.id, edit.value);
        mHandler.Clear();
    }

    double GetParamValue(int index) const override {
        const ParamID id = mParamIds.at(static_cast<size_t>(index));
        return mController->normalizedParamToPlain(id, mController->getParamNormalized(id));
    }

    bool Prepare(double sampleRate, int maxBlock, int channels, std::string& error) override {
        Deactivate();
        // Every step must succeed: a plug-in that refuses one is not set up for this audio.
        const auto refused = [&](const char* call, tresult result) {
            error = "the plug-in refused to process at " + DescribeSetup(sampleRate, maxBlock, channels) +
                    " (" + call + " returned " + ResultName(result) + ")";
            Deactivate();
            return false;
        };
        SpeakerArrangement arr = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        SpeakerArrangement outArr = arr;
        if (const tresult r = mProcessor->setBusArrangements(&arr, 1, &outArr, 1); r != kResultOk)
            return refused("setBusArrangements", r);
        for (const BusDirection direction : {kInput, kOutput})
            if (const tresult r = mComponent->activateBus(kAudio, direction, 0, true); r != kResultOk)
                return refused("activateBus", r);
        ProcessSetup setup{kOffline, kSample64, maxBlock, sampleRate};
        if (const tresult r = mProcessor->setupProcessing(setup); r != kResultOk)
            return refused("setupProcessing", r);
        if (const tresult r = mComponent->setActive(true); r != kResultOk) return refused("setActive", r);
        mActive = true;
        // Many plug-ins do not implement setProcessing; hosts carry on without it.
        if (const tresult r = mProcessor->setProcessing(true); r != kResultOk && r != kNotImplemented)
            return refused("setProcessing", r);
        mContext = ProcessContext{};
        mContext.state = ProcessContext::kPlaying;
        mContext.sampleRate = sampleRate;
        return true;
    }

    int Latency() const override { return static_cast<int>(mProcessor->getLatencySamples()); }

    bool Process(const double* const* in, double* const* out, int channels, int frames,
                 std::string& error) override {
        std::array<double*, 2> inPtrs{};
        std::array<double*, 2> outPtrs{};
        for (int c = 0; c < channels && c < 2; ++c) {
            inPtrs[static_cast<size_t>(c)] =
                const_cast<double*>(in[c]); // the plug-in does not write its input
            outPtrs[static_cast<size_t>(c)] = out[c];
        }
        AudioBusBuffers inBus{};
        inBus.numChannels = channels;
        inBus.channelBuffers64 = inPtrs.data();
        AudioBusBuffers outBus{};
        outBus.numChannels = channels;
        outBus.channelBuffers64 = outPtrs.data();

        ProcessData data{};
        data.processMode = kOffline;
        data.symbolicSampleSize = kSample64;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &mInChanges;
        data.outputParameterChanges = &mOutChanges;
        data.processContext = &mContext;
        mOutChanges.Clear();
        const tresult result = mProcessor->process(data);
        mInChanges.Clear();
        if (result != kResultOk) {
            error = "process returned " + ResultName(result);
            return false;
        }
        mContext.projectTimeSamples += frames;

        // Changes the plug-in made while processing reach the controller, as a host relays them.
        for (int32 i = 0; i < mOutChanges.getParameterCount(); ++i) {
            IParamValueQueue* queue = mOutChanges.getParameterData(i);
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue && queue->getPointCount() > 0 &&
                queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                mController->setParamNormalized(queue->getParameterId(), value);
        }
        return true;
    }

    // State files hold the plug-in's state record, whichever way it is loaded. The
    // module's component state carries the framework's 4-byte bypass flag behind the
    // record: it is dropped on saving and added back (0, not bypassed) on loading.
    bool SaveState(std::vector<uint8_t>& state) override {
        vst3host::MemoryStream stream;
        if (mComponent->getState(&stream) != kResultOk || stream.Bytes().size() < kBypassFlagBytes)
            return false;
        state.assign(stream.Bytes().begin(), stream.Bytes().end() - kBypassFlagBytes);
        return true;
    }

    bool LoadState(const std::vector<uint8_t>& state) override {
        std::vector<uint8_t> bytes = state;
        bytes.insert(bytes.end(), kBypassFlagBytes, 0);
        vst3host::MemoryStream stream(std::move(bytes));
        if (mComponent->setState(&stream) != kResultOk) return false;
        stream.Rewind();
        mController->setComponentState(&stream);
        return true;
    }

    // A VST3 host has no call for ".fxp" program files: the framework's program-file
    // reader decodes the file on a scratch instance of the linked-in plug-in (with its
    // checks and messages), and the state record it yields goes to the module.
    bool LoadPreset(const std::vector<uint8_t>& file, std::string& error) override {
        const std::unique_ptr<PluginSession> scratch = CreateDirectSession();
        std::vector<uint8_t> record;
        if (!scratch->LoadPreset(file, error)) return false;
        if (!scratch->SaveState(record) || !LoadState(record)) {
            error = "the module did not accept its state";
            return false;
        }
        return true;
    }

private:
    // The value the processor takes for id at the start of the next process call (a later
    // value for the same parameter replaces an earlier one).
    void QueueForProcessor(ParamID id, ParamValue normalized) {
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        if (IParamValueQueue* queue = mInChanges.addParameterData(id, queueIndex))
            queue->addPoint(0, normalized, pointIndex);
    }

    bool Fail(std::string& error, const std::string& what) {
        error = "'" + mModule.BinaryPath() + "' " + what;
        Close();
        return false;
    }

    HostParamInfo Describe(const ParameterInfo& p) const {
        HostParamInfo info;
        info.name = Utf16ToUtf8(p.title, 128);
        info.unit = Utf16ToUtf8(p.units, 128);
        info.kind = p.stepCount == 0
                        ? "continuous"
                        : (p.stepCount == 1 && !(p.flags & ParameterInfo::kIsList) ? "switch" : "list");
        info.minValue = mController->normalizedParamToPlain(p.id, 0.0);
        info.maxValue = mController->normalizedParamToPlain(p.id, 1.0);
        info.defaultValue = mController->normalizedParamToPlain(p.id, p.defaultNormalizedValue);
        info.step = p.stepCount > 0 ? (info.maxValue - info.minValue) / p.stepCount : 0.0;
        for (int32 k = 0; p.stepCount > 0 && k <= p.stepCount; ++k) {
            String128 text{};
            if (mController->getParamStringByValue(p.id, static_cast<double>(k) / p.stepCount, text) ==
                kResultOk)
                info.items.push_back(Utf16ToUtf8(text, 128));
        }
        return info;
    }

    void Deactivate() {
        if (!mActive) return;
        mProcessor->setProcessing(false);
        mComponent->setActive(false);
        mActive = false;
    }

    void Close() {
        if (mComponent) Deactivate();
        if (mController) {
            mController->setComponentHandler(nullptr);
            mController->release();
        }
        if (mProcessor) mProcessor->release();
        if (mComponent) {
            if (mInitialized) mComponent->terminate();
            mComponent->release();
        }
        mController = nullptr;
        mProcessor = nullptr;
        mComponent = nullptr;
        mInitialized = false;
        mModule.Unload();
    }

    vst3host::Vst3Module mModule;
    vst3host::HostApplication mHostApp{"ferrovane"};
    vst3host::ComponentHandler mHandler;
    vst3host::ParameterChanges mInChanges{64, 4};
    vst3host::ParameterChanges mOutChanges{64, 4};
    ProcessContext mContext{};
    IComponent* mComponent = nullptr;
    IAudioProcessor* mProcessor = nullptr;
    IEditController* mController = nullptr;
    bool mInitialized = false;
    bool mActive = false;
    std::vector<ParamID> mParamIds;
    std::vector<HostParamInfo> mParams;
};

} // namespace

std::string FindDefaultModule() {
    if (const char* env = std::getenv("FERROVANE_VST3"); env && *env) return env;
    return vst3host::Vst3Module::FindBundle("Ferrovane.vst3");
}

std::string ModuleBinaryPath(const std::string& path) {
    return vst3host::Vst3Module::BinaryPathOf(path);
}

std::unique_ptr<PluginSession> CreateModuleSession(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "cannot find Ferrovane.vst3 (build it, or name it with --module PATH or FERROVANE_VST3)";
        return nullptr;
    }
    auto session = std::make_unique<ModuleSession>();
    if (!session->Open(path, error)) return nullptr;
    return session;
}
