// The module's idle timer thread, driven directly: a client may remove itself from inside its
// own call (an instance torn down by its own idle work), and the thread is still stopped and
// joined from outside afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "iplug/IdleTimerThread.h"
#include "support/WaitFor.h"

namespace {

struct SelfRemovingClient : iplug::IIdleTimerClient {
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    void OnIdleTimer() override {
        ++calls;
        iplug::RemoveIdleTimerClient(this); // on the timer thread: returns at once
        removed = true;
    }
};

} // namespace

TEST(IdleTimerThread, ClientRemovesItselfFromInsideItsCall) {
    SelfRemovingClient client;
    iplug::AddIdleTimerClient(&client);
    ASSERT_TRUE(testsupport::WaitFor([&] { return client.removed.load(); }));
    EXPECT_TRUE(iplug::IdleTimerThreadRunning()); // a removal on the thread does not stop it

    // Three more periods: a removed client is not called again.
    std::this_thread::sleep_for(3 * iplug::kIdleTimerPeriod);
    EXPECT_EQ(client.calls.load(), 1);

    iplug::StopIdleTimerThread();
    EXPECT_FALSE(iplug::IdleTimerThreadRunning());
}
