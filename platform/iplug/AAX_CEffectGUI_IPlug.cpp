/*
 * Implements the AAX editor: Initialize must bind it to an IPlugAAX before SetViewContainer can
 * pass the host's container on.
 */
#include "iplug/AAX_CEffectGUI_IPlug.h"

#include "iplug/IPlugAAX.h"

namespace iplug {

AAX_IEffectGUI* AAX_CEffectGUI_IPlug::Create() {
    return new AAX_CEffectGUI_IPlug();
}

AAX_Result AAX_CEffectGUI_IPlug::Initialize(AAX_IEffectParameters* parameters) {
    mPlugin = dynamic_cast<IPlugAAX*>(parameters);
    return mPlugin ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectGUI_IPlug::SetViewContainer(AAX_IViewContainer* container) {
    if (!mPlugin) return AAX_ERROR_NULL_OBJECT;
    // A plug-in without a view interface drops the container but still reports success.
    if (IPlugAAXView_Interface* view = mPlugin->AaxViewInterface()) view->SetViewContainer(container);
    return AAX_SUCCESS;
}

} // namespace iplug
