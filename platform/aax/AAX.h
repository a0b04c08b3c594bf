#pragma once
// Types, result codes and constants of the AAX interfaces that an effect description
// uses: stem formats, plug-in categories, procedure identifiers.

#include <cstdint>

using AAX_Result = std::int32_t;
using AAX_CTypeID = std::uint32_t;
using AAX_EStemFormat = std::uint32_t;

constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;

// A stem format: a format index in the upper 16 bits, the channel count in the lower.
constexpr AAX_EStemFormat AAX_STEM_FORMAT(int index, int channels) {
    return (static_cast<std::uint32_t>(index) << 16) | (static_cast<std::uint32_t>(channels) & 0xFFFF);
}
constexpr AAX_EStemFormat AAX_eStemFormat_Mono = AAX_STEM_FORMAT(0, 1);    // 0x00000001
constexpr AAX_EStemFormat AAX_eStemFormat_Stereo = AAX_STEM_FORMAT(1, 2);  // 0x00010002
constexpr AAX_EStemFormat AAX_eStemFormat_None = AAX_STEM_FORMAT(-100, 0); // 0xFF9C0000
static_assert(AAX_eStemFormat_None == 0xFF9C0000u);

// Plug-in categories (bit flags).
constexpr std::uint32_t AAX_ePlugInCategory_Harmonic =
    0x00000040; // distortion, saturation, harmonic enhancement

// Procedures an effect descriptor registers.
enum AAX_EProcPtrID : int {
    AAX_eProcPtrID_Create_EffectParameters = 0, // creates the effect's parameters object
    AAX_eProcPtrID_Create_EffectGUI = 1,        // creates the effect's editor object
};

class AAX_IEffectParameters;
class AAX_IEffectGUI;
using AAX_CreateEffectParametersProc = AAX_IEffectParameters* (*)();
using AAX_CreateEffectGUIProc = AAX_IEffectGUI* (*)();
// Procedures travel as a generic function pointer, converted back by their identifier.
using AAX_CProcPtr = void (*)();
