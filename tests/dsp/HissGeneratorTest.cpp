// Hiss generator: the unseeded rand() sequence per instance, mapped to [-1, 1], and the order
// in which Fill spends the draws. Depends on the draws (glibc's unseeded sequence).

#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp/HissGenerator.h"

namespace {
// The first values of glibc's unseeded rand().
constexpr int32_t kFirst[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793, 424238335};

float Uniform(int32_t r) {
    return static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f;
}
} // namespace

TEST(HissGeneratorTest, EveryInstanceStartsTheUnseededSequence) {
    HissGenerator a, b;
    for (int32_t r : kFirst)
        EXPECT_EQ(a.NextUniform(), Uniform(r));
    EXPECT_EQ(b.NextUniform(), Uniform(kFirst[0])) << "instances do not share a state";
    EXPECT_EQ(Uniform(0), -1.0f);
    EXPECT_EQ(Uniform(RAND_MAX - 1), 1.0f);
}

TEST(HissGeneratorTest, FillDrawsSampleBySampleAndChannelByChannel) {
    HissGenerator g;
    double l[3] = {}, r[3] = {};
    double* buffers[2] = {l, r};
    g.Fill(buffers, 2, 3, 0.5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l[i], static_cast<double>(Uniform(kFirst[2 * i])) * 0.5);
        EXPECT_EQ(r[i], static_cast<double>(Uniform(kFirst[2 * i + 1])) * 0.5);
    }
    HissGenerator mono;
    double m[2] = {};
    double* one[1] = {m};
    mono.Fill(one, 1, 2, 1.0);
    EXPECT_EQ(m[1], static_cast<double>(Uniform(kFirst[1])));
}

TEST(HissGeneratorTest, FollowsTheLibraryGeneratorForMillionsOfDraws) {
    // The inline stepping against glibc's own reentrant generator set up the same way.
    HissGenerator g;
    char state[128] = {};
    random_data data{};
    initstate_r(1, state, sizeof state, &data);
    for (int i = 0; i < 3000000; ++i) {
        int32_t expected = 0;
        random_r(&data, &expected);
        ASSERT_EQ(g.Next(), expected) << "draw " << i;
    }
}
