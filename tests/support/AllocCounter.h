#pragma once
// Counts heap allocations made by the current thread while a scope is active, so a
// test can prove that processing allocates nothing; and makes large allocations fail,
// so a test can show what running out of memory does. Both replace the global
// operator new, which a loaded plug-in module uses too.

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

// While it lives, every allocation of at least minBytes on this thread throws
// std::bad_alloc, as it does when memory runs out. Scopes do not nest.
class FailLargeAllocations {
public:
    explicit FailLargeAllocations(std::size_t minBytes);
    ~FailLargeAllocations();
    FailLargeAllocations(const FailLargeAllocations&) = delete;
    FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
    // Allocations refused on this thread since construction.
    std::size_t Refused() const;
};

} // namespace testsupport
