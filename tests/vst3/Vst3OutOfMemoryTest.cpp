// Memory running out inside the built Ferrovane.vst3 bundle, driven as a VST3 host drives it
// (this program does not link the plug-in): a call that fails for it leaves nothing half done.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/vst3/MemoryStream.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"
#include "tests/vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3test;

namespace {

using OutOfMemory = BundleTest;

Block Tone(int channels, size_t frames, size_t start) {
    Block b(static_cast<size_t>(channels), std::vector<double>(frames));
    for (auto& ch : b)
        for (size_t i = 0; i < frames; ++i)
            ch[i] = 0.125 * std::sin(2.0 * testsupport::kPi * 1000.0 * double(start + i) / 48000.0);
    return b;
}

// Level (dB) of each channel once a -18 dBFS 1 kHz tone has settled, hiss off.
std::vector<double> ChannelLevels(Plugin& p, int channels) {
    p.controller->setParamNormalized(kHiss, 0.0);
    std::vector<std::vector<double>> tail(static_cast<size_t>(channels));
    for (size_t block = 0; block < 48; ++block) {
        Block out;
        EXPECT_EQ(p.Process(Tone(channels, 512, block * 512), out), kResultOk);
        if (block < 24) continue;
        for (size_t c = 0; c < out.size(); ++c)
            tail[c].insert(tail[c].end(), out[c].begin(), out[c].end());
    }
    std::vector<double> levels;
    for (const auto& ch : tail)
        levels.push_back(testsupport::ToDb(testsupport::Rms(ch)));
    return levels;
}

} // namespace

// The first block after a change of channels sets them up, which takes memory. When it runs
// out there, the block fails and nothing else changes: the next block sets the channels up
// again, or, when the host has gone back to the channels before, plays them as before. Every
// channel then plays as a fresh instance's does.
TEST_F(OutOfMemory, AChannelSetupThatFailsLeavesNothingHalfDone) {
    struct Case {
        const char* name;
        int before, failing, after; // channels
    };
    const Case cases[] = {{"mono, then stereo", 1, 2, 2},
                          {"stereo, then mono", 2, 1, 1},
                          {"stereo, mono failing, stereo again", 2, 1, 2},
                          {"mono, stereo failing, mono again", 1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin fresh(module.Factory());
        ASSERT_TRUE(fresh.Ready());
        ASSERT_EQ(fresh.Arrange(c.after), kResultTrue);
        ASSERT_EQ(fresh.Setup(48000.0, 512, kSample64), kResultOk);
        ASSERT_EQ(fresh.component->setActive(true), kResultOk);
        const std::vector<double> expected = ChannelLevels(fresh, c.after);

        Plugin p(module.Factory());
        ASSERT_TRUE(p.Ready());
        Block out;
        const int steps[3] = {c.before, c.failing, c.after};
        for (int step = 0; step < 3; ++step) {
            ASSERT_EQ(p.component->setActive(false), kResultOk);
            ASSERT_EQ(p.Arrange(steps[step]), kResultTrue);
            ASSERT_EQ(p.Setup(48000.0, 512, kSample64), kResultOk);
            ASSERT_EQ(p.component->setActive(true), kResultOk);
            CallShape shape;
            if (step == 1) shape.failAllocationsFrom = 1; // memory runs out in the first block
            const tresult res = p.Process(Tone(steps[step], 512, 0), out, shape);
            EXPECT_TRUE(res == kResultOk || res == kOutOfMemory) << res;
        }
        const std::vector<double> levels = ChannelLevels(p, c.after);
        for (size_t ch = 0; ch < levels.size(); ++ch)
            EXPECT_NEAR(levels[ch], expected[ch], 0.2) << "channel " << ch;
    }
}

// Saving and restoring the state when memory runs out at any size of allocation: each call
// returns, with the state or with a failure that changed nothing, and leaks nothing.
TEST_F(OutOfMemory, StateCallsFailWholeAtAnyAllocation) {
    Plugin p(module.Factory());
    ASSERT_TRUE(p.Ready());
    p.controller->setParamNormalized(kHfEq, 0.25);
    const std::vector<uint8_t> state = p.GetState();
    p.controller->setParamNormalized(kHfEq, 0.75);
    p.controller->setParamNormalized(kDeckType, 1.0);
    const std::vector<uint8_t> other = p.GetState();
    ASSERT_EQ(p.SetState(state), kResultOk);
    for (size_t from = 1; from <= 8192; from += from < 1024 ? 1 : 64) {
        SCOPED_TRACE("allocations from " + std::to_string(from) + " bytes fail");
        vst3host::MemoryStream saved(std::vector<uint8_t>(state.size(), 0)); // writing needs no memory
        vst3host::MemoryStream restored(other);
        tresult save, restore;
        {
            testsupport::FailLargeAllocations outOfMemory(from);
            save = p.component->getState(&saved);
            restore = p.component->setState(&restored);
        }
        EXPECT_TRUE(save == kResultOk || save == kOutOfMemory) << save;
        if (save == kResultOk) {
            EXPECT_EQ(saved.Bytes(), state);
        }
        EXPECT_TRUE(restore == kResultOk || restore == kOutOfMemory) << restore;
        EXPECT_EQ(p.GetState(), restore == kResultOk ? other : state);
        ASSERT_EQ(p.SetState(state), kResultOk);
    }
}
