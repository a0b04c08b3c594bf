// The component and audio-processor faces of the single-component VST3 effect, its
// state carrier and the routing of what the plug-in tells its host.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "iplug/IPlugVST3.h"
#include "iplug/VST3Guard.h"
#include "vst3/IHostApplication.h"
#include "vst3/StringConvert.h"

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Speaker arrangements this framework accepts: one bus each way, mono or stereo.
int ChannelsOf(SpeakerArrangement arr) {
    if (arr == SpeakerArr::kMono) return 1;
    if (arr == SpeakerArr::kStereo) return 2;
    return 0;
}

constexpr int kBypassFlagBytes = 4; // behind the state record in the component state

// Appends up to `bytes` bytes from the host's stream to chunk, in as many reads as the
// stream needs, and reads no further. True when all of them came.
bool ReadFromStream(IBStream* stream, IByteChunk& chunk, int bytes) {
    const int start = chunk.Size();
    chunk.Resize(start + bytes);
    int done = 0;
    while (done < bytes) {
        int32 got = 0;
        if (stream->read(chunk.GetData() + start + done, bytes - done, &got) != kResultOk || got <= 0) break;
        done += std::min(got, bytes - done);
    }
    chunk.Resize(start + done);
    return done == bytes;
}

} // namespace

// ---------------------------------------------------------------------------------------
// IPluginBase

tresult IPlugVST3::initialize(FUnknown* context) {
    const tresult result = Guarded([&] {
        const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
        if (context) {
            IHostApplication* app = nullptr;
            if (context->queryInterface(IHostApplication::iid.bytes, reinterpret_cast<void**>(&app)) ==
                    kResultOk &&
                app) {
                String128 name{};
                if (app->getName(name) == kResultOk) SetHostName(Utf16ToUtf8(name, 128));
                app->release();
            }
        }
        SetHostCallbacks(&mHostLink);
        mInitialized = true;
        return kResultOk;
    });
    if (result == kResultOk) {
        const tresult joined = Guarded([&] {
            JoinIdleTimer(context);
            return kResultOk;
        });
        if (joined != kResultOk) {
            terminate();
            return joined;
        }
    }
    return result;
}

tresult IPlugVST3::terminate() {
    // First out of the timer, so a tick in progress can finish; none comes after.
    LeaveIdleTimer();
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    mInitialized = false;
    StopProcessing();
    setComponentHandler(nullptr);
    if (GetHostCallbacks() == &mHostLink) SetHostCallbacks(nullptr);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------
// IComponent

int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = ChannelsOf(dir == kInput ? mInputArrangement : mOutputArrangement);
    Utf8ToUtf16(dir == kInput ? "Input" : "Output", bus.name, 128);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool /*state*/) {
    return type == kAudio && index == 0 && (dir == kInput || dir == kOutput) ? kResultOk : kInvalidArgument;
}

tresult IPlugVST3::setActive(TBool state) {
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    if (!state) {
        StopProcessing();
        return kResultOk;
    }
    const bool wasPrepared = mPrepared && mPreparedFor == WantedPreparation();
    tresult result = EnsurePrepared();
    // Activation starts processing afresh: an instance already prepared for this setup
    // resets all the same (a pending oversampling choice takes effect, so the latency is
    // right before the first block, and nothing of an earlier run remains); a preparation
    // has just reset.
    if (result == kResultOk && wasPrepared) {
        mInSetup = true;
        SettleWhileInactive();
        mInSetup = false;
        if (!mPrepared) result = EnsurePrepared();
    }
    if (result == kResultOk) mActive.store(true);
    return result;
}

void IPlugVST3::StopProcessing() {
    mActive.store(false);
    // A process call that found the instance active may still be running: a host can end
    // its audio thread's block while it deactivates on another. What follows a deactivation
    // (a reset, a new preparation) must not change what that call uses, so wait for it; a
    // call that starts now finds the instance inactive (see process). Never on the audio
    // thread itself.
    if (InProcessOnThisThread()) return;
    for (int spins = 0; mInProcess.load(); ++spins) {
        if (spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

IPlugVST3::PreparedFor IPlugVST3::WantedPreparation() const {
    return {mSetup.sampleRate, mSetup.maxSamplesPerBlock, ChannelsOf(mInputArrangement),
            ChannelsOf(mOutputArrangement)};
}

tresult IPlugVST3::EnsurePrepared() {
    const PreparedFor wanted = WantedPreparation();
    if (mPrepared && wanted == mPreparedFor) return kResultOk;
    // A latency change reported while preparing is not sent as a restart now: the host
    // reads the latency right after this call.
    mInSetup = true;
    const tresult result = Guarded([&] {
        if (!PrepareProcessing(wanted.sampleRate, wanted.maxBlock, wanted.nInputs, wanted.nOutputs))
            return kResultFalse;
        mPreparedFor = wanted;
        return kResultOk;
    });
    mInSetup = false;
    return result;
}

void IPlugVST3::SettleWhileInactive() {
    if (mActive.load() || !mPrepared) return;
    try {
        ResetProcessing();
    } catch (...) {
        mPrepared = false; // the next activation prepares in full
    }
}

// ---------------------------------------------------------------------------------------
// IAudioProcessor

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    if (mActive.load() || numIns != 1 || numOuts != 1 || !inputs || !outputs) return kResultFalse;
    const int in = ChannelsOf(inputs[0]);
    const int out = ChannelsOf(outputs[0]);
    // Accepted when a channel configuration of the plug-in matches it ("1-1", "2-2").
    for (const IOConfig& c : GetIOConfigs()) {
        if (c.inputBuses.size() == 1 && c.outputBuses.size() == 1 && c.inputBuses[0] == in &&
            c.outputBuses[0] == out && in > 0 && out > 0) {
            mInputArrangement = inputs[0];
            mOutputArrangement = outputs[0];
            return kResultTrue;
        }
    }
    return kResultFalse;
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    arr = dir == kInput ? mInputArrangement : mOutputArrangement;
    return kResultOk;
}

tresult IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 IPlugVST3::getLatencySamples() {
    // The host reads the value now: a restart flagged before this carries nothing new.
    // Lock-free: hosts call this from other threads as well.
    mRestartPending.store(kNoRestart);
    const int latency = GetLatency();
    mLatencyKnownToHost.store(latency);
    return static_cast<uint32>(std::max(latency, 0));
}

tresult IPlugVST3::setupProcessing(ProcessSetup& setup) {
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    if (mActive.load()) return kResultFalse;
    if (setup.maxSamplesPerBlock <= 0 ||
        (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64))
        return kInvalidArgument;
    // Refused before anything changes: the instance keeps the setup it had.
    if (!IsSupportedSampleRate(setup.sampleRate)) return kResultFalse;
    mSetup = setup;
    // Preparing here lets the plug-in choose its latency before the host reads it.
    return EnsurePrepared();
}

tresult IPlugVST3::setProcessing(TBool /*state*/) {
    return kResultOk;
}

uint32 IPlugVST3::getTailSamples() {
    return static_cast<uint32>(std::max(GetTailSize(), 0));
}

uint32 IPlugVST3::getProcessContextRequirements() {
    return IProcessContextRequirements::kNeedTransportState;
}

bool IPlugVST3::InProcessOnThisThread() const {
    return mInProcess.load(std::memory_order_acquire) &&
           pthread_equal(mProcessThread.load(std::memory_order_relaxed), pthread_self());
}

tresult IPlugVST3::process(ProcessData& data) {
    // In the call before the instance is checked, both in one total order with
    // StopProcessing's store and load: either a deactivation waits for this call, or this
    // call sees the instance inactive.
    mProcessThread.store(pthread_self(), std::memory_order_relaxed);
    mInProcess.store(true);
    if (!mActive.load() || !mPrepared) {
        mInProcess.store(false, std::memory_order_release);
        return kNotInitialized;
    }
    const tresult result = Guarded([&] {
        ProcessBody(data);
        return kResultOk;
    });
    mInProcess.store(false, std::memory_order_release);
    return result;
}

namespace {

// The host's parameter queues of one process call, walked in step with the block: each
// queue's points in order, from the first not applied yet. A point beyond the block's last
// frame counts as at that frame. Points that take effect together apply in the order of
// their parameters, whatever the order of the host's queues (a change of "Input level" can
// move "Output level", so the order decides the result).
class HostChangePoints {
public:
    HostChangePoints(IParameterChanges* changes, int nParams, int32 frames)
        : mChanges(changes), mNParams(nParams), mLastFrame(std::max(frames - 1, 0)) {
        if (!changes) return;
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!Valid(queue)) continue;
            if (mCount == kMaxQueues) {
                mOverflow = true; // more queues than any host sends; see Apply
                break;
            }
            int at = mCount++;
            for (; at > 0 && mQueues[at - 1].queue->getParameterId() > queue->getParameterId(); --at)
                mQueues[at] = mQueues[at - 1];
            mQueues[at] = {queue, 0};
        }
    }

    // Applies, per queue, the last of its points not applied yet at or before offset upTo.
    template <class Set> void Apply(int32 upTo, Set&& set) {
        for (int q = 0; q < mCount; ++q) {
            Cursor& cursor = mQueues[q];
            const int32 points = cursor.queue->getPointCount();
            bool found = false;
            int32 offset = 0, foundOffset = 0;
            ParamValue value = 0.0, foundValue = 0.0;
            for (; cursor.next < points; ++cursor.next) {
                if (!Point(cursor.queue, cursor.next, offset, value)) continue;
                if (offset > upTo) break;
                found = true;
                foundOffset = offset;
                foundValue = value;
            }
            if (found) set(static_cast<int>(cursor.queue->getParameterId()), foundValue, foundOffset);
        }
        // Queues beyond the cursors' room take their last point at once.
        if (std::exchange(mOverflow, false)) {
            const int32 count = mChanges->getParameterCount();
            for (int32 i = 0; i < count; ++i) {
                IParamValueQueue* queue = mChanges->getParameterData(i);
                if (!Valid(queue) || Tracked(queue)) continue;
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                    set(static_cast<int>(queue->getParameterId()), value, offset);
            }
        }
    }

    // The smallest offset of a point not applied yet (the largest int32 when none is left).
    int32 NextOffset() const {
        int32 next = std::numeric_limits<int32>::max();
        for (int q = 0; q < mCount; ++q) {
            const Cursor& cursor = mQueues[q];
            int32 offset = 0;
            ParamValue value = 0.0;
            for (int32 i = cursor.next; i < cursor.queue->getPointCount(); ++i)
                if (Point(cursor.queue, i, offset, value)) {
                    next = std::min(next, offset);
                    break;
                }
        }
        return next;
    }

private:
    static constexpr int kMaxQueues = 64;
    struct Cursor {
        IParamValueQueue* queue;
        int32 next;
    };
    bool Point(IParamValueQueue* queue, int32 index, int32& offset, ParamValue& value) const {
        if (queue->getPoint(index, offset, value) != kResultOk) return false;
        offset = std::min(offset, mLastFrame);
        return true;
    }
    bool Valid(IParamValueQueue* queue) const {
        return queue && queue->getParameterId() < static_cast<ParamID>(mNParams) &&
               queue->getPointCount() > 0;
    }
    bool Tracked(const IParamValueQueue* queue) const {
        for (int q = 0; q < mCount; ++q)
            if (mQueues[q].queue == queue) return true;
        return false;
    }
    IParameterChanges* mChanges;
    int mNParams;
    int32 mLastFrame;
    Cursor mQueues[kMaxQueues];
    int mCount = 0;
    bool mOverflow = false;
};

// Change points less than this many frames after a piece that began at a change point take
// effect with it: a ramp with a point on every frame costs a piece per this many frames, not
// per frame.
constexpr int32 kMinPieceFrames = 32;

template <typename T> void OffsetChannels(T* const* buffers, int n, int32 from, T* (&out)[2]) {
    for (int c = 0; c < 2; ++c)
        out[c] = c < n && buffers && buffers[c] ? buffers[c] + from : nullptr;
}

} // namespace

// Host changes take effect at their sample offsets (a point less than kMinPieceFrames after
// another one may take effect with it): the block is processed in pieces that end where a
// change point lies, each piece with the values of the points before it. A call without
// audio applies every point.
void IPlugVST3::ProcessBody(ProcessData& data) {
    if (data.processContext)
        SetTransportRunning((data.processContext->state & ProcessContext::kPlaying) != 0);
    HostChangePoints points(data.inputParameterChanges, NParams(), data.numSamples);
    const auto set = [this](int idx, ParamValue value, int32 offset) {
        SetParameterFromHost(idx, value, offset);
    };

    if (data.numSamples > 0 && data.numOutputs > 0 && data.outputs) {
        const AudioBusBuffers* in = data.numInputs > 0 && data.inputs ? &data.inputs[0] : nullptr;
        const AudioBusBuffers& out = data.outputs[0];
        const int nIn = in ? std::clamp(in->numChannels, 0, 2) : 0;
        const int nOut = std::clamp(out.numChannels, 0, 2);
        const int32 frames = data.numSamples;
        for (int32 from = 0; from < frames;) {
            points.Apply(from == 0 ? 0 : from + kMinPieceFrames - 1, set);
            const int32 to = std::min(points.NextOffset(), frames);
            if (data.symbolicSampleSize == kSample64) {
                Sample64 *inPiece[2], *outPiece[2];
                OffsetChannels(in ? in->channelBuffers64 : nullptr, nIn, from, inPiece);
                OffsetChannels(out.channelBuffers64, nOut, from, outPiece);
                ProcessAudio(inPiece, nIn, outPiece, nOut, to - from);
            } else {
                Sample32 *inPiece[2], *outPiece[2];
                OffsetChannels(in ? in->channelBuffers32 : nullptr, nIn, from, inPiece);
                OffsetChannels(out.channelBuffers32, nOut, from, outPiece);
                ProcessPieces(inPiece, nIn, outPiece, nOut, to - from);
            }
            from = to;
        }
        data.outputs[0].silenceFlags = 0;
    }
    points.Apply(std::numeric_limits<int32>::max(), set);

    FlushOutputParameterChanges(data.outputParameterChanges);
}

void IPlugVST3::FlushOutputParameterChanges(IParameterChanges* changes) {
    if (!changes) return; // the changes stay marked until a call brings an output list
    for (int w = 0; w < mOutputDirtyWords; ++w) {
        std::uint64_t bits = mOutputDirty[w].exchange(0, std::memory_order_acq_rel);
        while (bits) {
            const int idx = w * 64 + std::countr_zero(bits);
            bits &= bits - 1;
            int32 queueIndex = 0;
            const ParamID id = static_cast<ParamID>(idx);
            // The value as it stands at the end of the call: a host change later in the same
            // call (or the plug-in's own) must not be undone by an older value the host
            // relays back to the controller.
            if (IParamValueQueue* queue = changes->addParameterData(id, queueIndex)) {
                int32 pointIndex = 0;
                queue->addPoint(0, GetParam(idx)->GetNormalized(), pointIndex);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// State: the state record, then the framework's bypass flag as a 32-bit little-endian integer.

tresult IPlugVST3::saveComponentState(IBStream* state) {
    if (!state) return kInvalidArgument;
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    FlushPendingRestart();
    return Guarded([&] {
        IByteChunk chunk;
        SaveState(chunk);
        const int32_t flag = mBypassFlag;
        chunk.Put(&flag);
        int32 done = 0;
        while (done < chunk.Size()) {
            int32 written = 0;
            if (state->write(chunk.GetData() + done, chunk.Size() - done, &written) != kResultOk ||
                written <= 0)
                return kResultFalse;
            done += written;
        }
        return kResultOk;
    });
}

tresult IPlugVST3::loadComponentState(IBStream* state) {
    if (!state) return kInvalidArgument;
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    FlushPendingRestart();
    return Guarded([&] {
        // The stream's length is not to be relied on, and it may not end: read the
        // record's header, then exactly the record and the flag it announces. Nothing is
        // applied unless all of it is there.
        IByteChunk chunk;
        const int header = StateRecordHeaderBytes();
        const int size = ReadFromStream(state, chunk, header) ? StateRecordSize(chunk) : -1;
        const bool recordRead = size >= header && ReadFromStream(state, chunk, size - header);
        if (!recordRead) {
            // Short or refused: the plug-in's reader takes it as an unreadable record
            // (it sets nothing, and runs its own fallback).
            ReadStateChunk(chunk, 0);
            return kResultFalse;
        }
        if (!ReadFromStream(state, chunk, kBypassFlagBytes)) return kResultFalse;
        int32_t flag = 0;
        chunk.Get(&flag, size);
        if (ReadStateChunk(chunk, 0) < 0) return kResultFalse;
        mBypassFlag = flag != 0 ? 1 : 0;
        SendAllParameterValuesToPage();
        SettleWhileInactive();
        return kResultOk;
    });
}

// ---------------------------------------------------------------------------------------
// What the plug-in tells the host

void IPlugVST3::FlushPendingRestart() {
    if (!mComponentHandler || InProcessOnThisThread()) return;
    if (mRestartPending.exchange(kNoRestart) != kNoRestart)
        mComponentHandler->restartComponent(kLatencyChanged);
}

void IPlugVST3::VST3HostLink::OnParamChangedByPlugin(int paramIdx, double normalizedValue) {
    IPlugVST3& o = mOwner;
    if (paramIdx < 0 || paramIdx >= o.NParams()) return;
    const size_t word = static_cast<size_t>(paramIdx / 64);
    const std::uint64_t bit = std::uint64_t{1} << (paramIdx % 64);
    if (o.InProcessOnThisThread()) {
        // Audio thread: no call into the host; the parameter leaves with this process call.
        o.mOutputDirty[word].fetch_or(bit, std::memory_order_acq_rel);
        return;
    }
    if (o.mTickThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        // The idle tick (under mHostCallLock): with the next process call, or from the next
        // tick if no process call takes it.
        o.mOutputDirty[word].fetch_or(bit, std::memory_order_acq_rel);
        o.mTickNotices[word] |= bit;
        return;
    }
    if (!o.mComponentHandler) return;
    const auto id = static_cast<ParamID>(paramIdx);
    // A change outside a gesture is wrapped in one, as hosts expect edits to be.
    const bool inGesture = o.mOpenGestures[static_cast<size_t>(paramIdx)];
    if (!inGesture) o.mComponentHandler->beginEdit(id);
    o.mComponentHandler->performEdit(id, normalizedValue);
    if (!inGesture) o.mComponentHandler->endEdit(id);
}

void IPlugVST3::VST3HostLink::OnParamGesture(int paramIdx, bool begin) {
    IPlugVST3& o = mOwner;
    if (paramIdx < 0 || paramIdx >= o.NParams() || o.InProcessOnThisThread()) return;
    const auto slot = static_cast<size_t>(paramIdx);
    IComponentHandler* handler = nullptr;
    {
        // The idle tick reads the open gestures on its own thread.
        const std::lock_guard<std::recursive_mutex> lock(o.mHostCallLock);
        if (o.mOpenGestures[slot] == begin) return;
        o.mOpenGestures[slot] = begin;
        if (!o.mComponentHandler) return;
        handler = o.mComponentHandler;
        handler->addRef();
    }
    const auto id = static_cast<ParamID>(paramIdx);
    if (begin)
        handler->beginEdit(id);
    else
        handler->endEdit(id);
    handler->release();
}

void IPlugVST3::VST3HostLink::OnLatencyChanged(int samples) {
    IPlugVST3& o = mOwner;
    if (samples == o.mLatencyKnownToHost.load()) return;
    // From the audio thread the next idle tick sends the restart. A host call sends it at
    // once, unless it is setting the processing up (the host reads the latency right after).
    if (o.InProcessOnThisThread()) {
        o.mRestartPending.store(kRestartDue);
    } else if (o.mInSetup) {
        int expected = kNoRestart;
        o.mRestartPending.compare_exchange_strong(expected, kRestartAfterSetup);
    } else {
        o.mRestartPending.store(kRestartDue);
        o.FlushPendingRestart();
    }
}

bool IPlugVST3::VST3HostLink::OnEditorResize(int /*width*/, int /*height*/) {
    return false;
}

} // namespace iplug
