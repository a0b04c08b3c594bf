#pragma once
// The AAX description of the effect: what the module's AAX entry point registers with
// the host's collection (names, category, channel configurations with their stem
// formats and type identifiers, the create procedures, maker and version).

#include "aax/AAX_Interfaces.h"
#include "iplug/AAX_CIPlugParameters.h"
#include "iplug/IPluginBase.h"

namespace ferrovane::aax {
inline constexpr const char* kEffectID = "com.Ostrel.aax.Ferrovane";
inline constexpr std::uint32_t kCategory = AAX_ePlugInCategory_Harmonic; // 0x40
} // namespace ferrovane::aax

// The stem-format code for a bus of nChannels channels (1 to 16); "none" for any
// other count and for 11 to 15.
AAX_EStemFormat AaxStemFormats(int nChannels);

// Fills the setup record for one parsed channel configuration: stem formats of its
// first input and output bus, auxiliary output stems, the maker, product and type
// identifiers, bypass and transport.
void DescribeIoConfig(const iplug::IOConfig& config, AAX_CTypeID nativeTypeID, AAX_CTypeID audioSuiteTypeID,
                      iplug::AAX_SIPlugSetupInfo& setupInfo);

// Describes the one effect of the module to the host's collection. Returns 0, the OR
// of the failed calls' codes, or -20004 when the collection gives no descriptor.
AAX_Result DescribeEffects(AAX_ICollection* collection);

// The procedure that creates the effect's parameters object: a new plug-in object as
// its AAX parameters face (null stays null).
iplug::AAX_CIPlugParameters* CreateAaxInstance();
