/*
 * Holds the installed host services in an atomic global; null until a host installs them.
 */
#include <atomic>

#include "aax/AAX_Interfaces.h"

namespace {
std::atomic<AAX_IHostServices*> gHostServices{nullptr};
}

void AAX_SetHostServices(AAX_IHostServices* services) {
    gHostServices.store(services);
}

AAX_IHostServices* AAX_GetHostServices() {
    return gHostServices.load();
}
