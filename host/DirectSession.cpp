/*
 * Runs the linked-in plug-in in this process through the framework's own API, behind the
 * PluginSession interface. The session registers itself as the instance's host callbacks, so the
 * instance's latency reports land in an atomic that Latency reads. Parameter values arrive as
 * plain values and are turned into normalized ones before they reach the instance. Saved states
 * are the bytes of the instance's state chunk.
 */
#include <atomic>
#include <exception>
#include <new>

#include "host/PluginSession.h"
#include "iplug/IHostCallbacks.h"
#include "iplug/IPlugFxp.h"
#include "plugin/Ferrovane.h"

namespace {

class DirectSession final : public PluginSession, private iplug::IHostCallbacks {
public:
    DirectSession() : mPlugin(CreatePluginInstance(iplug::InstanceInfo{})) {
        mPlugin->SetHostCallbacks(this);
    }

    int NumParams() const override { return mPlugin->NParams(); }

    HostParamInfo GetParamInfo(int index) const override {
        const iplug::IParam* p = mPlugin->GetParam(index);
        HostParamInfo info;
        info.name = p->GetName();
        // Double parameters become "continuous" and bool ones "switch"; every other type becomes
        // "list".
        info.kind = p->Type() == iplug::IParam::kTypeDouble ? "continuous"
                    : p->Type() == iplug::IParam::kTypeBool ? "switch"
                                                            : "list";
        info.minValue = p->GetMin();
        info.maxValue = p->GetMax();
        info.defaultValue = p->GetDefault();
        info.step = p->GetStep();
        info.unit = p->GetLabel();
        for (int i = 0; i < p->NDisplayTexts(); ++i)
            info.items.emplace_back(p->GetDisplayTextAtIdx(i));
        return info;
    }

    void SetParamValue(int index, double value) override {
        const iplug::IParam* p = mPlugin->GetParam(index);
        // When GetParam gives null for index, nothing is set.
        if (p) mPlugin->SetParameterFromHost(index, p->ToNormalized(value));
    }

    double GetParamValue(int index) const override { return mPlugin->GetParam(index)->Value(); }

    bool Prepare(double sampleRate, int maxBlock, int channels, std::string& error) override {
        mPlugin->SetTransportRunning(true); // a render plays, as the VST3 session tells the module
        mPlugin->PrepareProcessing(sampleRate, maxBlock, channels, channels);
        // Success is judged by IsPrepared after the call, not by anything PrepareProcessing hands
        // back.
        if (mPlugin->IsPrepared()) return true;
        error = "the plug-in refused to process at " + DescribeSetup(sampleRate, maxBlock, channels);
        return false;
    }

    // This is the value last sent to OnLatencyChanged, or 0 if none has been sent yet.
    int Latency() const override { return mLatency.load(); }

    bool Process(const double* const* in, double* const* out, int channels, int frames,
                 std::string& error) override {
        // An unprepared plug-in returns without touching out.
        if (!mPlugin->IsPrepared()) {
            error = "it is not prepared";
            return false;
        }
        // An exception from the instance becomes a failed call with a message instead of
        // propagating. bad_alloc is caught first so that it gets its own wording.
        try {
            mPlugin->ProcessAudio(in, channels, out, channels, frames);
        } catch (const std::bad_alloc&) {
            error = "it ran out of memory";
            return false;
        } catch (const std::exception& e) {
            error = std::string("it failed: ") + e.what();
            return false;
        }
        return true;
    }

    bool SaveState(std::vector<uint8_t>& state) override {
        iplug::IByteChunk chunk;
        if (!mPlugin->SaveState(chunk)) return false;
        state.assign(chunk.GetData(), chunk.GetData() + chunk.Size());
        return true;
    }

    bool LoadState(const std::vector<uint8_t>& state) override {
        iplug::IByteChunk chunk;
        chunk.PutBytes(state.data(), static_cast<int>(state.size()));
        // The chunk is read from offset 0, and a negative result from RestoreState counts as
        // failure.
        return mPlugin->RestoreState(chunk, 0) >= 0;
    }

    bool LoadPreset(const std::vector<uint8_t>& file, std::string& error) override {
        iplug::IByteChunk chunk;
        chunk.PutBytes(file.data(), static_cast<int>(file.size()));
        // The framework's program-file reader checks and decodes the file, and it writes its own
        // message into error on failure.
        return iplug::LoadProgramFromBytes(*mPlugin, chunk, &error);
    }

private:
    void OnLatencyChanged(int samples) override { mLatency.store(samples); }

    std::unique_ptr<Ferrovane> mPlugin;
    std::atomic<int> mLatency{0};
};

} // namespace

std::unique_ptr<PluginSession> CreateDirectSession() {
    return std::make_unique<DirectSession>();
}
