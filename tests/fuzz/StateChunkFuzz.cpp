// Fuzz target: the state record, as the framework restores it (program files, its preset
// slot) and as a VST3 host hands it over (the component state with the bypass flag behind
// it). Whatever an input does, the values stay in range and the plug-in's own record reads
// back to itself.

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "host/vst3/MemoryStream.h"
#include "vst3/IComponent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto plugin = fuzzsupport::NewInstance();
    iplug::IByteChunk chunk;
    chunk.PutBytes(data, static_cast<int>(size));
    plugin->RestoreState(chunk, 0);
    fuzzsupport::CheckParameters(*plugin);

    vst3host::MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    static_cast<Steinberg::Vst::IComponent*>(plugin.get())->setState(&stream);
    fuzzsupport::CheckParameters(*plugin);

    iplug::IByteChunk first, second;
    if (!plugin->SaveState(first) || plugin->RestoreState(first, 0) != first.Size() ||
        !plugin->SaveState(second) || !first.IsEqual(second))
        std::abort();
    return 0;
}
