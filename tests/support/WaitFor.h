#pragma once
// Waiting for something another thread does (the plug-in's idle timer, an audio thread).

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Generous enough for a loaded machine and the sanitizer builds, where a 50 ms timer tick
// can come late: tests that must see something happen wait this long at most.
inline constexpr std::chrono::milliseconds kEventDeadline{2000};

// Polls the condition until it holds (true) or the deadline has passed (false).
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = kEventDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
