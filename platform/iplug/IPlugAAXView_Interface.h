#pragma once
// What the framework's AAX editor fills with the host's view container.

#include "aax/AAX_Interfaces.h"

namespace iplug {

class IPlugAAXView_Interface {
public:
    void SetViewContainer(AAX_IViewContainer* container) { mViewContainer = container; }
    AAX_IViewContainer* GetViewContainer() const { return mViewContainer; }

private:
    AAX_IViewContainer* mViewContainer = nullptr;
};

} // namespace iplug
