// Fuzz target: the preferences reader, on the bytes of "preferences.json".

#include <cstdint>
#include <fstream>

#include "FuzzSupport.h"
#include "plugin/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // DataFolder names a subfolder that the temporary root does not yet hold, so the file could
    // not be made without this.
    std::filesystem::create_directories(fuzzsupport::DataFolder());
    {
        // The closing scope flushes every byte before LoadPreferences reads the file.
        std::ofstream file(fuzzsupport::DataFolder() / "preferences.json",
                           std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)LoadPreferences();
    return 0;
}
