#pragma once
// The host's state stream: a growable byte buffer with a read/write position.

#include <cstdint>
#include <vector>

#include "host/vst3/HostObject.h"
#include "vst3/IBStream.h"

namespace vst3host {

class MemoryStream final : public HostObject<Steinberg::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) {}

    // Hands out at most this many bytes per read, as some hosts' streams do (0: no limit).
    void SetMaxReadPerCall(int bytes) { mMaxRead = bytes; }

    const std::vector<std::uint8_t>& Bytes() const { return mBytes; }
    void Rewind() { mPos = 0; }

    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes,
                             Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult tell(Steinberg::int64* pos) override;

private:
    std::vector<std::uint8_t> mBytes;
    std::int64_t mPos = 0;
    int mMaxRead = 0;
};

} // namespace vst3host
