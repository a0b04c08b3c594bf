#pragma once
// The framework's AAX editor object: bound to the plug-in's parameters object, it
// stores the host's view container in the object the plug-in offers for it.

#include "aax/AAX_Interfaces.h"

namespace iplug {

class IPlugAAX;

class AAX_CEffectGUI_IPlug final : public AAX_IEffectGUI {
public:
    // The editor creation procedure an effect description registers.
    static AAX_IEffectGUI* Create();

    AAX_Result Initialize(AAX_IEffectParameters* parameters) override;
    // Asks the plug-in for its view interface and, when it offers one, stores the container there.
    AAX_Result SetViewContainer(AAX_IViewContainer* container) override;

private:
    IPlugAAX* mPlugin = nullptr;
};

} // namespace iplug
