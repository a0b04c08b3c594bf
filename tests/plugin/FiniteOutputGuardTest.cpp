// The last guard of the block processing: a signal state that has gone non-finite anyway (a
// fault injected here through a non-finite chain setting, since no input or parameter value
// can cause one) costs a silent block, then the chain starts afresh. Hostile input itself is
// tested through the VST3 module (tests/vst3).

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/AllocCounter.h"
#include "support/FerrovaneAccess.h"
#include "support/Signal.h"
#include "support/TestHost.h"

namespace {

using testsupport::TestHost;

TEST(FiniteOutputGuard, ANonFiniteStateCostsOneSilentBlock) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double legacy : {0.0, 1.0}) {
        for (double oversampling : {0.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "legacy " << legacy << ", oversampling " << oversampling);
            TestHost t(48000.0, 256, 2);
            t.Set(kLegacyMode, legacy);
            t.Set(kOversampling, oversampling);
            std::vector<std::vector<double>> in(2, testsupport::Sine(440.0, 48000.0, 256, 0.25)), out;
            for (int i = 0; i < 4; ++i)
                t.Process(in, out, 256);

            Ferrovane& p = *t.plugin;
            FerrovaneTestAccess::Chain(p).SetInputLevel(nan);
            {
                const double* inputs[2] = {in[0].data(), in[1].data()};
                double* outputs[2] = {out[0].data(), out[1].data()};
                testsupport::AllocCounter allocations;
                p.ProcessAudio(inputs, 2, outputs, 2, 256);
                EXPECT_EQ(allocations.Count(), 0u);
            }
            EXPECT_EQ(out[0], std::vector<double>(256, 0.0));
            EXPECT_EQ(out[1], std::vector<double>(256, 0.0));

            t.Set(kInputLevel, 1.0); // the mapping sets the stages' gain again
            t.Process(in, out, 256);
            EXPECT_TRUE(testsupport::AllFinite(out[0]) && testsupport::AllFinite(out[1]));
            for (int i = 0; i < 8; ++i)
                t.Process(in, out, 256);
            EXPECT_GT(testsupport::Rms(out[0]), 0.05);
            EXPECT_GT(testsupport::Rms(out[1]), 0.05);
        }
    }
}

} // namespace
