#pragma once
// Growable byte buffer for state records and preset files. Integers are stored
// little-endian whatever the processor, so a record reads the same everywhere.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace iplug {

class IByteChunk {
public:
    IByteChunk() = default;

    // Appends size bytes; returns the new size.
    int PutBytes(const void* data, int size) {
        if (size <= 0) return Size();
        // Grow, then copy: g++ 12 at -O3 misreads a small insert into an empty vector as an
        // overflow (-Wstringop-overflow) wherever this is inlined.
        const size_t oldSize = mBytes.size();
        mBytes.resize(oldSize + static_cast<size_t>(size));
        std::memcpy(mBytes.data() + oldSize, data, static_cast<size_t>(size));
        return Size();
    }

    // Copies size bytes from startPos into dst; returns the position behind them, or -1
    // when the chunk holds too few bytes there.
    int GetBytes(void* dst, int size, int startPos) const {
        if (startPos < 0 || size < 0) return -1;
        const int64_t end = static_cast<int64_t>(startPos) + size;
        if (end > Size()) return -1;
        if (size > 0) std::memcpy(dst, mBytes.data() + startPos, static_cast<size_t>(size));
        return static_cast<int>(end);
    }

    // Arithmetic values, little-endian.
    template <typename T> int Put(const T* value) {
        static_assert(std::is_arithmetic_v<T>);
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
        return PutBytes(bytes, static_cast<int>(sizeof(T)));
    }

    template <typename T> int Get(T* value, int startPos) const {
        static_assert(std::is_arithmetic_v<T>);
        uint8_t bytes[sizeof(T)];
        const int pos = GetBytes(bytes, static_cast<int>(sizeof(T)), startPos);
        if (pos < 0) return -1;
        if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(value, bytes, sizeof(T));
        return pos;
    }

    // A string as a 32-bit length followed by its bytes.
    int PutStr(const std::string& s) {
        const int32_t n = static_cast<int32_t>(s.size());
        Put(&n);
        return PutBytes(s.data(), n);
    }

    int PutChunk(const IByteChunk& other) { return PutBytes(other.GetData(), other.Size()); }

    void Clear() { mBytes.clear(); }
    int Size() const { return static_cast<int>(mBytes.size()); }
    int Resize(int newSize) {
        mBytes.resize(static_cast<size_t>(newSize > 0 ? newSize : 0));
        return Size();
    }
    uint8_t* GetData() { return mBytes.data(); }
    const uint8_t* GetData() const { return mBytes.data(); }
    bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

} // namespace iplug
