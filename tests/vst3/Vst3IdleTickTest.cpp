// The module's own idle tick, seen from a VST3 host: grouped instances share their values,
// "Auto input" follows the transport, and the host hears of latency changes and of values
// taken over without calling in. The bundle is loaded and driven as a host does (process
// calls on each instance's own audio thread, controller calls on this one); nothing here
// calls the tick, and this program links no plug-in code.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "host/vst3/ComponentHandler.h"
#include "host/vst3/HostApplication.h"
#include "host/vst3/HostObject.h"
#include "host/vst3/MemoryStream.h"
#include "host/vst3/ParameterChanges.h"
#include "host/vst3/RunLoop.h"
#include "host/vst3/Vst3Module.h"
#include "support/WaitFor.h"
#include "tests/vst3/Vst3TestHost.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kParams = kParamCount;
constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// The shared parameters with a value each that differs from its default (real values).
const std::vector<std::pair<ParamID, double>> kSharedValues = {
    {1, 1.0},    // Auto input on
    {2, 4.0},    // Auto input Level "+4 VU"
    {5, 2.5},    // Bias level
    {7, 3.0},    // Deck type "Swiss 30 IPS"
    {9, 0.0},    // Hiss off
    {4, 0.0},    // Output compensation off
    {11, 1.0},   // Bypass on
    {12, -70.0}, // Hiss level
    {8, 0.0},    // Analog I/O off
    {13, 1.0},   // Oversampling "2X"
    {6, 6.0},    // HF EQ
    {14, 1.0},   // Legacy mode on
};

// The tick runs every 50 ms, so a notice takes at most about 60 ms on a quiet machine. The
// sanitizer builds run the audio threads several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kNoticeDeadline{1000};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::chrono::milliseconds kNoticeDeadline{1000};
#else
constexpr std::chrono::milliseconds kNoticeDeadline{200};
#endif
#else
constexpr std::chrono::milliseconds kNoticeDeadline{200};
#endif

// A component handler that also notes the thread of every call.
class Handler final : public vst3host::HostObject<IComponentHandler> {
public:
    struct Call {
        char kind; // 'b' begin, 'p' perform, 'e' end, 'r' restart
        ParamID id;
        double value;
        std::thread::id thread;
    };
    tresult beginEdit(ParamID id) override { return Note({'b', id, 0.0, std::this_thread::get_id()}); }
    tresult performEdit(ParamID id, ParamValue v) override {
        return Note({'p', id, v, std::this_thread::get_id()});
    }
    tresult endEdit(ParamID id) override { return Note({'e', id, 0.0, std::this_thread::get_id()}); }
    tresult restartComponent(int32 flags) override {
        return Note({'r', static_cast<ParamID>(flags), 0.0, std::this_thread::get_id()});
    }
    std::vector<Call> Calls() const {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    std::vector<Call> Restarts() const {
        std::vector<Call> r;
        for (const Call& c : Calls())
            if (c.kind == 'r') r.push_back(c);
        return r;
    }
    void Clear() {
        const std::lock_guard<std::mutex> lock(mMutex);
        mCalls.clear();
    }

    // Runs after each call is noted, on the calling thread, as a host's handling does (set
    // before anything can call the handler).
    std::function<void(const Call&)> then;

private:
    tresult Note(const Call& call) {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mCalls.push_back(call);
        }
        if (then) then(call);
        return kResultOk;
    }
    mutable std::mutex mMutex;
    std::vector<Call> mCalls;
};

// The handler of an Instance: a base listed before the instance's, so it is made before the
// instance sets it and outlives the instance's teardown.
struct WithHandler {
    Handler handler;
};

// One instance as a host holds it. Controller calls come from the test's thread; process
// calls from whichever single thread calls Process (the instance's own audio thread once
// Start has run). Changes queued from any thread go into the next process call.
class Instance : public WithHandler, public Plugin {
public:
    explicit Instance(IPluginFactory* factory, FUnknown* context = nullptr)
        : Plugin(factory, &handler, "idle tick test", context) {}
    ~Instance() { Stop(); }

    void Activate() { Plugin::Activate(2, kSample64, kBlock, kRate); }

    // Activates and processes on an audio thread of its own until Stop, one block about every
    // 2 ms (faster than real time, so changes apply soon after they are queued).
    void Start() {
        Activate();
        mRunning = true;
        mAudio = std::thread([this] {
            while (mRunning.load()) {
                Process();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void Stop() {
        mRunning = false;
        if (mAudio.joinable()) mAudio.join();
    }

    // Real values, queued from any thread.
    void Queue(ParamID id, double plain) {
        QueueNormalized(id, controller->plainParamToNormalized(id, plain));
    }
    void QueueNormalized(ParamID id, double normalized) {
        const std::lock_guard<std::mutex> lock(mQueueMutex);
        mQueued.emplace_back(id, normalized);
    }
    std::thread::id AudioThread() const { return mAudio.get_id(); }
    void SetPlaying(bool playing) { mPlaying = playing; }
    // When the first block of the transport's current state was processed.
    Clock::time_point TransportSeenAt() const {
        return Clock::time_point(Clock::duration(mTransportSeenAt.load()));
    }
    // Process calls made so far.
    long Calls() const { return mCalls.load(); }

    // One process call of a quiet tone, with the changes queued so far.
    void Process() {
        {
            const std::lock_guard<std::mutex> lock(mQueueMutex);
            for (const auto& [id, value] : mQueued)
                Plugin::Queue(id, value);
            mQueued.clear();
        }
        Block in(2, std::vector<double>(kBlock)), out;
        for (int i = 0; i < kBlock; ++i, ++mFrame)
            in[0][i] = in[1][i] = 0.02 * std::sin(2.0 * 3.141592653589793 * 300.0 * double(mFrame) / kRate);
        const bool playing = mPlaying.load();
        CallShape shape;
        shape.playing = playing;
        shape.projectTime = mFrame;
        EXPECT_EQ(Plugin::Process(in, out, shape), kResultOk);
        if (playing != mLastPlaying) {
            mLastPlaying = playing;
            mTransportSeenAt = Clock::now().time_since_epoch().count();
        }
        const auto reported = OutputChanges();
        const std::lock_guard<std::mutex> lock(mQueueMutex);
        for (const auto& [id, value] : reported)
            mReported[id] = value;
        ++mCalls;
    }

    // The last value each parameter was reported with as an output parameter change.
    std::map<ParamID, double> Reported() const {
        const std::lock_guard<std::mutex> lock(mQueueMutex);
        return mReported;
    }
    // Whether the host was told this parameter has this (normalised) value, by an output
    // parameter change or through the component handler.
    bool Told(ParamID id, double normalized) const {
        const auto reported = Reported();
        if (const auto it = reported.find(id);
            it != reported.end() && std::fabs(it->second - normalized) < 1e-9)
            return true;
        for (const Handler::Call& c : handler.Calls())
            if (c.kind == 'p' && c.id == id && std::fabs(c.value - normalized) < 1e-9) return true;
        return false;
    }

    std::vector<double> AllPlain() const {
        std::vector<double> v;
        for (int i = 0; i < kParams; ++i)
            v.push_back(Plain(static_cast<ParamID>(i)));
        return v;
    }

private:
    mutable std::mutex mQueueMutex;
    std::vector<std::pair<ParamID, ParamValue>> mQueued;
    std::map<ParamID, double> mReported;
    std::atomic<bool> mPlaying{true};
    bool mLastPlaying = false;
    std::atomic<Clock::rep> mTransportSeenAt{0};
    std::atomic<long> mCalls{0};
    long mFrame = 0;
    std::atomic<bool> mRunning{false};
    std::thread mAudio;
};

// The value a state record holds for a parameter (NaN when it names none).
double StateValue(const std::vector<uint8_t>& state, const std::string& name) {
    const std::string text(state.begin(), state.end());
    const std::string key = "{\"name\":\"" + name + "\",\"value\":";
    const auto at = text.find(key);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

std::string ParamName(const Instance& i, ParamID id) {
    ParameterInfo info{};
    i.controller->getParameterInfo(static_cast<int32>(id), info);
    std::string name;
    for (const TChar* c = info.title; *c; ++c)
        name += static_cast<char>(*c);
    return name;
}

// Milliseconds from `from` until the condition holds, or -1 when it does not within the
// deadline.
long MillisUntil(Clock::time_point from, const std::function<bool()>& condition,
                 std::chrono::milliseconds deadline = testsupport::kEventDeadline) {
    if (!testsupport::WaitFor(condition, deadline)) return -1;
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
}

class IdleTick : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.Load(FERROVANE_VST3_BUNDLE, error)) << error;
    }
    vst3host::Vst3Module module;
};

} // namespace

// Two instances in "Group 1", each processing on its own thread, share every shared
// parameter within a tick, whichever of them the host changes; an instance in no group and
// one in "Group 2" never change. The host hears of each value taken over, and reads it back
// from the controller and the saved state.
TEST_F(IdleTick, GroupedInstancesShareEveryParameterWithinATick) {
    Instance a(module.Factory()), b(module.Factory()), alone(module.Factory()), other(module.Factory());
    for (Instance* i : {&a, &b, &alone, &other}) {
        ASSERT_TRUE(i->Ready());
        i->Start();
    }
    a.Queue(kGroup, 1.0);
    b.Queue(kGroup, 1.0);
    other.Queue(kGroup, 2.0);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return a.Plain(kGroup) == 1.0 && b.Plain(kGroup) == 1.0 && other.Plain(kGroup) == 2.0; }));
    const std::vector<double> aloneBefore = alone.AllPlain(), otherBefore = other.AllPlain();

    long slowest = 0;
    bool fromA = true;
    for (const auto& shared : kSharedValues) {
        const ParamID id = shared.first;
        const double value = shared.second;
        SCOPED_TRACE(ParamName(a, id));
        Instance& from = fromA ? a : b;
        Instance& to = fromA ? b : a;
        fromA = !fromA;
        const long calls = from.Calls();
        from.Queue(id, value);
        ASSERT_TRUE(testsupport::WaitFor([&] { return from.Calls() > calls + 1; }));
        const Clock::time_point delivered = Clock::now(); // the change has been processed
        ASSERT_NEAR(from.Plain(id), value, 1e-9);
        const long ms = MillisUntil(delivered, [&] { return std::fabs(to.Plain(id) - value) < 1e-9; });
        ASSERT_GE(ms, 0) << "never taken over";
        EXPECT_LE(ms, kNoticeDeadline.count());
        slowest = std::max(slowest, ms);
        const double normalized = to.controller->getParamNormalized(id);
        EXPECT_TRUE(testsupport::WaitFor([&] { return to.Told(id, normalized); })) << "the host is not told";
        EXPECT_NEAR(StateValue(to.GetState(), ParamName(to, id)), value, 1e-9);
    }
    std::printf("slowest take-over: %ld ms\n", slowest);

    EXPECT_EQ(alone.AllPlain(), aloneBefore);
    EXPECT_EQ(other.AllPlain(), otherBefore);
    for (Instance* i : {&a, &b, &other})
        i->Queue(kGroup, 0.0);
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return a.Plain(kGroup) + b.Plain(kGroup) + other.Plain(kGroup) == 0.0; }));
}

// Instances a host removes while they are in a group leave it: a group whose members have
// all gone keeps nothing of theirs, so instances that join it later (in a session opened
// next, say) keep their own values until one of them changes a shared parameter.
TEST_F(IdleTick, AGroupKeepsNothingOfRemovedInstances) {
    {
        Instance a(module.Factory()), b(module.Factory());
        for (Instance* i : {&a, &b}) {
            ASSERT_TRUE(i->Ready());
            i->Start();
            i->Queue(kGroup, 3.0);
        }
        ASSERT_TRUE(testsupport::WaitFor([&] { return a.Plain(kGroup) == 3.0 && b.Plain(kGroup) == 3.0; }));
        a.Queue(kDeckType, 6.0);
        ASSERT_TRUE(testsupport::WaitFor([&] { return b.Plain(kDeckType) == 6.0; }));
    }
    Instance c(module.Factory()), d(module.Factory());
    for (Instance* i : {&c, &d}) {
        ASSERT_TRUE(i->Ready());
        i->Start();
    }
    c.Queue(kDeckType, 1.0);
    d.Queue(kDeckType, 3.0);
    c.Queue(kGroup, 3.0);
    d.Queue(kGroup, 3.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return c.Plain(kGroup) == 3.0 && d.Plain(kGroup) == 3.0; }));
    c.Queue(kHiss, 0.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return d.Plain(kHiss) == 0.0; }));
    EXPECT_EQ(c.Plain(kDeckType), 1.0);
    EXPECT_EQ(d.Plain(kDeckType), 3.0);
    for (Instance* i : {&c, &d})
        i->Queue(kGroup, 0.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return c.Plain(kGroup) + d.Plain(kGroup) == 0.0; }));
}

// "Auto input" stays on while the transport rolls and goes off at the first tick after the
// transport stops, while the host keeps processing.
TEST_F(IdleTick, AutoInputSwitchesOffWhenTheTransportStops) {
    Instance x(module.Factory());
    ASSERT_TRUE(x.Ready());
    x.SetPlaying(true);
    x.Start();
    x.Queue(kAutoInput, 1.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return x.Plain(kAutoInput) == 1.0; }));
    std::this_thread::sleep_for(4 * std::chrono::milliseconds(50));
    EXPECT_EQ(x.Plain(kAutoInput), 1.0) << "switched off while the transport rolls";

    const Clock::time_point rolling = x.TransportSeenAt();
    x.SetPlaying(false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return x.TransportSeenAt() > rolling; }));
    const long ms = MillisUntil(x.TransportSeenAt(), [&] { return x.Plain(kAutoInput) == 0.0; });
    ASSERT_GE(ms, 0) << "never switched off";
    EXPECT_LE(ms, kNoticeDeadline.count());
    std::printf("Auto input off after %ld ms\n", ms);
    EXPECT_EQ(StateValue(x.GetState(), "Auto input"), 0.0);
}

// "Oversampling" set to "None" inside the process call while processing, and then only
// process calls: the component handler receives the latency restart from the module's own
// tick, and the latency the host then reads is 0. "Bypass" is the host's bypass parameter.
TEST_F(IdleTick, TheLatencyRestartNeedsNoHostCall) {
    Instance x(module.Factory());
    ASSERT_TRUE(x.Ready());
    x.Start();
    EXPECT_EQ(x.processor->getLatencySamples(), 5u); // "Auto" runs 4x at 48 kHz
    x.handler.Clear();
    const long calls = x.Calls();
    x.Queue(kOversampling, 0.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return x.Calls() > calls + 1; }));
    const Clock::time_point processed = Clock::now();
    const long ms = MillisUntil(processed, [&] { return !x.handler.Restarts().empty(); });
    ASSERT_GE(ms, 0) << "no restart";
    EXPECT_LE(ms, kNoticeDeadline.count());
    std::printf("latency restart after %ld ms\n", ms);
    ASSERT_EQ(x.handler.Restarts().size(), 1u);
    EXPECT_EQ(x.handler.Restarts()[0].id, static_cast<ParamID>(kLatencyChanged));
    EXPECT_EQ(x.processor->getLatencySamples(), 0u);

    for (int32 i = 0; i < kParams; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(x.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ((info.flags & ParameterInfo::kIsBypass) != 0, info.id == kBypass) << i;
        if (info.id == kBypass) {
            EXPECT_EQ(info.stepCount, 1);
            EXPECT_NE(info.flags & ParameterInfo::kCanAutomate, 0);
        }
    }
}

// A host's component handler calls back into the instance while the module's tick calls it
// (on the tick's thread): a value taken over while the instance does not process reaches the
// handler from the tick, and a restart is answered by reading the latency. Nothing waits for
// anything.
TEST_F(IdleTick, AHandlerMayCallBackIntoTheInstance) {
    Instance a(module.Factory()), b(module.Factory());
    ASSERT_TRUE(a.Ready() && b.Ready());
    std::atomic<int> callbacks{0};
    for (Instance* i : {&a, &b}) {
        i->handler.then = [&callbacks, i](const Handler::Call& c) {
            if (c.kind == 'p') i->controller->setParamNormalized(c.id, c.value); // relaying an edit
            if (c.kind == 'r') i->processor->getLatencySamples();
            i->controller->getParamNormalized(c.id % kParams);
            ++callbacks;
        };
    }
    a.Start();
    b.Activate(); // prepared, but its host does not call process
    b.controller->setParamNormalized(kGroup, b.controller->plainParamToNormalized(kGroup, 3.0));
    a.Queue(kGroup, 3.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return a.Plain(kGroup) == 3.0; }));
    b.handler.Clear();
    a.handler.Clear();
    a.Queue(kDeckType, 5.0);
    a.Queue(kOversampling, 0.0);
    const double deck = b.controller->plainParamToNormalized(kDeckType, 5.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return b.Told(kDeckType, deck); }));
    EXPECT_EQ(b.Plain(kDeckType), 5.0);
    std::vector<char> kinds;
    for (const Handler::Call& c : b.handler.Calls())
        if (c.id == kDeckType) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<char>{'b', 'p', 'e'}));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !a.handler.Restarts().empty(); }));
    EXPECT_EQ(a.processor->getLatencySamples(), 0u);
    EXPECT_GT(callbacks.load(), 0);
    a.Queue(kGroup, 0.0);
    b.controller->setParamNormalized(kGroup, 0.0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return a.Plain(kGroup) == 0.0; }));
}

// The host's run loop, when the context given to initialize offers one, runs the tick on the
// host's UI thread while it fires; when it falls silent the module's own thread steps in;
// terminate unregisters the timer.
TEST_F(IdleTick, TheHostsRunLoopRunsTheTickWhileItFires) {
    vst3host::RunLoop loop;
    vst3host::HostApplication context("run loop host", &loop);
    {
        Instance x(module.Factory(), &context);
        ASSERT_TRUE(x.Ready());
        ASSERT_EQ(loop.Timers().size(), 1u);
        EXPECT_EQ(loop.Timers()[0].second, 50u);
        x.Start();
        // The host's UI thread runs its loop (more often than asked, which hosts may do).
        std::atomic<bool> firing{true};
        std::thread ui([&] {
            while (firing) {
                loop.FireTimers();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        x.handler.Clear();
        x.Queue(kOversampling, 0.0);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !x.handler.Restarts().empty(); }));
        EXPECT_EQ(x.handler.Restarts()[0].thread, ui.get_id());
        firing = false;
        ui.join();
        EXPECT_EQ(x.processor->getLatencySamples(), 0u); // the host reads it, as asked

        // Silent now: the module's own thread sends the next restart.
        x.handler.Clear();
        x.Queue(kOversampling, 1.0);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !x.handler.Restarts().empty(); }));
        const std::thread::id from = x.handler.Restarts()[0].thread;
        EXPECT_NE(from, std::this_thread::get_id());
        EXPECT_NE(from, x.AudioThread());
        EXPECT_EQ(x.processor->getLatencySamples(), 5u);
    }
    EXPECT_TRUE(loop.Timers().empty());
}

TEST_F(IdleTick, ARunLoopThatRefusesTimersLeavesTheTickToTheModule) {
    vst3host::RunLoop loop;
    loop.SetRefuseTimers(true);
    vst3host::HostApplication context("refusing host", &loop);
    Instance x(module.Factory(), &context);
    ASSERT_TRUE(x.Ready());
    x.Start();
    x.handler.Clear();
    x.Queue(kOversampling, 0.0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !x.handler.Restarts().empty(); }));
}

namespace {
size_t ThreadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}
} // namespace

// A host that unloads the module while instances still live (it never terminated or
// released them): the module's timer thread is stopped and joined by ModuleExit, so no thread
// runs the module's code once it is unloaded. Loaded again, the module ticks again.
TEST(IdleTickModule, UnloadingWithLiveInstancesLeavesNoThreadBehind) {
    const size_t before = ThreadCount();
    // Never destroyed (their code goes with the module) but kept reachable: the host lost
    // track of them, they are no leak of the module's.
    static auto* const abandoned = new std::vector<Instance*>(); // outlives the exit checks
    {
        vst3host::Vst3Module m;
        std::string error;
        ASSERT_TRUE(m.Load(FERROVANE_VST3_BUNDLE, error)) << error;
        for (int i = 0; i < 2; ++i) {
            abandoned->push_back(new Instance(m.Factory()));
            abandoned->back()->Activate();
            abandoned->back()->Process();
        }
        EXPECT_GT(ThreadCount(), before); // the idle timer runs
        m.Unload();
    }
    EXPECT_EQ(ThreadCount(), before);

    vst3host::Vst3Module again;
    std::string error;
    ASSERT_TRUE(again.Load(FERROVANE_VST3_BUNDLE, error)) << error;
    Instance x(again.Factory());
    ASSERT_TRUE(x.Ready());
    x.Start();
    x.handler.Clear();
    x.Queue(kOversampling, 0.0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !x.handler.Restarts().empty(); }));
}

// Eight instances in three groups, each processing on its own thread with host changes
// inside its process calls; a UI thread changes parameters through the controllers, saves
// and restores states, and now and then replaces an instance by a new one restored into its
// group. Run under the thread sanitizer this shows that the idle tick, the group tables
// and the host's calls share nothing unsafely. Once the changes stop, every group's
// members take the last change delivered to the group, of every shared parameter.
TEST(Vst3GroupStress, EightInstancesInThreeGroupsAllTakeTheLastChanges) {
    vst3host::Vst3Module module;
    std::string error;
    ASSERT_TRUE(module.Load(FERROVANE_VST3_BUNDLE, error)) << error;
    constexpr int kSlots = 8;
    constexpr int kGroups = 3;
    constexpr auto kRunTime = std::chrono::seconds(10);
    const std::vector<ParamID> shared = {1, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14};
    enum Phase { kRun, kQuiet, kDone };
    std::atomic<int> phase{kRun};

    struct Slot {
        std::mutex hostLock; // the host's own: held while calling into or replacing the instance
        std::unique_ptr<Instance> instance;
        int group = 0;
        std::thread audio;
        // The UI thread parks the audio thread to replace the instance.
        std::atomic<bool> park{false};
        std::atomic<bool> parked{false};
    };
    std::array<Slot, kSlots> slots;
    // Per group, a state that names it, for new instances and restores (UI thread only).
    std::array<std::vector<uint8_t>, kGroups + 1> groupStates;

    for (int s = 0; s < kSlots; ++s) {
        Slot& slot = slots[static_cast<size_t>(s)];
        slot.group = 1 + s % kGroups;
        slot.instance = std::make_unique<Instance>(module.Factory());
        ASSERT_TRUE(slot.instance->Ready());
        slot.instance->Activate();
        slot.instance->Queue(kGroup, slot.group);
        slot.instance->Process();
        if (s < kGroups) groupStates[static_cast<size_t>(slot.group)] = slot.instance->GetState();
    }

    const auto audioLoop = [&](int s) {
        Slot& slot = slots[static_cast<size_t>(s)];
        std::mt19937 rng(100 + static_cast<unsigned>(s));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        while (phase.load() != kDone) {
            if (slot.park.load()) {
                slot.parked = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            slot.parked = false;
            if (phase.load() == kRun && rng() % 4 == 0) {
                const ParamID id = static_cast<ParamID>(rng() % kParams);
                if (id != kGroup) slot.instance->QueueNormalized(id, unit(rng));
            }
            slot.instance->Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    for (int s = 0; s < kSlots; ++s)
        slots[static_cast<size_t>(s)].audio = std::thread(audioLoop, s);

    int replaced = 0;
    std::thread ui([&] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        while (phase.load() == kRun) {
            Slot& slot = slots[rng() % kSlots];
            const std::lock_guard<std::mutex> lock(slot.hostLock);
            Instance& i = *slot.instance;
            switch (rng() % 40) {
            case 0: {
                // The host replaces the instance: it stops the instance's processing, makes a
                // new one, restores it into the group and lets it process; the old one goes.
                slot.park = true;
                while (!slot.parked.load())
                    std::this_thread::yield();
                auto fresh = std::make_unique<Instance>(module.Factory());
                fresh->Activate();
                EXPECT_EQ(fresh->SetState(groupStates[static_cast<size_t>(slot.group)]), kResultOk);
                std::swap(slot.instance, fresh);
                slot.park = false;
                fresh.reset();
                ++replaced;
                break;
            }
            case 1:
            case 2:
                groupStates[static_cast<size_t>(slot.group)] = i.GetState();
                break;
            case 3:
            case 4:
                EXPECT_EQ(i.SetState(groupStates[static_cast<size_t>(slot.group)]), kResultOk);
                break;
            case 5:
            case 6:
                for (int p = 0; p < kParams; ++p)
                    i.controller->getParamNormalized(static_cast<ParamID>(p));
                break;
            default: {
                const ParamID id = static_cast<ParamID>(rng() % kParams);
                if (id != kGroup) i.controller->setParamNormalized(id, unit(rng));
                break;
            }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::this_thread::sleep_for(kRunTime);
    phase = kQuiet;
    ui.join();

    // Quiet: the audio threads keep processing, nothing changes any more. Members may differ
    // now (an instance restored into a quiet group keeps its own values until a shared
    // parameter changes, as one joining by hand does). Then one member of each group is given
    // a last change of every shared parameter, each to a value it does not hold (a write of
    // the value a parameter has changes nothing), and every member takes all of them.
    const auto describe = [&](int g) {
        std::string d;
        for (const Slot& slot : slots)
            if (slot.group == g) {
                d += "\n  group " + std::to_string(slot.instance->Plain(kGroup)) + ":";
                for (ParamID id : shared)
                    d += " " + std::to_string(slot.instance->Plain(id));
            }
        return d;
    };
    // Two values of each shared parameter: the last change is the one the member does not hold.
    const std::vector<std::tuple<ParamID, double, double>> choices = {
        {1, 1.0, 0.0}, {2, 6.0, 2.0}, {4, 0.0, 1.0},  {5, 2.0, -1.5},     {6, 3.0, 20.0}, {7, 3.0, 9.0},
        {8, 0.0, 1.0}, {9, 0.0, 1.0}, {11, 1.0, 0.0}, {12, -90.0, -61.0}, {13, 0.0, 1.0}, {14, 1.0, 0.0}};
    // Changes the run left waiting for the tables are older than these: they lose to them.
    for (int g = 1; g <= kGroups; ++g) {
        SCOPED_TRACE(testing::Message() << "group " << g);
        Instance& member = *slots[static_cast<size_t>(g - 1)].instance;
        std::vector<std::pair<ParamID, double>> last;
        for (const auto& [id, a, b] : choices)
            last.emplace_back(id, std::fabs(member.Plain(id) - a) > 1e-9 ? a : b);
        for (const auto& [id, value] : last)
            member.Queue(id, value);
        EXPECT_TRUE(testsupport::WaitFor([&] {
            for (const Slot& slot : slots) {
                if (slot.group != g) continue;
                if (slot.instance->Plain(kGroup) != g) return false;
                for (const auto& [id, value] : last)
                    if (std::fabs(slot.instance->Plain(id) - value) > 1e-9) return false;
            }
            return true;
        })) << describe(g);
    }

    phase = kDone;
    for (Slot& slot : slots)
        slot.audio.join();
    std::printf("instances replaced during the run: %d\n", replaced);
    for (Slot& slot : slots)
        slot.instance.reset();
}
