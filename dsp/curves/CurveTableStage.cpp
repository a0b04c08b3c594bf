#include "dsp/curves/CurveTableStage.h"

#include "dsp/curves/StageCurveTables.h"

void CurveTableStage::SetupCurveTableStage() {
    tableIndex = 0;
    cutoffHz = StageCurveTables[tableIndex]->lowPassHz;
    inputLowPass.SetLowPass(cutoffHz, tableRate);
    scaleHigh = 100000.0;
    scaleLow = 820.0;
    inputBias = 1.205726;
    dcBlocker.SetHighPass(10.0, tableRate);
    outputOffset = 350.0;
}

double CurveTableStage::LookUp(double u) const {
    // An index outside 0..23 falls back to table 0 rather than reading past the pointer table.
    const int index = (tableIndex >= 0 && tableIndex < kStageCurveTableCount) ? tableIndex : 0;
    const StageCurveTable& t = *StageCurveTables[index];
    const double e = static_cast<double>(t.indexScale) * ((u - inputBias) - static_cast<double>(t.minInput));
    const int lastEntry = t.valueCount - 1;
    // Range tests in double before any conversion to int (a huge or not-a-number e has no int).
    if (!(e > -1.0)) return t.values[0];
    if (e >= static_cast<double>(lastEntry)) return t.values[lastEntry];
    const int i = static_cast<int>(e); // toward zero: 0 for -1 < e < 0, which extrapolates
    const double f = e - static_cast<double>(i);
    return (1.0 - f) * static_cast<double>(t.values[i]) + f * static_cast<double>(t.values[i + 1]);
}

double CurveTableStage::ProcessCurveTableStage(double x) {
    const double u = inputLowPass.Step(x);
    const double c = LookUp(u);
    double y = inputBias * scaleHigh / scaleLow - outputOffset + c;
    if (!dcBlockOff) y = dcBlocker.Step(y);
    return y;
}
