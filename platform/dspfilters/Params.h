#pragma once

#include <initializer_list>
// Parameter identifiers, descriptions and the parameter list of a filter object.

namespace Dsp {

// Identifiers for setting a single parameter (Filter::setParamById) and describing a list.
enum ParamID {
    idSampleRate = 0, // Hz
    idFrequency = 1,  // cutoff or centre frequency, Hz
    idQ = 2,          // quality factor
    idBandwidth = 3,  // octaves
    idGain = 5,       // dB
    idSlope = 6,      // shelf slope S
    idOrder = 7,      // filter order
};

// What a design does to the spectrum; owners use it to tell designs apart without knowing
// their classes (a band-pass, for instance, is fed a wider band than a band-stop).
enum Kind {
    kindLowPass = 0,
    kindHighPass = 1,
    kindBandPass = 2,
    kindBandStop = 3,
    kindLowShelf = 4,
    kindHighShelf = 5,
    kindBandShelf = 6,
    kindOther = 7, // all-pass
};

// A design class's kKind; kindOther for a design that declares none.
template <class DesignClass> constexpr Kind KindOf() {
    if constexpr (requires { DesignClass::kKind; })
        return DesignClass::kKind;
    else
        return kindOther;
}

struct ParamInfo {
    ParamID id;
    const char* name;
    const char* unit;
    double defaultValue;
};

// Entry 0 is the sample rate; the design's parameters follow in its own order.
constexpr int kMaxParameters = 8;

struct Params {
    double value[kMaxParameters] = {};

    double& operator[](int index) { return value[index]; }
    double operator[](int index) const { return value[index]; }

    // A parameter list in the design's order (sample rate first); the rest stay 0.
    static Params From(std::initializer_list<double> values) {
        Params p;
        int i = 0;
        for (double v : values)
            if (i < kMaxParameters) p.value[i++] = v;
        return p;
    }
};

// Descriptions shared by the designs.
namespace ParamInfos {
constexpr ParamInfo kSampleRate{idSampleRate, "Sample Rate", "Hz", 44100.0};
constexpr ParamInfo kCutoffFrequency{idFrequency, "Cutoff Frequency", "Hz", 1000.0};
constexpr ParamInfo kCenterFrequency{idFrequency, "Center Frequency", "Hz", 1000.0};
constexpr ParamInfo kQ{idQ, "Q", "", 0.7071067811865476};
constexpr ParamInfo kBandwidth{idBandwidth, "Bandwidth (Octaves)", "octaves", 1.0};
constexpr ParamInfo kGain{idGain, "Gain", "dB", -6.0};
constexpr ParamInfo kSlope{idSlope, "Slope", "", 1.0};
constexpr ParamInfo kOrder{idOrder, "Order", "", 1.0};
} // namespace ParamInfos

} // namespace Dsp
