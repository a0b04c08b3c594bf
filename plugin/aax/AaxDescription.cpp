/*
 * Registers the plug-in's one AAX effect with a host collection. DescribeEffects builds one
 * descriptor and adds the names, the category, one component per channel configuration parsed from
 * the channel I/O string, and the two create procedures. It then adds the effect, the maker and
 * the version to the collection. DescribeIoConfig fills each component's setup record, using
 * AaxStemFormats to turn the first input and output bus widths into stem formats. Every call's
 * result is ORed into one code, so later calls still run after a failure and the return value
 * shows every failed code.
 */
#include "plugin/aax/AaxDescription.h"

#include <sstream>
#include <string>
#include <vector>

#include "iplug/AAX_CEffectGUI_IPlug.h"
#include "iplug/IPlugConstants.h"
#include "plugin/Ferrovane.h"

AAX_EStemFormat AaxStemFormats(int nChannels) {
    switch (nChannels) {
    case 1:
        return AAX_eStemFormat_Mono; // 0x00000001
    case 2:
        return AAX_eStemFormat_Stereo; // 0x00010002
    case 3:
        return AAX_STEM_FORMAT(2, 3); // 0x00020003
    case 4:
        return AAX_STEM_FORMAT(14, 4); // 0x000E0004
    case 5:
        return AAX_STEM_FORMAT(5, 5); // 0x00050005
    case 6:
        return AAX_STEM_FORMAT(6, 6); // 0x00060006
    case 7:
        return AAX_STEM_FORMAT(11, 7); // 0x000B0007
    case 8:
        return AAX_STEM_FORMAT(12, 8); // 0x000C0008
    case 9:
        return AAX_STEM_FORMAT(18, 9); // 0x00120009
    case 10:
        return AAX_STEM_FORMAT(13, 10); // 0x000D000A
    case 16:
        return AAX_STEM_FORMAT(19, 16); // 0x00130010
    // Zero, negative, 11 to 15 and above 16 channels all land here; DescribeIoConfig passes 0 for
    // a configuration with no bus on that side.
    default:
        return AAX_eStemFormat_None; // 0xFF9C0000
    }
}

void DescribeIoConfig(const iplug::IOConfig& config, AAX_CTypeID nativeTypeID, AAX_CTypeID audioSuiteTypeID,
                      iplug::AAX_SIPlugSetupInfo& setupInfo) {
    setupInfo.mInputStemFormat = AaxStemFormats(config.inputBuses.empty() ? 0 : config.inputBuses[0]);
    setupInfo.mOutputStemFormat = AaxStemFormats(config.outputBuses.empty() ? 0 : config.outputBuses[0]);
    // One output bus gives 0 auxiliary stems, and each further output bus adds one.
    setupInfo.mNumAuxOutputStems = static_cast<int>(config.outputBuses.size()) - 1;
    setupInfo.mManufacturerID = static_cast<AAX_CTypeID>(ferrovane::kMfrID);
    setupInfo.mProductID = static_cast<AAX_CTypeID>(ferrovane::kUniqueID);
    setupInfo.mPluginID = nativeTypeID;
    setupInfo.mAudioSuiteID = audioSuiteTypeID;
    setupInfo.mCanBypass = true;
    setupInfo.mNeedsInputMIDI = false;
    setupInfo.mNeedsOutputMIDI = false;
    setupInfo.mNeedsTransport = true;
}

AAX_Result DescribeEffects(AAX_ICollection* collection) {
    // A null collection is handled like one that gives no descriptor: both return the null-object
    // error before anything is registered.
    AAX_IEffectDescriptor* descriptor = collection ? collection->NewDescriptor() : nullptr;
    if (!descriptor) return AAX_ERROR_NULL_OBJECT;

    AAX_Result err = AAX_SUCCESS;

    // One name per line of the plug-in name, up to the first empty line.
    std::istringstream names(ferrovane::kPluginName);
    for (std::string line; std::getline(names, line) && !line.empty();) {
        err |= descriptor->AddName(line.c_str());
        err |= collection->AddPackageName(line.c_str());
    }

    err |= descriptor->AddCategory(ferrovane::aax::kCategory);

    std::vector<iplug::IOConfig> configs;
    iplug::ParseChannelIOStr(ferrovane::kChannelIO, configs);
    for (size_t i = 0; i < configs.size(); ++i) {
        // A configuration with more than one input bus would need a side-chain
        // description; "1-1 2-2" has none.
        if (configs[i].inputBuses.size() > 1) continue;
        // The record's defaults: no MIDI, meters, hybrid stems or side chain.
        iplug::AAX_SIPlugSetupInfo setupInfo;
        // The index counts skipped configurations too, and it is added to the whole four-character
        // code, so it lands on the last character: configuration 0 gets "IEF1" and "IEA1",
        // configuration 1 gets "IEF2" and "IEA2".
        const auto n = static_cast<AAX_CTypeID>(i);
        DescribeIoConfig(configs[i], static_cast<AAX_CTypeID>(iplug::FourCC("IEF1")) + n,
                         static_cast<AAX_CTypeID>(iplug::FourCC("IEA1")) + n, setupInfo);
        err |= iplug::AAX_CIPlugParameters::StaticDescribe(descriptor, setupInfo);
        // Once err is non-zero it stays so, so this assertion fires for the configuration that
        // failed and for every later one.
        AAX_ASSERT(err == AAX_SUCCESS);
    }

    err |= descriptor->AddProcPtr(reinterpret_cast<AAX_CProcPtr>(&CreateAaxInstance),
                                  AAX_eProcPtrID_Create_EffectParameters);
    err |= descriptor->AddProcPtr(reinterpret_cast<AAX_CProcPtr>(&iplug::AAX_CEffectGUI_IPlug::Create),
                                  AAX_eProcPtrID_Create_EffectGUI);

    // The effect is registered only when every earlier call succeeded; the maker name and package
    // version below are set either way.
    if (err == AAX_SUCCESS) {
        err |= collection->AddEffect(ferrovane::aax::kEffectID, descriptor);
        AAX_ASSERT(err == AAX_SUCCESS);
    }

    err |= collection->SetManufacturerName(ferrovane::kMfrName);
    err |= collection->SetPackageVersion(static_cast<std::uint32_t>(ferrovane::kVersion));
    return err;
}
