/*
 * Describes the plug-in to the AAX host by filling one component descriptor with properties and
 * nodes taken from the setup info, then adding it to the effect descriptor. Every call's result is
 * OR-ed into err, so the work goes on after a failure; any nonzero result makes the return value
 * nonzero, though the combined bits need not match a single error code.
 */
#include "iplug/AAX_CIPlugParameters.h"

#include <string>

namespace iplug {

AAX_Result AAX_CIPlugParameters::StaticDescribe(AAX_IEffectDescriptor* descriptor,
                                                const AAX_SIPlugSetupInfo& setupInfo) {
    if (!descriptor) return AAX_ERROR_NULL_OBJECT;
    // A null component ends the call before any property is set.
    AAX_IComponentDescriptor* component = descriptor->NewComponentDescriptor();
    if (!component) return AAX_ERROR_NULL_OBJECT;

    const AAX_SIPlugSetupInfo& s = setupInfo;
    AAX_Result err = AAX_SUCCESS;
    err |= component->AddProperty(AAX_eProperty_ManufacturerID, s.mManufacturerID);
    err |= component->AddProperty(AAX_eProperty_ProductID, s.mProductID);
    err |= component->AddProperty(AAX_eProperty_PlugInID_Native, s.mPluginID);
    err |= component->AddProperty(AAX_eProperty_PlugInID_AudioSuite, s.mAudioSuiteID);
    err |= component->AddProperty(AAX_eProperty_InputStemFormat, s.mInputStemFormat);
    err |= component->AddProperty(AAX_eProperty_OutputStemFormat, s.mOutputStemFormat);
    err |= component->AddProperty(AAX_eProperty_HybridInputStemFormat, s.mHybridInputStemFormat);
    err |= component->AddProperty(AAX_eProperty_HybridOutputStemFormat, s.mHybridOutputStemFormat);
    err |= component->AddProperty(AAX_eProperty_NumAuxOutputStems, s.mNumAuxOutputStems);
    // The flags are passed as 1 or 0.
    err |= component->AddProperty(AAX_eProperty_CanBypass, s.mCanBypass ? 1 : 0);
    err |= component->AddProperty(AAX_eProperty_SupportsSideChainInput, s.mWantsSideChain ? 1 : 0);

    if (s.mNeedsTransport) err |= component->AddNode(AAX_eNodeType_Transport, "Transport", 0);
    if (s.mNeedsGlobalMIDI) err |= component->AddNode(AAX_eNodeType_GlobalMIDI, s.mGlobalMIDINodeName, 0);
    if (s.mNeedsInputMIDI) err |= component->AddNode(AAX_eNodeType_InputMIDI, s.mInputMIDINodeName, 0);
    // Extra MIDI inputs get numbered names and ports after the main one: with name "In" and two
    // extras, "In 2" on port 1 and "In 3" on port 2.
    for (int i = 0; i < s.mNumAdditionalInputMIDINodes; ++i) {
        const std::string name = std::string(s.mInputMIDINodeName) + " " + std::to_string(i + 2);
        err |= component->AddNode(AAX_eNodeType_InputMIDI, name.c_str(), static_cast<std::uint32_t>(i + 1));
    }
    if (s.mNeedsOutputMIDI) err |= component->AddNode(AAX_eNodeType_OutputMIDI, s.mOutputMIDINodeName, 0);
    // A null ID array adds no meters; otherwise it must hold mNumMeters entries.
    for (int i = 0; i < s.mNumMeters && s.mMeterIDs; ++i)
        err |= component->AddNode(AAX_eNodeType_Meter, "Meter", s.mMeterIDs[i]);

    err |= descriptor->AddComponent(component);
    return err;
}

} // namespace iplug
