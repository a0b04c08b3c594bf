// Fuzz target: the ".fxp" program-file reader, on the bytes of a file.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "iplug/IPlugFxp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto plugin = fuzzsupport::NewInstance();
    iplug::IByteChunk file;
    file.PutBytes(data, static_cast<int>(size));
    std::string error;
    iplug::LoadProgramFromBytes(*plugin, file, &error);
    fuzzsupport::CheckParameters(*plugin);
    return 0;
}
