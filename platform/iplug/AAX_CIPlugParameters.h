#pragma once
// The framework's AAX parameters object (the face an AAX create procedure returns) and
// its static describe routine, which turns one setup record into a component
// descriptor with properties and data nodes.

#include <cstdint>

#include "aax/AAX_Interfaces.h"

namespace iplug {

// One channel configuration as the describe routine registers it.
struct AAX_SIPlugSetupInfo {
    bool mNeedsGlobalMIDI = false;
    const char* mGlobalMIDINodeName = "GlobalMIDI";
    bool mNeedsInputMIDI = false;
    const char* mInputMIDINodeName = "InputMIDI";
    bool mNeedsOutputMIDI = false;
    const char* mOutputMIDINodeName = "OutputMIDI";
    bool mNeedsTransport = false; // adds the "Transport" node
    int mNumMeters = 0;
    const AAX_CTypeID* mMeterIDs = nullptr;
    int mNumAdditionalInputMIDINodes = 0;
    AAX_EStemFormat mInputStemFormat = AAX_eStemFormat_Mono;
    AAX_EStemFormat mOutputStemFormat = AAX_eStemFormat_Mono;
    int mNumAuxOutputStems = 0;
    AAX_EStemFormat mHybridInputStemFormat = AAX_eStemFormat_None;
    AAX_EStemFormat mHybridOutputStemFormat = AAX_eStemFormat_None;
    bool mWantsSideChain = false;
    bool mCanBypass = true;
    AAX_CTypeID mManufacturerID = 0;
    AAX_CTypeID mProductID = 0;
    AAX_CTypeID mPluginID = 0;     // native plug-in type
    AAX_CTypeID mAudioSuiteID = 0; // AudioSuite plug-in type
};

class AAX_CIPlugParameters : public AAX_IEffectParameters {
public:
    // Registers one component on the effect descriptor: its identifiers, stem
    // formats, bypass and side-chain properties, and the data nodes the record asks
    // for. Returns the OR of the failed calls' codes (-20004 when the descriptor gives
    // no component descriptor).
    static AAX_Result StaticDescribe(AAX_IEffectDescriptor* descriptor, const AAX_SIPlugSetupInfo& setupInfo);
};

} // namespace iplug
