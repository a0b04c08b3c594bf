// A host-side battery for the built Ferrovane.vst3 bundle, driven through its VST3 faces
// only (this program links no plug-in code). Random host sessions, seeded: setups at rates
// inside and outside the supported range, block sizes from none to beyond the largest,
// automation with values out of range and NaN, hostile input samples, damaged and cut
// states; UI-thread calls racing the audio thread, several instances on several threads.
// It checks that the output is finite, that refused calls change nothing, that a state
// round-trips exactly (bytes and sound), and that the reported latency is the real one.
//
// Length and seeds: see BatterySupport.h (FERROVANE_BATTERY_SECONDS, FERROVANE_BATTERY_SEED,
// FERROVANE_BATTERY_ROUNDS). A long run:
//   FERROVANE_BATTERY_SECONDS=600 build/tests/ferrovane_vst3_battery

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <thread>

#include "support/AllocCounter.h"
#include "support/Signal.h"
#include "tests/vst3/battery/BatterySupport.h"
#include "vst3/IInfoListener.h"
#include "vst3/StringConvert.h"

using namespace battery;
using namespace vst3test;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::vector<ParamRange> RangesOf(IEditController* controller) {
    std::vector<ParamRange> ranges;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        ranges.push_back({Utf16ToUtf8(info.title, 128), controller->normalizedParamToPlain(info.id, 0.0),
                          controller->normalizedParamToPlain(info.id, 1.0), info.stepCount > 0});
    }
    return ranges;
}

std::vector<double> NormalizedValues(IEditController* controller) {
    std::vector<double> values;
    for (ParamID id = 0; id < kParamCount; ++id)
        values.push_back(controller->getParamNormalized(id));
    return values;
}

int OversamplingItem(IEditController* controller) {
    return static_cast<int>(std::lround(controller->getParamNormalized(kOversampling) * 3.0));
}

// The first sample where two runs differ, or "" when they are the same bit for bit.
std::string FirstDifference(const Block& a, const Block& b) {
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(double)) != 0) {
                std::ostringstream s;
                s.precision(17);
                s << "channel " << c << " frame " << i << ": " << a[c][i] << " then " << b[c][i];
                return s.str();
            }
    return "";
}

// Calls into the controller a host's UI thread makes: values set and read, conversions and
// descriptions, with ids and values of every kind. Returns whether "Oversampling" was set.
bool ControllerCalls(Rng& r, IEditController* ec, const std::vector<ParamRange>& ranges, bool withGroup,
                     std::string& problem) {
    bool oversamplingSet = false;
    for (int64_t k = r.Int(1, 4); k > 0; --k) {
        const ParamID id = RandomParamId(r, withGroup);
        const bool known = id < kParamCount;
        const double v = RandomNormalized(r);
        switch (r.Int(0, 5)) {
        case 0:
        case 1: {
            const tresult res = ec->setParamNormalized(id, v);
            if ((res == kResultOk) != known)
                problem = "setParamNormalized(" + std::to_string(id) + ") answered " + std::to_string(res);
            oversamplingSet |= id == kOversampling;
            break;
        }
        case 2: {
            String128 text{};
            const tresult res = ec->getParamStringByValue(id, v, text);
            if ((res == kResultOk) != known)
                problem = "getParamStringByValue answered " + std::to_string(res);
            if (res == kResultOk && Utf16ToUtf8(text, 128).size() > 200)
                problem = "an unterminated display text";
            break;
        }
        case 3: {
            static const std::vector<std::string> texts = {
                "6.0 dB",       "-1e308", "nan", "inf",    "",     " ",  "on",      "off",
                "Swiss 30 IPS", "4X",     "12",  "1e9999", "0x10", "-0", "3.0 dBx", std::string(127, '9')};
            String128 text{};
            Utf8ToUtf16(r.Pick(texts).c_str(), text, 128);
            if (r.Chance(0.2))
                for (auto& unit : text)
                    unit = static_cast<TChar>(r.Int(1, 0xFFFF)); // no terminator at all
            ParamValue out = -7.0;
            const tresult res = ec->getParamValueByString(id, text, out);
            if (res == kResultOk && !(known && out >= 0.0 && out <= 1.0))
                problem = "getParamValueByString gave " + std::to_string(out);
            if (res != kResultOk && out != -7.0)
                problem = "a refused getParamValueByString wrote " + std::to_string(out);
            break;
        }
        case 4: {
            if (!known) break;
            const double plain = ec->normalizedParamToPlain(id, v);
            const ParamRange& range = ranges[id];
            if (!(plain >= range.min && plain <= range.max))
                problem = range.name + ": normalizedParamToPlain(" + std::to_string(v) +
                          ") = " + std::to_string(plain);
            const std::vector<double> plains = {
                NAN,    INFINITY,  -INFINITY, 1e308,
                -1e308, range.min, range.max, r.Uniform(range.min - 10.0, range.max + 10.0)};
            const double n = ec->plainParamToNormalized(id, r.Pick(plains));
            if (!(n >= 0.0 && n <= 1.0))
                problem = range.name + ": plainParamToNormalized gave " + std::to_string(n);
            break;
        }
        default: {
            ParameterInfo info{};
            const int32 index =
                static_cast<int32>(r.Chance(0.8) ? r.Int(-2, 17) : int64_t(r.Bits() & 0x7FFFFFFF));
            const tresult res = ec->getParameterInfo(index, info);
            if ((res == kResultOk) != (index >= 0 && index < static_cast<int32>(kParamCount)))
                problem = "getParameterInfo(" + std::to_string(index) + ") answered " + std::to_string(res);
            break;
        }
        }
    }
    for (ParamID id = 0; id < kParamCount; ++id) {
        const double n = ec->getParamNormalized(id);
        if (!(n >= 0.0 && n <= 1.0)) problem = ranges[id].name + " reads " + std::to_string(n);
    }
    return oversamplingSet;
}

// A state with every parameter at its default but "Hiss" off.
std::vector<uint8_t> QuietDefaults(Plugin& fresh) {
    const StateParts parts = SplitState(fresh.GetState());
    nlohmann::json doc = nlohmann::json::parse(parts.text);
    for (auto& element : doc["params"])
        if (element["name"] == "Hiss") element["value"] = 0.0;
    return MakeState(Dump(doc), parts.flag);
}

// The level (dB) at which an instance plays a -18 dBFS 1 kHz tone once it has settled, stereo
// at 48 kHz with `defaults` restored: the same for every sound instance, whatever it went
// through before (no input may leave one broken for good).
double HealthLevel(Plugin& p, const std::vector<uint8_t>& defaults) {
    p.component->setActive(false);
    EXPECT_EQ(p.Arrange(2), kResultTrue);
    EXPECT_EQ(p.Setup(48000.0, 512, kSample64), kResultOk);
    EXPECT_EQ(p.SetState(defaults), kResultOk);
    EXPECT_EQ(p.component->setActive(true), kResultOk);
    const std::vector<double> tone = testsupport::Sine(1000.0, 48000.0, 48 * 512, 0.125);
    std::vector<double> tail;
    for (size_t at = 0; at < tone.size(); at += 512) {
        Block in{std::vector<double>(tone.begin() + at, tone.begin() + at + 512), {}}, out;
        in[1] = in[0];
        EXPECT_EQ(p.Process(in, out), kResultOk);
        if (at >= tone.size() / 2) tail.insert(tail.end(), out[1].begin(), out[1].end());
    }
    EXPECT_EQ(p.component->setActive(false), kResultOk);
    return testsupport::ToDb(testsupport::Rms(tail));
}

// ---------------------------------------------------------------------------------------
// One host session on one thread: an instance set up, run, changed and restored in a random
// order, with the checks after each step.

class Session {
public:
    Session(IPluginFactory* factory, uint64_t seed) : factory(factory), r(seed), plugin(factory, &handler) {}

    void Run() {
        ASSERT_TRUE(plugin.Ready());
        ranges = RangesOf(plugin.controller);
        channels = r.Chance(0.3) ? 1 : 2;
        ASSERT_EQ(plugin.Arrange(channels), kResultTrue);
        if (r.Chance(0.9)) Setup(true);
        const int64_t steps = r.Int(10, 50);
        for (int64_t s = 0; s < steps && !::testing::Test::HasFailure(); ++s) {
            const int64_t pick = r.Int(0, 99);
            if (pick >= 45) bypassedRun = 0;
            if (pick < 45)
                Process();
            else if (pick < 55)
                Controller();
            else if (pick < 62)
                Setup(false);
            else if (pick < 70)
                Activation();
            else if (pick < 76)
                StateRoundTrip();
            else if (pick < 90)
                DamagedState();
            else if (pick < 94)
                SoundCheck();
            else if (pick < 96)
                BrokenStreams();
            else if (pick < 98)
                MemoryRunsOut();
            else
                OtherCalls();
        }
        if (!::testing::Test::HasFailure()) {
            const double level = HealthLevel(plugin, healthState);
            EXPECT_NEAR(level, healthLevel, 0.2) << "the instance no longer plays a tone as a fresh one does";
        }
        EXPECT_EQ(handler.CallsFromProcess(), 0u) << "the plug-in called the host from inside process()";
        EXPECT_EQ(handler.BadValues(), 0u) << "the plug-in told the host a value outside 0..1";
        EXPECT_EQ(handler.BadIds(), 0u) << "the plug-in told the host of a parameter it does not have";
    }

    long blocks = 0;
    std::vector<uint8_t> healthState; // what HealthLevel restores, and the level it gives a fresh instance
    double healthLevel = 0.0;

private:
    // Reads the latency as the host does. Outside setup and activation (after which a host
    // reads it anyway) a change since the last read must have come with a restart request,
    // which the plug-in sends on the next UI-thread call.
    void CheckLatency(bool afterSetupCall, const char* when) {
        if (!afterSetupCall) plugin.controller->getParamNormalized(kInputLevel);
        const size_t restarts = handler.LatencyRestarts();
        const uint32 latency = plugin.processor->getLatencySamples();
        EXPECT_EQ(latency, ExpectedLatency(rate, OversamplingItem(plugin.controller)))
            << when << ", at " << rate << " Hz, oversampling item " << OversamplingItem(plugin.controller);
        size_t restartsNow = restarts;
        if (!afterSetupCall && haveRead && latency != lastRead) {
            // An idle tick on the module's timer thread may have taken the request just before
            // the call above and be sending it outside the instance's lock: give it a moment.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (restartsNow <= restartsAtRead && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                restartsNow = handler.LatencyRestarts();
            }
            EXPECT_GT(restartsNow, restartsAtRead)
                << when << ": the latency went from " << lastRead << " to " << latency
                << " and the host was not asked to read it again";
        }
        haveRead = true;
        lastRead = latency;
        restartsAtRead = restartsNow;
        latencyKnown = true;
    }

    void Setup(bool mustSucceed) {
        SCOPED_TRACE(mustSucceed ? "setup" : "setup, any");
        ProcessSetup setup{static_cast<int32>(r.Int(kRealtime, kOffline)),
                           r.Chance(0.5) ? kSample32 : kSample64, RandomMaxBlock(r), RandomRate(r)};
        if (mustSucceed) {
            while (!IsSupportedRate(setup.sampleRate))
                setup.sampleRate = RandomRate(r);
            while (setup.maxSamplesPerBlock <= 0)
                setup.maxSamplesPerBlock = RandomMaxBlock(r);
        } else if (r.Chance(0.03)) {
            setup.symbolicSampleSize = r.Chance(0.5) ? 2 : -1;
        }
        const std::vector<uint8_t> before = plugin.GetState();

        if (active) {
            // Not while active: refused, and nothing changes.
            EXPECT_NE(plugin.processor->setupProcessing(setup), kResultOk);
            SpeakerArrangement other = channels == 1 ? SpeakerArr::kStereo : SpeakerArr::kMono;
            EXPECT_NE(plugin.processor->setBusArrangements(&other, 1, &other, 1), kResultTrue);
            EXPECT_EQ(plugin.GetState(), before);
            BusInfo bus{};
            plugin.component->getBusInfo(kAudio, kOutput, 0, bus);
            EXPECT_EQ(bus.channelCount, channels);
            if (latencyKnown) CheckLatency(false, "after a setup refused while active");
            return;
        }
        if (r.Chance(0.2)) Arrangement();

        const bool valid = setup.maxSamplesPerBlock > 0 &&
                           (setup.symbolicSampleSize == kSample32 || setup.symbolicSampleSize == kSample64);
        const bool supported = IsSupportedRate(setup.sampleRate);
        const tresult res = plugin.Setup(setup.sampleRate, setup.maxSamplesPerBlock, setup.symbolicSampleSize,
                                         setup.processMode);
        if (!valid || !supported) {
            if (valid)
                EXPECT_EQ(res, kResultFalse) << "rate " << setup.sampleRate;
            else
                EXPECT_TRUE(res == kInvalidArgument || res == kResultFalse) << res;
            EXPECT_EQ(plugin.GetState(), before) << "a refused setup changed the state";
            if (latencyKnown) CheckLatency(false, "after a refused setup");
            return;
        }
        EXPECT_EQ(res, kResultOk) << "rate " << setup.sampleRate << ", block " << setup.maxSamplesPerBlock;
        const bool fresh = !prepared || setup.sampleRate != rate || setup.maxSamplesPerBlock != maxBlock ||
                           channels != preparedChannels;
        prepared = true;
        rate = setup.sampleRate;
        maxBlock = setup.maxSamplesPerBlock;
        preparedChannels = channels;
        if (fresh)
            CheckLatency(true, "after setupProcessing");
        else
            latencyKnown = false; // a change made while inactive waits for the activation
    }

    void Arrangement() {
        const SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
        struct Choice {
            SpeakerArrangement in, out;
            int32 ins, outs;
            int accepted; // channels, or 0 when refused
        };
        const std::vector<Choice> choices = {{mono, mono, 1, 1, 1},     {stereo, stereo, 1, 1, 2},
                                             {mono, stereo, 1, 1, 0},   {stereo, mono, 1, 1, 0},
                                             {0x3F, 0x3F, 1, 1, 0},     {0, 0, 1, 1, 0},
                                             {stereo, stereo, 2, 1, 0}, {stereo, stereo, 0, 0, 0}};
        Choice c = r.Pick(choices);
        SpeakerArrangement ins[2] = {c.in, c.in}, outs[2] = {c.out, c.out};
        const tresult res = plugin.processor->setBusArrangements(ins, c.ins, outs, c.outs);
        if (c.accepted) {
            EXPECT_EQ(res, kResultTrue);
            channels = c.accepted;
        } else {
            EXPECT_NE(res, kResultTrue);
        }
        BusInfo bus{};
        plugin.component->getBusInfo(kAudio, kInput, 0, bus);
        EXPECT_EQ(bus.channelCount, channels);
    }

    void Activation() {
        SCOPED_TRACE("activation");
        if (active) {
            EXPECT_EQ(plugin.processor->setProcessing(false), kResultOk);
            EXPECT_EQ(plugin.component->setActive(false), kResultOk);
            active = false;
            return;
        }
        EXPECT_EQ(plugin.component->setActive(true), kResultOk);
        if (!prepared || channels != preparedChannels) {
            // Prepared now, for the last setup the plug-in took (or its own default one).
            if (!prepared) {
                rate = 44100.0;
                maxBlock = 1024;
            }
            prepared = true;
            preparedChannels = channels;
        }
        active = true;
        EXPECT_EQ(plugin.processor->setProcessing(true), kResultOk);
        CheckLatency(true, "after setActive");
    }

    void Process() {
        const int frames = RandomFrames(r, maxBlock);
        Block in = RandomBlock(r, channels, frames, rate), out;
        CallShape shape;
        shape.inPlace = r.Chance(0.3);
        shape.noBuffers = r.Chance(0.04);
        if (r.Chance(0.03))
            shape.busChannels = static_cast<int>(r.Int(0, channels - 1)); // the host gives fewer
        shape.noContext = r.Chance(0.03);
        shape.noChangeLists = r.Chance(0.03);
        QueueRandomAutomation(r, plugin, frames);
        const std::vector<uint8_t> before = active ? std::vector<uint8_t>{} : plugin.GetState();
        tInsideProcess = true;
        const tresult res = plugin.Process(in, out, shape);
        tInsideProcess = false;
        SCOPED_TRACE("a process call of " + std::to_string(frames) + " frames" +
                     (shape.inPlace ? ", in place" : "") + (shape.noBuffers ? ", no buffers" : ""));
        if (!active) {
            EXPECT_EQ(res, kNotInitialized);
            EXPECT_EQ(plugin.GetState(), before) << "a refused process call applied its parameter changes";
            if (!shape.inPlace) {
                for (const auto& ch : out)
                    for (double v : ch)
                        ASSERT_TRUE(std::isnan(v)) << "a refused process call wrote output";
            }
            return;
        }
        ++blocks;
        ASSERT_EQ(res, kResultOk);
        for (int32 i = 0; i < plugin.outChanges.getParameterCount(); ++i) {
            IParamValueQueue* q = plugin.outChanges.getParameterData(i);
            int32 offset = 0;
            ParamValue v = -1.0;
            ASSERT_NE(q, nullptr);
            EXPECT_LT(q->getParameterId(), ParamID{kParamCount});
            for (int32 p = 0; p < q->getPointCount(); ++p) {
                q->getPoint(p, offset, v);
                EXPECT_TRUE(v >= 0.0 && v <= 1.0) << "output change of " << q->getParameterId() << ": " << v;
            }
        }
        if (shape.noBuffers || frames == 0) {
            bypassedRun = 0;
            latencyKnown = false; // a change of "Oversampling" waits for a block
            return;
        }
        const size_t written = shape.busChannels >= 0 ? static_cast<size_t>(shape.busChannels) : out.size();
        for (size_t c = 0; c < written; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE(std::isfinite(out[c][static_cast<size_t>(i)]))
                    << "channel " << c << " frame " << i
                    << (BlockFinite(in, plugin.sampleSize) ? "" : " (input not finite)");
        CheckLatency(false, "after a block");

        // Bypassed, the block is its input delayed by exactly the reported latency. Changes inside
        // the call take effect at their offsets: a call that changed "Bypass" or "Oversampling"
        // (and with it the latency) is not checked. A switch of bypass crossfades over 10 ms,
        // which may reach over several calls: the check starts once the calls since the last
        // step that may have switched it (any step but a process call) have run that long.
        const bool bypassed = plugin.controller->getParamNormalized(kBypass) >= 0.5;
        const int64_t bypassedBefore = bypassedRun;
        bypassedRun = bypassed && !plugin.LastCallChanged(kBypass) ? bypassedRun + frames : 0;
        const int64_t fadeLeft = static_cast<int64_t>(std::ceil(0.01 * rate)) + 1 - bypassedBefore;
        if (bypassed && fadeLeft < frames && !plugin.LastCallChanged(kBypass) &&
            !plugin.LastCallChanged(kOversampling) && BlockFinite(in, plugin.sampleSize) &&
            BlockWithin(in, 1e4) && shape.busChannels < 0) {
            const size_t first =
                std::max<size_t>(lastRead, static_cast<size_t>(std::max<int64_t>(fadeLeft, 0)));
            for (size_t c = 0; c < out.size(); ++c)
                for (size_t i = first; i < out[c].size(); ++i) {
                    const double x = in[c][i - lastRead];
                    const double want = plugin.sampleSize == kSample32 ? double(Plugin::ToFloat(x)) : x;
                    ASSERT_EQ(out[c][i], want)
                        << "bypassed, channel " << c << " frame " << i << ", latency " << lastRead;
                }
        }
    }

    void Controller() {
        SCOPED_TRACE("controller calls");
        const bool foreign = r.Chance(0.1);
        const std::vector<uint8_t> before = foreign ? plugin.GetState() : std::vector<uint8_t>{};
        if (foreign) {
            // Ids the plug-in does not have: refused, and nothing changes.
            const ParamID id = r.Pick(std::vector<ParamID>{kParamCount, 99, 0xFFFFFFFF});
            EXPECT_NE(plugin.controller->setParamNormalized(id, RandomNormalized(r)), kResultOk);
            EXPECT_EQ(plugin.GetState(), before);
            return;
        }
        std::string problem;
        if (ControllerCalls(r, plugin.controller, ranges, true, problem)) latencyKnown = false;
        EXPECT_EQ(problem, "");
    }

    void StateRoundTrip() {
        SCOPED_TRACE("state round trip");
        const std::vector<uint8_t> state = plugin.GetState();
        ASSERT_EQ(CheckStateShape(state, ranges), "");
        ASSERT_EQ(plugin.SetState(state, r.Chance(0.3) ? static_cast<int>(r.Int(1, 9)) : 0), kResultOk);
        const std::vector<uint8_t> again = plugin.GetState();
        EXPECT_EQ(again, AsRestored(state)) << "getState, setState, getState gave other bytes";
        AfterRestore();
    }

    // Memory runs out inside a call: it returns (a failure, or success), a failed call changes
    // nothing, and once memory is back the instance works in full. Among them the first
    // block after a new setup, where the channels are set up.
    void MemoryRunsOut() {
        const size_t from = static_cast<size_t>(r.LogUniform(1.0, 1 << 17)); // bytes
        SCOPED_TRACE("memory running out for allocations from " + std::to_string(from) + " bytes");
        const std::vector<uint8_t> before = plugin.GetState();
        auto processUnderPressure = [&] {
            const int frames = static_cast<int>(r.Int(1, 2048));
            Block in = RandomBlock(r, channels, frames, rate), out;
            QueueRandomAutomation(r, plugin, frames);
            CallShape shape;
            shape.failAllocationsFrom = from;
            tInsideProcess = true;
            const tresult res = plugin.Process(in, out, shape);
            tInsideProcess = false;
            EXPECT_TRUE(res == kResultOk || res == kOutOfMemory) << res;
            if (res == kResultOk) {
                for (const auto& ch : out)
                    for (double v : ch)
                        ASSERT_TRUE(std::isfinite(v));
            }
            latencyKnown = false;
        };
        switch (r.Int(0, 4)) {
        case 0: {
            // A new setup, perhaps with other channels, then activation and the first block.
            if (active) {
                EXPECT_EQ(plugin.component->setActive(false), kResultOk);
            }
            active = false;
            if (r.Chance(0.5)) {
                const int wanted = channels == 1 ? 2 : 1;
                if (plugin.Arrange(wanted) == kResultTrue) channels = wanted;
            }
            const double newRate = r.Pick(std::vector<double>{8000.0, 44100.0, 48000.0, 96000.0, 192000.0});
            const int32 newBlock = static_cast<int32>(r.Int(1, 4096));
            ProcessSetup setup{kRealtime, plugin.sampleSize, newBlock, newRate};
            tresult res;
            {
                testsupport::FailLargeAllocations outOfMemory(from);
                res = plugin.processor->setupProcessing(setup);
            }
            EXPECT_TRUE(res == kResultOk || res == kOutOfMemory) << res;
            if (r.Chance(0.5)) {
                testsupport::FailLargeAllocations outOfMemory(from);
                res = plugin.component->setActive(true);
                EXPECT_TRUE(res == kResultOk || res == kOutOfMemory) << res;
            } else {
                res = kResultFalse;
            }
            EXPECT_EQ(plugin.GetState(), before) << "preparing changed a value";
            // With memory back, the host sets up again and activates; the setup it asked
            // for last is the one the instance runs.
            if (res != kResultOk) {
                EXPECT_EQ(plugin.processor->setupProcessing(setup), kResultOk);
                EXPECT_EQ(plugin.component->setActive(true), kResultOk);
            }
            active = prepared = true;
            rate = newRate;
            maxBlock = newBlock;
            preparedChannels = channels;
            CheckLatency(true, "after setActive");
            if (r.Chance(0.5)) processUnderPressure();
            break;
        }
        case 1:
            if (active) processUnderPressure();
            break;
        case 4: {
            // Another instance made meanwhile: made whole, or not at all.
            IComponent* made = nullptr;
            tresult res;
            {
                testsupport::FailLargeAllocations outOfMemory(from);
                res = factory->createInstance(ClassId(), IComponent::iid.bytes,
                                              reinterpret_cast<void**>(&made));
            }
            EXPECT_TRUE(res == kResultOk || res == kOutOfMemory) << res;
            EXPECT_EQ(res == kResultOk, made != nullptr);
            if (made) {
                EXPECT_EQ(made->initialize(nullptr), kResultOk);
                EXPECT_EQ(made->terminate(), kResultOk);
                made->release();
            }
            break;
        }
        case 2: {
            // setState, of this state or of another one.
            Damaged d = DamageState(r, before, ranges);
            vst3host::MemoryStream stream(d.bytes);
            tresult res;
            {
                testsupport::FailLargeAllocations outOfMemory(from);
                res = plugin.component->setState(&stream);
            }
            if (res != kResultOk) {
                EXPECT_EQ(plugin.GetState(), before)
                    << "a failed setState changed the state (" << d.what << ")";
            } else {
                AfterRestore();
            }
            break;
        }
        default: {
            // getState into a stream that needs no memory, and a controller change.
            vst3host::MemoryStream stream(std::vector<uint8_t>(before.size() + 64, 0xEE));
            tresult res;
            {
                testsupport::FailLargeAllocations outOfMemory(from);
                res = plugin.component->getState(&stream);
            }
            if (res == kResultOk) {
                EXPECT_TRUE(std::equal(before.begin(), before.end(), stream.Bytes().begin()));
            }
            const ParamID id = RandomParamId(r);
            const double value = RandomNormalized(r);
            {
                testsupport::FailLargeAllocations outOfMemory(from);
                res = plugin.controller->setParamNormalized(id, value);
            }
            if (res != kResultOk) {
                EXPECT_EQ(plugin.GetState(), before) << "a failed setParamNormalized changed the state";
            } else if (id == kOversampling) {
                latencyKnown = false;
            }
            break;
        }
        }
    }

    // State calls on host streams that break part way: refused, and nothing changes.
    void BrokenStreams() {
        SCOPED_TRACE("broken streams");
        const std::vector<uint8_t> state = plugin.GetState();
        const size_t good = CutPoint(r, state.size());
        BrokenStream save({}, good, r.Chance(0.5));
        EXPECT_NE(plugin.component->getState(&save), kResultOk) << "saved into " << good << " bytes";
        BrokenStream load(AsRestored(state), good, r.Chance(0.5));
        EXPECT_NE(plugin.component->setState(&load), kResultOk) << "restored from " << good << " bytes";
        EXPECT_EQ(plugin.GetState(), state);
        if (latencyKnown) CheckLatency(false, "after a state call on a broken stream");
    }

    void AfterRestore() {
        if (!active && prepared)
            CheckLatency(false, "after setState while inactive");
        else
            latencyKnown = false; // an "Oversampling" change waits for the next block
    }

    void DamagedState() {
        const std::vector<uint8_t> state = plugin.GetState();
        const std::vector<double> values = NormalizedValues(plugin.controller);
        const Damaged d = DamageState(r, state, ranges);
        SCOPED_TRACE(std::string("setState with a state: ") + d.what);
        const bool nullStream = d.bytes.empty() && r.Chance(0.3);
        const tresult res =
            nullStream ? plugin.component->setState(nullptr) : plugin.SetState(d.bytes, d.maxReadPerCall);
        if (d.expect == Expect::Refusal) {
            EXPECT_NE(res, kResultOk);
        } else if (d.expect == Expect::Exactly) {
            EXPECT_EQ(res, kResultOk);
        }
        if (res != kResultOk) {
            EXPECT_EQ(plugin.GetState(), state) << "a refused state changed the state";
            EXPECT_EQ(NormalizedValues(plugin.controller), values) << "a refused state changed a value";
            if (latencyKnown) CheckLatency(false, "after a refused state");
            return;
        }
        const std::vector<uint8_t> now = plugin.GetState();
        if (d.expect == Expect::Exactly) {
            EXPECT_EQ(now, d.expected) << SplitState(now).text;
        }
        ASSERT_EQ(CheckStateShape(now, ranges), "");
        ASSERT_EQ(plugin.SetState(now), kResultOk);
        EXPECT_EQ(plugin.GetState(), AsRestored(now));
        AfterRestore();
    }

    // The instance sounds the same after a state is restored as when the state was saved,
    // and calls it refused in between change nothing of its sound.
    void SoundCheck() {
        SCOPED_TRACE("sound check");
        if (!prepared) Setup(true);
        if (!active) Activation();
        // Hiss runs on across resets, and "Auto input" is never restored: both off here.
        plugin.controller->setParamNormalized(kHiss, 0.0);
        plugin.controller->setParamNormalized(kAutoInput, 0.0);
        const std::vector<uint8_t> state = plugin.GetState();
        const int frames = static_cast<int>(r.Int(1, 4096));
        Block probe;
        for (int c = 0; c < channels; ++c) {
            probe.push_back(testsupport::Noise(static_cast<size_t>(frames),
                                               static_cast<unsigned>(r.Int(1, 1000)), r.Uniform(0.0, 1.0)));
            for (int i = 0; i < frames; ++i)
                probe[c][static_cast<size_t>(i)] += 0.3 * std::sin(0.05 * i * (c + 1));
        }
        const int piece = static_cast<int>(r.Int(1, std::clamp<int64_t>(maxBlock, 1, 2048)));
        const Block first = Replay(probe, piece);

        std::string between;
        if (r.Chance(0.5)) {
            between = "other settings, then the saved state";
            for (int64_t k = r.Int(1, 6); k > 0; --k) {
                if (r.Chance(0.5)) {
                    const int n = RandomFrames(r, maxBlock, 4096);
                    Block in = RandomBlock(r, channels, n, rate), out;
                    QueueRandomAutomation(r, plugin, n);
                    tInsideProcess = true;
                    plugin.Process(in, out);
                    tInsideProcess = false;
                } else if (r.Chance(0.5)) {
                    std::string problem;
                    ControllerCalls(r, plugin.controller, ranges, true, problem);
                } else {
                    plugin.SetState(DamageState(r, plugin.GetState(), ranges).bytes);
                }
            }
            EXPECT_EQ(plugin.SetState(state), kResultOk);
        } else {
            between = "refused calls";
            ProcessSetup setup{kRealtime, plugin.sampleSize, 512, 48000.0};
            EXPECT_NE(plugin.processor->setupProcessing(setup), kResultOk); // active
            SpeakerArrangement other = channels == 1 ? SpeakerArr::kStereo : SpeakerArr::kMono;
            EXPECT_NE(plugin.processor->setBusArrangements(&other, 1, &other, 1), kResultTrue);
            EXPECT_NE(plugin.controller->setParamNormalized(kParamCount, 1.0), kResultOk);
            for (int k = 0; k < 3; ++k) {
                Damaged d = DamageState(r, state, ranges);
                if (d.expect == Expect::Refusal) {
                    EXPECT_NE(plugin.SetState(d.bytes, d.maxReadPerCall), kResultOk) << d.what;
                }
            }
            EXPECT_EQ(plugin.component->setActive(false), kResultOk);
            const std::vector<double> badRates = {0.0, 7999.0, 768000.5, NAN, INFINITY, -48000.0};
            setup = {kRealtime, plugin.sampleSize, static_cast<int32>(r.Int(1, 9000)), r.Pick(badRates)};
            EXPECT_EQ(plugin.processor->setupProcessing(setup), kResultFalse) << setup.sampleRate;
            setup = {kRealtime, plugin.sampleSize, r.Chance(0.5) ? 0 : -256, 48000.0};
            EXPECT_NE(plugin.processor->setupProcessing(setup), kResultOk) << setup.maxSamplesPerBlock;
            SpeakerArrangement wide = 0x3F;
            EXPECT_NE(plugin.processor->setBusArrangements(&wide, 1, &wide, 1), kResultTrue);
            EXPECT_EQ(plugin.component->setActive(true), kResultOk);
            EXPECT_EQ(plugin.GetState(), state) << "a refused call changed the state";
        }
        const Block second = Replay(probe, piece);
        // Every filter carries a tiny offset (1e-8) against denormals that alternates in sign
        // from sample to sample and runs on across resets, so the sound may differ by about that
        // much with the parity of the samples each filter has run before: the same sound is the
        // same within -100 dB of its peak (a setting restored wrongly is far above that).
        double peak = 0.0, worst = 0.0;
        for (size_t c = 0; c < first.size(); ++c)
            for (size_t i = 0; i < first[c].size(); ++i) {
                peak = std::max(peak, std::fabs(first[c][i]));
                worst = std::max(worst, std::fabs(first[c][i] - second[c][i]));
            }
        const std::string context = "the sound after " + between + " is not the sound of the saved state (" +
                                    std::to_string(frames) + " frames in pieces of " + std::to_string(piece) +
                                    ", " + std::to_string(rate) + " Hz)";
        EXPECT_LE(worst, 1e-5 * std::max(1.0, peak)) << context << ": " << FirstDifference(first, second);
    }

    // Starts the instance afresh and plays the probe through it.
    Block Replay(const Block& probe, int piece) {
        EXPECT_EQ(plugin.component->setActive(false), kResultOk);
        EXPECT_EQ(plugin.component->setActive(true), kResultOk);
        CheckLatency(true, "after setActive");
        Block out(probe.size());
        for (size_t at = 0; at < probe[0].size(); at += static_cast<size_t>(piece)) {
            const size_t n = std::min(probe[0].size() - at, static_cast<size_t>(piece));
            Block in(probe.size()), got;
            for (size_t c = 0; c < probe.size(); ++c)
                in[c].assign(probe[c].begin() + at, probe[c].begin() + at + n);
            tInsideProcess = true;
            EXPECT_EQ(plugin.Process(in, got), kResultOk);
            tInsideProcess = false;
            for (size_t c = 0; c < probe.size(); ++c)
                out[c].insert(out[c].end(), got[c].begin(), got[c].end());
        }
        return out;
    }

    // The rest of what a host asks: bus and processing descriptions, with indices of every
    // kind, and the mixer channel's name.
    void OtherCalls() {
        SCOPED_TRACE("other calls");
        const std::vector<uint8_t> before = plugin.GetState();
        for (int64_t k = r.Int(1, 6); k > 0; --k) {
            const MediaType type = static_cast<MediaType>(r.Int(-1, 2));
            const BusDirection dir = static_cast<BusDirection>(r.Int(-1, 2));
            const int32 index =
                static_cast<int32>(r.Chance(0.7) ? r.Int(-1, 2) : int64_t(r.Bits() & 0x7FFFFFFF));
            const bool mainAudio = type == kAudio && (dir == kInput || dir == kOutput);
            EXPECT_EQ(plugin.component->getBusCount(type, dir), mainAudio ? 1 : 0);
            BusInfo bus{};
            const tresult info = plugin.component->getBusInfo(type, dir, index, bus);
            EXPECT_EQ(info == kResultOk, mainAudio && index == 0);
            if (info == kResultOk) {
                EXPECT_EQ(bus.channelCount, channels);
            }
            plugin.component->activateBus(type, dir, index, r.Chance(0.5));
            SpeakerArrangement arr = 0;
            if (plugin.processor->getBusArrangement(dir, index, arr) == kResultOk) {
                EXPECT_EQ(arr, channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
            }
            const int32 size = static_cast<int32>(r.Int(-1, 3));
            EXPECT_EQ(plugin.processor->canProcessSampleSize(size) == kResultTrue,
                      size == kSample32 || size == kSample64);
            plugin.processor->getTailSamples();
            RoutingInfo in{}, out{};
            plugin.component->getRoutingInfo(in, out);
        }
        EXPECT_EQ(plugin.GetState(), before);

        ChannelContext::IInfoListener* listener = nullptr;
        ASSERT_EQ(plugin.component->queryInterface(ChannelContext::IInfoListener::iid.bytes,
                                                   reinterpret_cast<void**>(&listener)),
                  kResultOk);
        RandomChannelName name(r);
        EXPECT_EQ(listener->setChannelContextInfos(&name), kResultOk);
        EXPECT_NE(listener->setChannelContextInfos(nullptr), kResultOk);
        listener->release();
    }

    IPluginFactory* factory;
    Rng r;
    CheckingHandler handler;
    Plugin plugin;
    std::vector<ParamRange> ranges;
    int channels = 2;
    bool prepared = false, active = false;
    double rate = 44100.0;
    int32 maxBlock = 1024;
    int preparedChannels = 0;
    bool latencyKnown = false; // whether the plug-in's latency must be the right one now
    bool haveRead = false;
    uint32 lastRead = 0;
    // Frames of the process calls since the last step that may have switched "Bypass", all
    // of them bypassed.
    int64_t bypassedRun = 0;
    size_t restartsAtRead = 0;
};

class Battery : public BundleTest {
protected:
    void SetUp() override {
        BundleTest::SetUp();
        settings = ReadRunSettings();
        // Printed at once: a run that crashes repeats with this seed.
        std::printf("battery: FERROVANE_BATTERY_SEED=%" PRIu64 ", %.0f s\n", settings.seed, settings.seconds);
        std::fflush(stdout);
    }
    RunSettings settings;
};

} // namespace

TEST_F(Battery, RandomHostSessions) {
    const Clock::time_point deadline = Deadline(settings.seconds);
    uint64_t seed = settings.seed;
    long rounds = 0, blocks = 0;
    Plugin fresh(module.Factory());
    ASSERT_TRUE(fresh.Ready());
    const std::vector<uint8_t> quiet = QuietDefaults(fresh);
    const double level = HealthLevel(fresh, quiet);
    for (; rounds < settings.rounds && Clock::now() < deadline && !HasFailure();
         ++rounds, seed = NextSeed(seed)) {
        SCOPED_TRACE("round seed " + std::to_string(seed) + " (FERROVANE_BATTERY_SEED=" +
                     std::to_string(seed) + " FERROVANE_BATTERY_ROUNDS=1 runs it alone)");
        Session session(module.Factory(), seed);
        session.healthState = quiet;
        session.healthLevel = level;
        session.Run();
        blocks += session.blocks;
    }
    std::printf("battery: %ld sessions, %ld process calls\n", rounds, blocks);
}

// ---------------------------------------------------------------------------------------
// Several instances, each with an audio thread and a UI thread, and one more thread that
// creates and destroys instances all the while. The UI threads make the calls a host may
// make while the audio thread processes (controller calls, state calls, latency reads,
// channel context); for setup and activation they stop the audio thread first, as hosts do,
// and check there what only holds while nothing else runs.

namespace {

class RacingHost {
public:
    RacingHost(IPluginFactory* factory, uint64_t seed)
        : seed(seed), ui(seed), audio(NextSeed(seed)), plugin(factory, &handler) {}
    ~RacingHost() {
        stop.store(true);
        if (audioThread.joinable()) audioThread.join();
    }

    // Prepares, activates and starts the audio thread.
    bool Start() {
        if (!plugin.Ready()) return false;
        ranges = RangesOf(plugin.controller);
        channels = ui.Chance(0.3) ? 1 : 2;
        if (plugin.Arrange(channels) != kResultTrue) return false;
        rate = 44100.0;
        maxBlock.store(512);
        if (plugin.Setup(rate, 512, kSample64) != kResultOk || plugin.component->setActive(true) != kResultOk)
            return false;
        audioThread = std::thread([this] { AudioLoop(); });
        return true;
    }

    void UiLoop(Clock::time_point deadline, const std::atomic<bool>& anyFailed) {
        while (Clock::now() < deadline && !anyFailed.load() && !failed.load()) {
            const int64_t pick = ui.Int(0, 99);
            if (pick < 30) {
                std::string problem;
                ControllerCalls(ui, plugin.controller, ranges, false, problem);
                if (!problem.empty()) Fail("controller: " + problem);
            } else if (pick < 45) {
                vst3host::MemoryStream stream;
                if (plugin.component->getState(&stream) != kResultOk) Fail("getState failed");
                const std::string shape = CheckStateShape(stream.Bytes(), ranges);
                if (!shape.empty()) Fail("getState while processing: " + shape);
                lastState = stream.Bytes();
            } else if (pick < 60) {
                RestoreSomething();
            } else if (pick < 68) {
                const uint32 latency = plugin.processor->getLatencySamples();
                if (latency != 0 && latency != 5) Fail("latency " + std::to_string(latency));
            } else if (pick < 72) {
                ChannelContext::IInfoListener* listener = nullptr;
                plugin.component->queryInterface(ChannelContext::IInfoListener::iid.bytes,
                                                 reinterpret_cast<void**>(&listener));
                RandomChannelName name(ui);
                if (!listener || listener->setChannelContextInfos(&name) != kResultOk)
                    Fail("setChannelContextInfos");
                if (listener) listener->release();
            } else if (pick < 90) {
                std::this_thread::sleep_for(std::chrono::microseconds(ui.Int(0, 2000)));
            } else {
                Reconfigure();
            }
        }
    }

    void Stop() {
        stop.store(true);
        if (audioThread.joinable()) audioThread.join();
        if (handler.CallsFromProcess() != 0) Fail("the plug-in called the host from inside process()");
        if (handler.BadValues() != 0 || handler.BadIds() != 0)
            Fail("the plug-in told the host a foreign id or value");
    }

    // After Stop: the level HealthLevel measures.
    double Health(const std::vector<uint8_t>& defaults) { return HealthLevel(plugin, defaults); }

    long blocks = 0;
    std::atomic<bool> failed{false};

private:
    void Fail(const std::string& what) {
        if (failed.exchange(true)) return;
        ADD_FAILURE() << what << " (seed " << seed << ": FERROVANE_BATTERY_SEED=" << seed
                      << " repeats this instance's calls, though not the threads' timing)";
    }

    void AudioLoop() {
        while (!stop.load()) {
            if (pauseRequested.load()) {
                paused.store(true);
                while (pauseRequested.load() && !stop.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                paused.store(false);
                continue;
            }
            const int frames = RandomFrames(audio, maxBlock.load(), 2 * kMaxBlockFrames);
            Block in = RandomBlock(audio, channels, frames, rate), out;
            QueueRandomAutomation(audio, plugin, frames, false);
            CallShape shape;
            shape.inPlace = audio.Chance(0.3);
            tInsideProcess = true;
            const tresult res = plugin.Process(in, out, shape);
            tInsideProcess = false;
            ++blocks;
            if (res != kResultOk) Fail("process answered " + std::to_string(res));
            for (size_t c = 0; c < out.size(); ++c)
                for (size_t i = 0; i < out[c].size(); ++i)
                    if (!std::isfinite(out[c][i])) {
                        Fail("output not finite at channel " + std::to_string(c) + " frame " +
                             std::to_string(i));
                        return;
                    }
        }
    }

    void RestoreSomething() {
        if (lastState.empty()) return;
        const Damaged d = DamageState(ui, lastState, ranges);
        const tresult res = plugin.SetState(d.bytes, d.maxReadPerCall);
        if (d.expect == Expect::Refusal && res == kResultOk)
            Fail(std::string("a state was taken: ") + d.what);
        if (d.expect == Expect::Exactly && res != kResultOk)
            Fail(std::string("a state was refused: ") + d.what);
    }

    // Audio stopped: deactivation, a new setup (or a refused one), activation; the latency,
    // an exact state round trip and a refused state, then the audio thread runs again.
    void Reconfigure() {
        pauseRequested.store(true);
        while (!paused.load() && !stop.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Out of any group, so that no other instance's values arrive meanwhile.
        plugin.controller->setParamNormalized(kGroup, 0.0);
        if (plugin.component->setActive(false) != kResultOk) Fail("setActive(false)");
        if (ui.Chance(0.3)) {
            const int wanted = ui.Chance(0.5) ? 1 : 2;
            if (plugin.Arrange(wanted) == kResultTrue) channels = wanted;
        }
        const double newRate = RandomRate(ui);
        const int32 newBlock = RandomMaxBlock(ui);
        const tresult res = plugin.Setup(newRate, newBlock, ui.Chance(0.5) ? kSample32 : kSample64);
        const bool valid = IsSupportedRate(newRate) && newBlock > 0;
        if ((res == kResultOk) != valid)
            Fail("setupProcessing(" + std::to_string(newRate) + ", " + std::to_string(newBlock) +
                 ") answered " + std::to_string(res));
        if (res == kResultOk) {
            rate = newRate;
            maxBlock.store(newBlock);
        }
        if (plugin.component->setActive(true) != kResultOk) Fail("setActive(true)");
        const uint32 latency = plugin.processor->getLatencySamples();
        if (latency != ExpectedLatency(rate, OversamplingItem(plugin.controller)))
            Fail("latency " + std::to_string(latency) + " at " + std::to_string(rate) +
                 " Hz, oversampling item " + std::to_string(OversamplingItem(plugin.controller)));

        const std::vector<uint8_t> state = plugin.GetState();
        if (plugin.SetState(state) != kResultOk) Fail("its own state was refused");
        const std::vector<uint8_t> restored = plugin.GetState();
        if (restored != AsRestored(state))
            Fail("state round trip: " + SplitState(state).text + " came back as " +
                 SplitState(restored).text);
        std::vector<uint8_t> cut(
            restored.begin(), restored.begin() + static_cast<std::ptrdiff_t>(CutPoint(ui, restored.size())));
        if (plugin.SetState(cut) == kResultOk || plugin.GetState() != restored)
            Fail("a cut state changed the state");
        pauseRequested.store(false);
        while (paused.load() && !stop.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    uint64_t seed;
    Rng ui, audio;
    CheckingHandler handler;
    Plugin plugin;
    std::vector<ParamRange> ranges;
    std::vector<uint8_t> lastState;
    // Written by the UI thread only while the audio thread is paused.
    int channels = 2;
    double rate = 44100.0;
    std::atomic<int32> maxBlock{512};
    std::atomic<bool> stop{false}, pauseRequested{false}, paused{false};
    std::thread audioThread;
};

// Instances made, run briefly and destroyed, over and over, beside the others.
void ChurnInstances(IPluginFactory* factory, uint64_t seed, Clock::time_point deadline,
                    const std::atomic<bool>& stop, long& made) {
    Rng r(seed);
    while (Clock::now() < deadline && !stop.load()) {
        CheckingHandler handler;
        Plugin p(factory, &handler);
        ++made;
        if (!p.Ready()) {
            ADD_FAILURE() << "no instance (seed " << seed << ")";
            return;
        }
        if (r.Chance(0.1)) continue; // created and released at once
        const int channels = r.Chance(0.5) ? 1 : 2;
        double rate = RandomRate(r);
        while (!IsSupportedRate(rate))
            rate = RandomRate(r);
        p.Arrange(channels);
        if (p.Setup(rate, static_cast<int32>(r.Int(1, 4096)), r.Chance(0.5) ? kSample32 : kSample64) !=
                kResultOk ||
            p.component->setActive(true) != kResultOk) {
            ADD_FAILURE() << "setup at " << rate << " Hz failed (seed " << seed << ")";
            return;
        }
        for (int64_t k = r.Int(0, 4); k > 0; --k) {
            const int frames = static_cast<int>(r.Int(0, 2048));
            Block in = RandomBlock(r, channels, frames, rate), out;
            QueueRandomAutomation(r, p, frames, false);
            tInsideProcess = true;
            p.Process(in, out);
            tInsideProcess = false;
            for (const auto& ch : out)
                for (double v : ch)
                    if (!std::isfinite(v)) {
                        ADD_FAILURE() << "output not finite (seed " << seed << ")";
                        return;
                    }
        }
        if (r.Chance(0.5)) p.SetState(p.GetState());
        if (r.Chance(0.5)) p.component->setActive(false); // else destroyed while active
    }
}

} // namespace

TEST_F(Battery, StressSeveralInstancesWithRacingUiCalls) {
    const Clock::time_point deadline = Deadline(settings.seconds);
    constexpr int kHosts = 3;
    std::vector<std::unique_ptr<RacingHost>> hosts;
    uint64_t seed = settings.seed;
    for (int i = 0; i < kHosts; ++i, seed = NextSeed(seed)) {
        hosts.push_back(std::make_unique<RacingHost>(module.Factory(), seed));
        ASSERT_TRUE(hosts.back()->Start());
    }
    std::atomic<bool> anyFailed{false};
    std::vector<std::thread> threads;
    for (auto& h : hosts)
        threads.emplace_back([&h, &deadline, &anyFailed] {
            h->UiLoop(deadline, anyFailed);
            if (h->failed.load()) anyFailed.store(true);
        });
    // Two threads make and destroy instances, so creations and destructions meet too.
    std::atomic<long> made{0};
    for (int k = 0; k < 2; ++k, seed = NextSeed(seed))
        threads.emplace_back([this, seed, &deadline, &anyFailed, &made] {
            long n = 0;
            ChurnInstances(module.Factory(), seed, deadline, anyFailed, n);
            made += n;
        });
    for (auto& t : threads)
        t.join();
    long blocks = 0;
    Plugin fresh(module.Factory());
    ASSERT_TRUE(fresh.Ready());
    const std::vector<uint8_t> quiet = QuietDefaults(fresh);
    const double level = HealthLevel(fresh, quiet);
    for (auto& h : hosts) {
        h->Stop();
        blocks += h->blocks;
        EXPECT_NEAR(h->Health(quiet), level, 0.2) << "an instance no longer plays a tone as a fresh one does";
    }
    hosts.clear();
    std::printf(
        "battery: %d instances racing, %ld process calls, %ld instances made and destroyed beside them\n",
        kHosts, blocks, made.load());
}

// ---------------------------------------------------------------------------------------
// The reported latency is the delay the plug-in has, at every "Oversampling" choice and at
// rates across the supported range: a quiet 500 Hz tone comes out later by the reported
// latency than it does without oversampling (the chain's own phase is the same either way:
// hiss off and "HF EQ" flat, whose shelf is a different filter at each rate), and bypassed,
// an impulse comes out exactly the reported latency late.

TEST_F(Battery, ReportedLatencyIsTheMeasuredDelay) {
    const double rates[] = {8000,  11025, 16000,  22050,  32000,  44100,  48000,  64000,
                            88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};
    for (const double rate : rates) {
        Plugin p(module.Factory());
        ASSERT_TRUE(p.Ready());
        ASSERT_EQ(p.Arrange(2), kResultTrue);
        ASSERT_EQ(p.Setup(rate, 1024, kSample64), kResultOk);
        p.controller->setParamNormalized(kHiss, 0.0);
        p.controller->setParamNormalized(kHfEq, 0.0);
        const int period = static_cast<int>(std::lround(rate / std::min(2000.0, rate / 16.0)));
        const double hz = rate / period;
        const size_t settle = static_cast<size_t>(period) * static_cast<size_t>(std::ceil(0.2 * hz));
        const size_t window = static_cast<size_t>(period) * static_cast<size_t>(std::ceil(0.1 * hz));
        const std::vector<double> tone = testsupport::Sine(hz, rate, settle + window, 0.03);
        double delay[4] = {};
        uint32 latency[4] = {};
        for (int item = 0; item < 4; ++item) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, oversampling item " + std::to_string(item));
            p.controller->setParamNormalized(kOversampling, item / 3.0);
            ASSERT_EQ(p.component->setActive(true), kResultOk);
            latency[item] = p.processor->getLatencySamples();
            EXPECT_EQ(latency[item], ExpectedLatency(rate, item));
            std::vector<double> out;
            for (size_t at = 0; at < tone.size(); at += 1024) {
                const size_t n = std::min<size_t>(1024, tone.size() - at);
                Block in{std::vector<double>(tone.begin() + at, tone.begin() + at + n), {}}, got;
                in[1] = in[0];
                ASSERT_EQ(p.Process(in, got), kResultOk);
                out.insert(out.end(), got[0].begin(), got[0].end());
            }
            const double lag = testsupport::PhaseAt(tone.data() + settle, window, hz, rate) -
                               testsupport::PhaseAt(out.data() + settle, window, hz, rate);
            delay[item] = std::remainder(lag, 2.0 * testsupport::kPi) / (2.0 * testsupport::kPi * hz) * rate;

            // Bypassed: the impulse, exactly the reported latency late.
            p.controller->setParamNormalized(kBypass, 1.0);
            ASSERT_EQ(p.component->setActive(false), kResultOk);
            ASSERT_EQ(p.component->setActive(true), kResultOk);
            Block impulse(2, std::vector<double>(64, 0.0)), got;
            impulse[0][10] = impulse[1][10] = 0.5;
            ASSERT_EQ(p.Process(impulse, got), kResultOk);
            for (size_t i = 0; i < 64; ++i)
                EXPECT_EQ(got[1][i], i == 10 + latency[item] ? 0.5 : 0.0) << "frame " << i;
            p.controller->setParamNormalized(kBypass, 0.0);
            ASSERT_EQ(p.component->setActive(false), kResultOk);
        }
        // Within 0.35 samples: the chain's own phase differs a little with the rate it runs at
        // (most at 8 and 11.025 kHz, where the tape speed's low-pass is held below half the
        // rate without oversampling: a quarter sample), far from the whole sample a wrong
        // report would be off by.
        for (int item = 1; item < 4; ++item)
            EXPECT_NEAR(delay[item] - delay[0], double(latency[item]) - double(latency[0]), 0.35)
                << rate << " Hz, oversampling item " << item << " against none";
    }
}
