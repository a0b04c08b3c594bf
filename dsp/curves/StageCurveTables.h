#pragma once
// The 24 stored transfer curves of the analogue stage's table mode: each a monotonically
// falling curve sampled at 2001 evenly spaced inputs, with the cutoff of the low-pass that
// precedes its lookup. Read-only, in static storage.

#include <cstdint>

inline constexpr int kStageCurveTableCount = 24;
inline constexpr int kStageCurveValueCount = 2001;

struct StageCurveTable {
    float minInput;          // input of the first entry
    float maxInput;          // input of the last entry
    float indexScale;        // entries per input unit, (valueCount - 1) / (maxInput - minInput)
    std::int32_t valueCount; // kStageCurveValueCount
    float lowPassHz;         // cutoff of the input low-pass, Hz
    float values[kStageCurveValueCount];
};

extern const StageCurveTable* const StageCurveTables[kStageCurveTableCount];
