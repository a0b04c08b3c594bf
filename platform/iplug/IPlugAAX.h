#pragma once
// Base of a plug-in built for AAX: the API side, the processing side and the framework's
// AAX parameters face in one object. The host creates it through the effect's create
// procedure and destroys it through that face.

#include "iplug/AAX_CIPlugParameters.h"
#include "iplug/IPlugAAXView_Interface.h"
#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugProcessor.h"

namespace iplug {

class IPlugAAX : public IPlugAPIBase, public IPlugProcessor, public AAX_CIPlugParameters {
public:
    IPlugAAX(const InstanceInfo& info, const Config& config);

    // The object the framework's AAX editor fills with the host's view container when
    // its view is created; null (the default) when the plug-in offers none.
    virtual IPlugAAXView_Interface* AaxViewInterface() { return nullptr; }

protected:
    void InformHostOfLatency(int samples) override;
};

} // namespace iplug
