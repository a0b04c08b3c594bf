/*
 * Keeps a state record in memory for a plug-in to read or write through IBStream. Read and write
 * work at one shared position that seek and tell move, and writes grow the buffer as needed.
 */
#include "host/vst3/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace vst3host {

using namespace Steinberg;

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead) *numBytesRead = 0;
    if (!buffer || numBytes < 0) return kInvalidArgument;
    const auto available = static_cast<int64>(mBytes.size()) - mPos;
    // Example: with 4 bytes left and 10 asked, 4 are read. A position past the end makes available
    // negative, so 0 bytes are read and the call still returns kResultOk.
    int64 n = std::clamp<int64>(available, 0, numBytes);
    if (mMaxRead > 0) n = std::min<int64>(n, mMaxRead);
    if (n > 0) std::memcpy(buffer, mBytes.data() + mPos, static_cast<size_t>(n));
    mPos += n;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten) *numBytesWritten = 0;
    if (!buffer || numBytes < 0) return kInvalidArgument;
    const auto end = static_cast<size_t>(mPos) + static_cast<size_t>(numBytes);
    // Writing after a seek past the end grows the buffer, and the gap is filled with zero bytes.
    if (end > mBytes.size()) mBytes.resize(end);
    std::memcpy(mBytes.data() + mPos, buffer, static_cast<size_t>(numBytes));
    mPos = static_cast<int64>(end);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == IBStream::kIBSeekCur)
        base = mPos;
    else if (mode == IBStream::kIBSeekEnd)
        base = static_cast<int64>(mBytes.size());
    else if (mode != IBStream::kIBSeekSet)
        return kInvalidArgument;
    // Only positions before the start are refused; positions past the end are allowed.
    if (base + pos < 0) return kInvalidArgument;
    mPos = base + pos;
    if (result) *result = mPos;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = mPos;
    return kResultOk;
}

} // namespace vst3host
