// The AAX deliverable's create procedure and editor view interface of the plug-in.

#include "plugin/Ferrovane.h"
#include "plugin/aax/AaxDescription.h"

iplug::AAX_CIPlugParameters* CreateAaxInstance() {
    return CreatePluginInstance(iplug::InstanceInfo{});
}

iplug::IPlugAAXView_Interface* Ferrovane::AaxViewInterface() {
    return &viewInterface;
}
