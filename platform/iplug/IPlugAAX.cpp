/*
 * Builds the AAX plug-in base, applies the config's latency, and forwards latency changes to any
 * installed host callbacks.
 */
#include "iplug/IPlugAAX.h"

namespace iplug {

IPlugAAX::IPlugAAX(const InstanceInfo& /*info*/, const Config& config) : IPlugAPIBase(config) {
    SetLatency(config.latency);
}

void IPlugAAX::InformHostOfLatency(int samples) {
    if (GetHostCallbacks()) GetHostCallbacks()->OnLatencyChanged(samples);
}

} // namespace iplug
