#pragma once
// Counts heap allocations made by the current thread while a scope is active, so a
// test can prove that processing allocates nothing.

#include <cstddef>

namespace testsupport {

class AllocCounter {
public:
    AllocCounter();
    ~AllocCounter();
    AllocCounter(const AllocCounter&) = delete;
    AllocCounter& operator=(const AllocCounter&) = delete;
    // Allocations counted on this thread since construction.
    std::size_t Count() const;

private:
    std::size_t mStart;
};

} // namespace testsupport
