// Hiss generator: the unseeded rand() sequence by default, mapped to [-1, 1], the same sequence
// for any seed and any way of taking the draws, the order in which Fill spends them, and the
// seeds that give each plug-in instance a sequence of its own.
// Depends on the draws (glibc's sequences); never seeds the library's own rand().

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "dsp/chain/HissGenerator.h"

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
    // The batched stepping against glibc's own reentrant generator set up the same way, for
    // the unseeded sequence and instance seeds, whichever way the draws are taken: raw, one
    // at a time, in pairs (also straddling two rounds), mixed.
    for (uint32_t seed : {1u, 2u, 0x5bd1e995u & 0x7FFFFFFFu, 0x7FFFFFFFu}) {
        HissGenerator g(seed);
        char state[128] = {};
        random_data data{};
        initstate_r(seed, state, sizeof state, &data);
        auto expected = [&] {
            int32_t r = 0;
            random_r(&data, &r);
            return r;
        };
        for (int i = 0; i < 1000000; ++i) {
            switch (i % 7) {
            case 0:
            case 3:
                ASSERT_EQ(g.Next(), expected()) << "seed " << seed << " draw " << i;
                break;
            case 1:
                ASSERT_EQ(g.NextDraw(), static_cast<double>(Uniform(expected()))) << "seed " << seed;
                break;
            default: {
                double first = 0.0, second = 0.0;
                g.NextDrawPair(first, second);
                ASSERT_EQ(first, static_cast<double>(Uniform(expected()))) << "seed " << seed;
                ASSERT_EQ(second, static_cast<double>(Uniform(expected()))) << "seed " << seed;
            }
            }
        }
    }
}

TEST(HissGeneratorTest, InstanceSeedsGiveUncorrelatedSequences) {
    // Whatever this process drew before: every seed differs, none is 0 (which acts as 1),
    // and only a first one may be 1.
    std::set<uint32_t> seeds;
    for (int i = 0; i < 64; ++i) {
        const uint32_t seed = HissGenerator::NextInstanceSeed();
        EXPECT_NE(seed, 0u);
        EXPECT_LE(seed, 0x7FFFFFFFu);
        EXPECT_TRUE(seeds.insert(seed).second) << "seed " << seed << " came twice";
    }
    seeds.erase(1u);
    ASSERT_GE(seeds.size(), 63u);

    // Draws of the unseeded sequence against two instance seeds, and the two against each
    // other: correlations of independent noise (about 1/sqrt(n)).
    const uint32_t pairs[][2] = {
        {1u, *seeds.begin()}, {1u, *seeds.rbegin()}, {*seeds.begin(), *seeds.rbegin()}};
    for (const auto& pair : pairs) {
        HissGenerator a(pair[0]), b(pair[1]);
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = 0; i < 200000; ++i) {
            const double x = a.NextUniform(), y = b.NextUniform();
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        EXPECT_LT(std::fabs(ab / std::sqrt(aa * bb)), 0.01) << pair[0] << " against " << pair[1];
    }

    // Seeding again restarts a sequence.
    HissGenerator g(*seeds.begin());
    const int32_t first = g.Next();
    g.Next();
    g.Seed(*seeds.begin());
    EXPECT_EQ(g.Next(), first);
    g.Seed(1u);
    EXPECT_EQ(g.Next(), kFirst[0]);
}
