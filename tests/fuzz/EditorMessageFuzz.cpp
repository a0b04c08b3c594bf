// Fuzz target: messages from the editor page. The first byte chooses the way in: a message
// object as the page hands it to IPlugSendMsg (the framework's dispatch, then the plug-in's
// handler), or one of the plug-in's tags with the rest of the input as its payload, so that
// the payload readers are reached without a base64 detour.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr int kTags[] = {101, 102, 999, -99};
    const auto plugin = fuzzsupport::NewInstance();
    const unsigned way = data[0] % 5u;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (way == 0)
        plugin->OnMessageFromWebView(text);
    else
        plugin->HandleEditorMessage(kTags[way - 1], -1, static_cast<int>(text.size()), text.data());
    fuzzsupport::CheckParameters(*plugin);
    fuzzsupport::ClearDataFolder();
    return 0;
}
