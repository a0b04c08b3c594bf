#pragma once
// Scalar, string and result types of the VST3 binary interface on this platform.
// Sizes and values match what VST3 hosts built for Linux x86-64 expect.

#include <cstdint>

namespace Steinberg {

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using TUID = char[16];
using FIDString = const char8*;

// Result codes as Linux and macOS hosts use them (Windows uses COM HRESULTs).
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

static_assert(sizeof(TUID) == 16 && sizeof(String128) == 256 && sizeof(TBool) == 1);

namespace Vst {

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using TQuarterNotes = double;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using SpeakerArrangement = uint64;
using CString = const char8*;

// "No parameter" in a ParamID field.
constexpr ParamID kNoParamId = 0xFFFFFFFF;

} // namespace Vst
} // namespace Steinberg
