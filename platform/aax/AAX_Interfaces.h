#pragma once
// The AAX objects an effect description talks to: the host's collection, the effect
// descriptor, the component descriptor that one channel configuration becomes, the
// effect's parameters and editor objects, the view container and the host services.

#include <cstdint>

#include "aax/AAX.h"

// Properties of a component descriptor.
enum AAX_EProperty : int {
    AAX_eProperty_ManufacturerID,
    AAX_eProperty_ProductID,
    AAX_eProperty_PlugInID_Native,
    AAX_eProperty_PlugInID_AudioSuite,
    AAX_eProperty_InputStemFormat,
    AAX_eProperty_OutputStemFormat,
    AAX_eProperty_HybridInputStemFormat,
    AAX_eProperty_HybridOutputStemFormat,
    AAX_eProperty_NumAuxOutputStems,
    AAX_eProperty_CanBypass,
    AAX_eProperty_SupportsSideChainInput,
};

// Kinds of data nodes a component can ask for.
enum AAX_ENodeType : int {
    AAX_eNodeType_Transport,
    AAX_eNodeType_GlobalMIDI,
    AAX_eNodeType_InputMIDI,
    AAX_eNodeType_OutputMIDI,
    AAX_eNodeType_Meter,
};

class AAX_IComponentDescriptor {
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result AddProperty(AAX_EProperty property, std::int64_t value) = 0;
    virtual AAX_Result AddNode(AAX_ENodeType type, const char* name, std::uint32_t id) = 0;
};

class AAX_IEffectDescriptor {
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_Result AddName(const char* name) = 0;
    virtual AAX_Result AddCategory(std::uint32_t category) = 0;
    virtual AAX_Result AddProcPtr(AAX_CProcPtr proc, AAX_EProcPtrID id) = 0;
    // Null when the host cannot give one. The effect descriptor owns it.
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
};

class AAX_ICollection {
public:
    virtual ~AAX_ICollection() = default;
    // Null when the host cannot give one. The collection owns it.
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName(const char* name) = 0;
    virtual AAX_Result AddPackageName(const char* name) = 0;
    virtual AAX_Result SetPackageVersion(std::uint32_t version) = 0;
};

// The effect's parameters object, created by the registered procedure and owned by the host.
class AAX_IEffectParameters {
public:
    virtual ~AAX_IEffectParameters() = default;
};

// The host's window for the effect's editor.
class AAX_IViewContainer {
public:
    virtual ~AAX_IViewContainer() = default;
};

// The effect's editor object: bound to its parameters object, then given the view container.
class AAX_IEffectGUI {
public:
    virtual ~AAX_IEffectGUI() = default;
    virtual AAX_Result Initialize(AAX_IEffectParameters* parameters) = 0;
    virtual AAX_Result SetViewContainer(AAX_IViewContainer* container) = 0;
};

// Services the host offers the module; present only while a host has installed them.
class AAX_IHostServices {
public:
    virtual ~AAX_IHostServices() = default;
    virtual void HandleAssertFailure(const char* file, int line, const char* note) = 0;
};

void AAX_SetHostServices(AAX_IHostServices* services);
AAX_IHostServices* AAX_GetHostServices();

// Reports a failed condition to the host services, when present, with the condition's text.
#define AAX_ASSERT(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            if (AAX_IHostServices* aaxServices_ = AAX_GetHostServices())                                     \
                aaxServices_->HandleAssertFailure(__FILE__, __LINE__, #condition);                           \
    } while (false)
