// The vectorised erf of the saturations against the C library's erf, bit for bit, on the
// 4-lane (AVX2) and the 2-lane path: a dense sweep, random arguments of every magnitude,
// the edges of each range one ulp either side, and lanes of different ranges side by side.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/chain/ErfLanes.h"
#include "support/WideSections.h"

namespace {

using ErfLanesWidths = testsupport::WideSectionsTest;
INSTANTIATE_TEST_SUITE_P(ErfLanesTest, ErfLanesWidths, ::testing::Bool());

// Bit patterns equal, or both NaN.
::testing::AssertionResult SameBits(double got, double want, double arg) {
    if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) ||
        (std::isnan(got) && std::isnan(want)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hexfloat << "erf(" << arg << ") = " << got << ", library " << want;
}

// ErfBlock over args against std::erf, and the scaled form against its formula.
void ExpectLibraryErf(const std::vector<double>& args) {
    std::vector<double> y = args;
    ErfBlock(y.data(), static_cast<int>(y.size()));
    for (std::size_t i = 0; i < args.size(); ++i)
        ASSERT_TRUE(SameBits(y[i], std::erf(args[i]), args[i])) << "at " << i;

    const double in = 1.0 / 5.623413251903298, out = 5.623413251903298, gain = 1.4125375446227446;
    std::vector<double> s = args;
    ErfScaledBlock(s.data(), static_cast<int>(s.size()), in, out, gain);
    for (std::size_t i = 0; i < args.size(); ++i)
        ASSERT_TRUE(SameBits(s[i], std::erf(args[i] * in) * out * gain, args[i])) << "scaled, at " << i;
}

TEST_P(ErfLanesWidths, DenseSweepEqualsTheLibrary) {
    // Every 2^-19 from -3 to 3: all three formulas, their boundaries and beyond.
    std::vector<double> args;
    for (double x = -3.0; x <= 3.0; x += 0x1p-19)
        args.push_back(x);
    ExpectLibraryErf(args);
}

TEST_P(ErfLanesWidths, RandomArgumentsOfEveryMagnitudeEqualTheLibrary) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.3, 1.3);
    std::uniform_int_distribution<int> exponent(-1074, 8);
    std::vector<double> args;
    for (int i = 0; i < 2000000; ++i) // mostly the common range
        args.push_back(unit(random));
    for (int i = 0; i < 1000000; ++i) // any magnitude, subnormals included
        args.push_back(std::ldexp(unit(random), exponent(random)));
    ExpectLibraryErf(args);
}

TEST_P(ErfLanesWidths, RangeEdgesAndSpecialValuesInEveryLane) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> edges = {0.0,
                                 -0.0,
                                 inf,
                                 -inf,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::max(),
                                 6.0,
                                 1e300};
    for (double edge :
         {erflanes::kSmallEnd, erflanes::kMidEnd, erflanes::kTinyEnd, erflanes::kTinyStart, 1.0}) {
        double x = edge;
        for (int k = 0; k < 4; ++k)
            x = std::nextafter(x, 0.0);
        for (int k = 0; k < 9; ++k, x = std::nextafter(x, inf)) {
            edges.push_back(x);
            edges.push_back(-x);
        }
    }
    // Every edge value in every lane position, next to neighbours of other ranges, and in
    // the scalar tail (sizes not a multiple of the lane count).
    std::vector<double> args;
    for (std::size_t shift = 0; shift < 5; ++shift) {
        args.insert(args.end(), shift, 0.3);
        args.insert(args.end(), edges.begin(), edges.end());
    }
    ExpectLibraryErf(args);
    for (int n = 1; n <= 9; ++n)
        ExpectLibraryErf(std::vector<double>(edges.begin(), edges.begin() + n));
}

} // namespace
