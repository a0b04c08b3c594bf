/*
 * Pins the contents of the StageCurveTables array: each table's input range, value count, index
 * scale, low-pass frequency and three sample values. It also checks that every curve falls from
 * start to end. Tables come in adjacent pairs, and each odd table is checked against its even
 * partner. Stored values are compared exactly as floats, so any regeneration of the tables shows
 * up at once.
 */
#include "dsp/curves/StageCurveTables.h"

#include <gtest/gtest.h>

TEST(StageCurveTablesTest, HeadersAndEndPoints) {
    // Each row holds a table's expected cutoff and its entries 0, 1000 and 2000, listed in table
    // order.
    struct Row {
        float lowPassHz, first, middle, last;
    } rows[kStageCurveTableCount] = {
        {16264.86328125f, 338.496826171875f, 133.59596252441406f, 106.65428924560547f},
        {4424.04296875f, 338.496826171875f, 142.27621459960938f, 118.52923583984375f},
        {31628.56640625f, 238.03916931152344f, 77.8363265991211f, 64.79106140136719f},
        {8602.9697265625f, 238.03916931152344f, 82.11223602294922f, 70.50033569335938f},
        {16367.2294921875f, 255.07992553710938f, 58.90088653564453f, 40.121131896972656f},
        {4451.88671875f, 255.07992553710938f, 65.1094741821289f, 48.24699783325195f},
        {23405.138671875f, 339.7568359375f, 159.9130859375f, 135.5910186767578f},
        {6366.19775390625f, 339.7568359375f, 167.7347869873047f, 146.3292694091797f},
        {19343.08984375f, 244.1066131591797f, 54.633514404296875f, 32.724876403808594f},
        {5261.3203125f, 244.1066131591797f, 61.630916595458984f, 42.28010177612305f},
        {20352.294921875f, 339.8771667480469f, 160.4580535888672f, 135.28421020507812f},
        {5535.82421875f, 339.8771667480469f, 168.5515594482422f, 146.40040588378906f},
        {19834.86328125f, 380.27667236328125f, 150.06304931640625f, 146.0067901611328f},
        {5395.0830078125f, 380.27667236328125f, 150.81935119628906f, 147.0545196533203f},
        {13223.2421875f, 413.5527038574219f, 118.62718963623047f, 113.13723754882812f},
        {3596.721923828125f, 413.5527038574219f, 119.65730285644531f, 114.54936981201172f},
        {27535.45703125f, 467.5827331542969f, 165.77333068847656f, 156.54876708984375f},
        {7489.64453125f, 467.5827331542969f, 167.495361328125f, 158.92926025390625f},
        {20897.4453125f, 352.51287841796875f, 110.8333969116211f, 107.01649475097656f},
        {5684.10498046875f, 352.51287841796875f, 111.5478744506836f, 107.99992370605469f},
        {15297.4765625f, 332.6537170410156f, 104.18257141113281f, 99.89590454101562f},
        {4160.91357421875f, 332.6537170410156f, 104.98197937011719f, 101.00292205810547f},
        {13528.9814453125f, 345.98687744140625f, 61.45591735839844f, 55.59754943847656f},
        {3679.883056640625f, 345.98687744140625f, 62.5518913269043f, 57.1061897277832f},
    };
    for (int t = 0; t < kStageCurveTableCount; ++t) {
        const StageCurveTable& table = *StageCurveTables[t];
        // The first 12 tables span -5 .. 5 and the rest -42 .. 42. With 2001 values the index
        // scale is 2000 / 10 = 200 for the first group and 2000 / 84 ≈ 23.8095238 for the second.
        const float range = t < 12 ? 5.0f : 42.0f;
        EXPECT_EQ(table.minInput, -range) << t;
        EXPECT_EQ(table.maxInput, range) << t;
        EXPECT_EQ(table.valueCount, 2001) << t;
        EXPECT_FLOAT_EQ(table.indexScale, t < 12 ? 200.0f : 23.8095238f) << t;
        EXPECT_EQ(table.lowPassHz, rows[t].lowPassHz) << t;
        EXPECT_EQ(table.values[0], rows[t].first) << t;
        // With a symmetric range and an index of (input - minInput) × indexScale, entry 1000 is
        // the value at input 0. For example, (0 + 5) × 200 = 1000.
        EXPECT_EQ(table.values[1000], rows[t].middle) << t;
        EXPECT_EQ(table.values[2000], rows[t].last) << t;
        // Pairs: same first entry, the second higher towards the end with a lower cutoff.
        if (t % 2 == 1) {
            const StageCurveTable& partner = *StageCurveTables[t - 1];
            EXPECT_EQ(table.values[0], partner.values[0]) << t;
            EXPECT_GT(table.values[2000], partner.values[2000]) << t;
            // Each even table's cutoff is about 3.67647 times that of its odd partner. For tables
            // 0 and 1, 16264.86 / 4424.04 ≈ 3.6765.
            EXPECT_NEAR(partner.lowPassHz / table.lowPassHz, 3.67647, 1e-4) << t;
        }
    }
}

TEST(StageCurveTablesTest, TableZeroInItsWorkingRegion) {
    const StageCurveTable& t = *StageCurveTables[0];
    EXPECT_EQ(t.values[250], 323.3619384765625f);
    EXPECT_EQ(t.values[500], 275.3536071777344f);
    // Entries 758 and 759 are adjacent, which pins the local step: 198.8545 - 198.5226 ≈ 0.332.
    EXPECT_EQ(t.values[758], 198.85450744628906f);
    EXPECT_EQ(t.values[759], 198.52261352539062f);
    EXPECT_EQ(t.values[1500], 112.99665069580078f);
}

TEST(StageCurveTablesTest, EveryCurveFalls) {
    for (int t = 0; t < kStageCurveTableCount; ++t) {
        const StageCurveTable& table = *StageCurveTables[t];
        int flatSteps = 0;
        for (int i = 1; i < table.valueCount; ++i) {
            // ASSERT_LE ends the whole test at the first rising entry, so a broken table reports
            // once instead of for every entry after it.
            ASSERT_LE(table.values[i], table.values[i - 1]) << "table " << t << " entry " << i;
            // The bool comparison adds 1 for each step whose two neighbours are exactly equal.
            flatSteps += table.values[i] == table.values[i - 1];
        }
        EXPECT_LE(flatSteps, 4) << "table " << t; // at most a few float-equal steps at the flat ends
    }
}
