#pragma once
// Stereo filter chains run on 256-bit vectors where the processor has them and on 128-bit
// ones otherwise; both must give the same results. A test derived from this fixture runs
// once with the wide path (skipped without AVX2) and once without it.

#include <gtest/gtest.h>

#include "dspfilters/Dsp.h"

namespace testsupport {

class WideSectionsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Dsp::SetWideSectionsEnabled(true);
        if (GetParam() && !Dsp::WideSectionsEnabled()) GTEST_SKIP() << "no AVX2 on this processor";
        Dsp::SetWideSectionsEnabled(GetParam());
    }
    void TearDown() override { Dsp::SetWideSectionsEnabled(true); }
};

} // namespace testsupport
