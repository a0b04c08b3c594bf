// The idle tick of the single-component VST3 effect: who calls it (the host's run loop or
// the module's timer thread), what it runs, and what it then tells the host.

#include <bit>
#include <chrono>
#include <utility>
#include <vector>

#include "iplug/IPlugVST3.h"

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The host's run loop counts as alive while its timer has fired within this time; after
// it, the module's thread ticks the instance instead.
constexpr std::chrono::milliseconds kRunLoopSilence = 2 * kIdleTimerPeriod;

std::int64_t NowNs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

} // namespace

// The handler registered with the host's run loop. Reference counted, as the host may keep
// it a while; once detached it does nothing.
class IPlugVST3::RunLoopTimer final : public Linux::ITimerHandler {
public:
    explicit RunLoopTimer(IPlugVST3* owner) : mOwner(owner) {}

    tresult queryInterface(const TUID interfaceId, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (IdEquals(interfaceId, FUnknown::iid) || IdEquals(interfaceId, Linux::ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return mRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 release() override {
        const uint32 count = mRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) delete this;
        return count;
    }

    // Host UI thread. Holds a reference of its own: the instance may let go of the last
    // one while the tick runs.
    void onTimer() override {
        addRef();
        {
            const std::lock_guard<std::recursive_mutex> lock(mMutex);
            if (mOwner) mOwner->RunLoopTick();
        }
        release();
    }

    // Waits for a call in progress on another thread; from inside one it only detaches.
    void Detach() {
        const std::lock_guard<std::recursive_mutex> lock(mMutex);
        mOwner = nullptr;
    }

private:
    ~RunLoopTimer() = default;

    std::atomic<uint32> mRefs{1};
    std::recursive_mutex mMutex;
    IPlugVST3* mOwner;
};

void IPlugVST3::JoinIdleTimer(FUnknown* context) {
    if (!mRunLoop && context) {
        Linux::IRunLoop* runLoop = nullptr;
        const tresult found =
            context->queryInterface(Linux::IRunLoop::iid.bytes, reinterpret_cast<void**>(&runLoop));
        if (found == kResultOk && runLoop) {
            auto* timer = new RunLoopTimer(this);
            // Given the grace of two periods before the module's thread steps in.
            mLastRunLoopTickNs.store(NowNs());
            if (runLoop->registerTimer(timer, static_cast<Linux::TimerInterval>(kIdleTimerPeriod.count())) ==
                kResultOk) {
                mRunLoop = runLoop;
                mRunLoopTimer = timer;
                mHasRunLoop.store(true);
            } else {
                timer->Detach();
                timer->release();
                runLoop->release();
            }
        }
    }
    AddIdleTimerClient(this);
}

void IPlugVST3::LeaveIdleTimer() {
    RemoveIdleTimerClient(this);
    mHasRunLoop.store(false);
    if (mRunLoopTimer) {
        mRunLoop->unregisterTimer(mRunLoopTimer);
        mRunLoopTimer->Detach();
        mRunLoopTimer->release();
        mRunLoop->release();
        mRunLoopTimer = nullptr;
        mRunLoop = nullptr;
    }
}

void IPlugVST3::beforeDestroy() {
    LeaveIdleTimer(); // a host that releases the instance without terminating it
}

void IPlugVST3::OnIdleTimer() {
    constexpr std::int64_t kSilenceNs = std::chrono::nanoseconds(kRunLoopSilence).count();
    if (mHasRunLoop.load() && NowNs() - mLastRunLoopTickNs.load() < kSilenceNs) return;
    IdleTick();
}

void IPlugVST3::RunLoopTick() {
    mLastRunLoopTickNs.store(NowNs());
    IdleTick();
}

void IPlugVST3::IdleTick() noexcept {
    IComponentHandler* handler = nullptr;
    bool restart = false;
    struct Edit {
        ParamID id;
        ParamValue value;
        bool inGesture;
    };
    std::vector<Edit> edits;
    try {
        const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
        if (!mInitialized) return;
        // Values the last tick changed that no process call has taken since: they go out here.
        for (int w = 0; w < mOutputDirtyWords; ++w) {
            const std::uint64_t left = std::exchange(mTickNotices[w], 0);
            if (left == 0) continue;
            std::uint64_t unsent = mOutputDirty[w].fetch_and(~left, std::memory_order_acq_rel) & left;
            for (; unsent != 0; unsent &= unsent - 1) {
                const int idx = w * 64 + std::countr_zero(unsent);
                edits.push_back({static_cast<ParamID>(idx), GetParam(idx)->GetNormalized(),
                                 mOpenGestures[static_cast<size_t>(idx)]});
            }
        }

        mTickThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        try {
            OnIdle();
        } catch (...) {
            // Nothing leaves the tick; the next one runs afresh.
        }
        mTickThread.store(std::thread::id{}, std::memory_order_relaxed);

        // A restart found while setting up waits one tick for the host to read the latency.
        int pending = mRestartPending.load();
        if (pending == kRestartAfterSetup)
            mRestartPending.compare_exchange_strong(pending, kRestartDue);
        else if (pending == kRestartDue)
            restart = mRestartPending.exchange(kNoRestart) != kNoRestart;

        if (mComponentHandler && (restart || !edits.empty())) {
            handler = mComponentHandler;
            handler->addRef();
        } else if (restart) {
            mRestartPending.store(kRestartDue); // for the handler the host sets later
        }
    } catch (...) {
        mTickThread.store(std::thread::id{}, std::memory_order_relaxed);
        return;
    }

    // Outside the lock: a host may handle these on another thread while its UI thread
    // calls into the instance.
    if (!handler) return;
    for (const Edit& e : edits) {
        if (!e.inGesture) handler->beginEdit(e.id);
        handler->performEdit(e.id, e.value);
        if (!e.inGesture) handler->endEdit(e.id);
    }
    if (restart) handler->restartComponent(kLatencyChanged);
    handler->release();
}

} // namespace iplug
