/*
 * Routes the plain and aligned global operator new forms through two helpers that keep per-thread
 * tallies, and every listed delete form through free. AllocCounter notes the tally when it is
 * built, and while any counter lives on the thread each allocation raises it, so Count is the
 * difference. FailLargeAllocations sets a size at which allocation throws bad_alloc before
 * anything is counted or taken from malloc.
 */
#include "support/AllocCounter.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t tAllocations = 0;
thread_local int tActive = 0;
thread_local std::size_t tFailFrom = SIZE_MAX;
thread_local std::size_t tRefused = 0;

void RefuseIfLarge(std::size_t size) {
    // SIZE_MAX means no limit, since no real request reaches it.
    if (size < tFailFrom) return;
    ++tRefused;
    throw std::bad_alloc();
}

void* CountedAlloc(std::size_t size) {
    RefuseIfLarge(size);
    // Nested counters share one tally, so each one reads everything allocated since its own start.
    if (tActive > 0) ++tAllocations;
    // malloc(0) may return null, which would look like a failure here.
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
    RefuseIfLarge(size);
    if (tActive > 0) ++tAllocations;
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at 16 rounds up to
    // 32, and 0 becomes one alignment unit.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size) {
    return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return CountedAlignedAlloc(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return CountedAlignedAlloc(size, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace testsupport {

AllocCounter::AllocCounter() : mStart(tAllocations) {
    ++tActive;
}
AllocCounter::~AllocCounter() {
    --tActive;
}
std::size_t AllocCounter::Count() const {
    return tAllocations - mStart;
}

FailLargeAllocations::FailLargeAllocations(std::size_t minBytes) {
    tFailFrom = minBytes;
    tRefused = 0;
}
FailLargeAllocations::~FailLargeAllocations() {
    // This restores no limit rather than an outer scope's threshold.
    tFailFrom = SIZE_MAX;
}
std::size_t FailLargeAllocations::Refused() const {
    return tRefused;
}

} // namespace testsupport
