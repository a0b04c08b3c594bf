#pragma once
// Base of the limiter's delay lines. It holds nothing itself; its one virtual operation, the
// destructor, lets owners delete a line through this base.

class CircularBuffer {
public:
    CircularBuffer() = default;
    CircularBuffer(const CircularBuffer&) = default;
    CircularBuffer& operator=(const CircularBuffer&) = default;
    virtual ~CircularBuffer() {}
};
