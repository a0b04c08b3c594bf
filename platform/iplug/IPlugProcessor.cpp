#include "iplug/IPlugProcessor.h"

#include <algorithm>
#include <cctype>

namespace iplug {

void IPlugProcessor::SetLatency(int samples) {
    // Hosts restart processing on a latency report, so only a change is reported.
    if (mLatency.exchange(samples, std::memory_order_relaxed) != samples) InformHostOfLatency(samples);
}

void IPlugProcessor::SetHost(const std::string& name) {
    mHostName = name;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    mHost = lower.find("logic") != std::string::npos ? kHostLogic : kHostUnknown;
}

} // namespace iplug
