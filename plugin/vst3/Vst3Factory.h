#pragma once
// The VST3 registration of the plug-in: class identifier, factory and class
// information, and the create callback. The module exports GetPluginFactory.

#include "vst3/CPluginFactory.h"
#include "vst3/FUID.h"

namespace ferrovane::vst3 {

// Class identifier: two words of its own, then the maker code 'Ostl' and the plug-in code 'xAdP'.
inline constexpr Steinberg::FUID kPluginClassId(0xF2AEE70D, 0x00DE4F4E, 0x4F73746C, 0x78416450);

inline constexpr const char* kVendor = "Ostrel";
// The maker's addresses; the .invalid domain never resolves.
inline constexpr const char* kVendorUrl = "https://www.ostrel.invalid";
inline constexpr const char* kVendorEmail = "info@ostrel.invalid";
inline constexpr Steinberg::int32 kFactoryFlags = Steinberg::PFactoryInfo::kUnicode; // 16

inline constexpr const char* kClassCategory = "Audio Module Class";
inline constexpr Steinberg::uint32 kClassFlags = 2; // simple mode supported
inline constexpr const char* kSubCategories = "Fx|Distortion";
inline constexpr const char* kSdkVersion = "VST 3.7.12";

// The factory information record (vendor, URL, e-mail, flags).
Steinberg::PFactoryInfo MakeFactoryInfo();
// The class information, filled once per process.
const Steinberg::PClassInfo2& ClassInfo();

// The factory's create callback: a new plug-in object, handed out as its
// audio-processor face with one reference. The context is ignored.
Steinberg::FUnknown* CreateVst3Instance(void* context);

} // namespace ferrovane::vst3

// The module's factory entry point: the same factory on every call, with one more
// reference each time; a new one after the host released the last reference.
extern "C" __attribute__((visibility("default"))) Steinberg::IPluginFactory* GetPluginFactory();
