#pragma once
// The host's component handler: records the edits and restart requests a plug-in sends.
// Calls may come from any thread of the plug-in's; recording is guarded by a lock.

#include <mutex>
#include <string>
#include <vector>

#include "host/vst3/HostObject.h"
#include "vst3/IEditController.h"

namespace vst3host {

class ComponentHandler final : public HostObject<Steinberg::Vst::IComponentHandler> {
public:
    struct Edit {
        char kind; // 'b' begin, 'p' perform, 'e' end
        Steinberg::Vst::ParamID id;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id,
                                   Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override;

    std::vector<Edit> Edits() const;
    std::vector<Steinberg::int32> Restarts() const;
    void Clear();

private:
    mutable std::mutex mMutex;
    std::vector<Edit> mEdits;
    std::vector<Steinberg::int32> mRestarts;
};

} // namespace vst3host
