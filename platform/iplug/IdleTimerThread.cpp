#include "iplug/IdleTimerThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace iplug {

namespace {

class IdleTimer {
public:
    IdleTimer() {
        mClients.reserve(16);
        mInCall.reserve(4);
        mTimerThreads.reserve(4);
    }
    // Module unload or process exit: no thread of the module may outlive its code.
    ~IdleTimer() { Stop(); }
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;

    void Add(IIdleTimerClient* client) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (std::find(mClients.begin(), mClients.end(), client) == mClients.end()) mClients.push_back(client);
        if (!mThread.joinable()) {
            const std::uint64_t generation = ++mGeneration;
            mThread = std::thread([this, generation] { Run(generation); });
        }
        mWake.notify_all();
    }

    void Remove(IIdleTimerClient* client) {
        std::unique_lock<std::mutex> lock(mMutex);
        std::erase(mClients, client);
        // From inside the client's own call the call is on this stack: nothing to wait for,
        // and the thread cannot join itself (it keeps waiting for clients until stopped).
        if (OnTimerThreadLocked()) return;
        const auto notInCall = [&] {
            return std::find(mInCall.begin(), mInCall.end(), client) == mInCall.end();
        };
        mCallDone.wait(lock, notInCall);
        if (mClients.empty()) StopLocked(lock);
    }

    void Stop() {
        std::unique_lock<std::mutex> lock(mMutex);
        StopLocked(lock);
    }

    bool Running() {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mThread.joinable();
    }

private:
    // A thread runs while the generation it was started with is the current one, so a
    // thread started after a stop never keeps an old one alive.
    void StopLocked(std::unique_lock<std::mutex>& lock) {
        if (!mThread.joinable() || OnTimerThreadLocked()) return;
        ++mGeneration;
        mWake.notify_all();
        std::thread thread = std::move(mThread);
        lock.unlock();
        thread.join();
        lock.lock();
    }

    // Whether the calling thread is a timer thread. Under mMutex.
    bool OnTimerThreadLocked() const {
        return std::find(mTimerThreads.begin(), mTimerThreads.end(), std::this_thread::get_id()) !=
               mTimerThreads.end();
    }

    void Run(std::uint64_t generation) {
        pthread_setname_np(pthread_self(), "idle timer"); // as a host's thread list shows it
        std::vector<IIdleTimerClient*> round;
        round.reserve(16);
        std::unique_lock<std::mutex> lock(mMutex);
        mTimerThreads.push_back(std::this_thread::get_id());
        const auto current = [&] { return generation == mGeneration; };
        auto next = std::chrono::steady_clock::now() + kIdleTimerPeriod;
        while (current()) {
            if (mClients.empty()) {
                mWake.wait(lock, [&] { return !current() || !mClients.empty(); });
                next = std::chrono::steady_clock::now() + kIdleTimerPeriod;
                continue;
            }
            if (mWake.wait_until(lock, next, [&] { return !current(); })) break;
            const auto now = std::chrono::steady_clock::now();
            next += kIdleTimerPeriod;
            if (next <= now) next = now + kIdleTimerPeriod; // no burst of calls after a stall
            round.assign(mClients.begin(), mClients.end());
            for (IIdleTimerClient* client : round) {
                if (!current()) break;
                // Removed since the round began: its owner may be gone.
                if (std::find(mClients.begin(), mClients.end(), client) == mClients.end()) continue;
                mInCall.push_back(client);
                lock.unlock();
                client->OnIdleTimer();
                lock.lock();
                mInCall.erase(std::find(mInCall.begin(), mInCall.end(), client));
                mCallDone.notify_all();
            }
        }
        std::erase(mTimerThreads, std::this_thread::get_id());
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mCallDone;
    std::vector<IIdleTimerClient*> mClients;
    std::vector<IIdleTimerClient*> mInCall; // clients a thread is calling right now
    std::thread mThread;
    // The running timer threads: one, and for a moment two, when a stopped one finishes its
    // last call while the next has started. Kept by id, not in a thread_local: the module is
    // loaded at run time, where a thread_local lives in dynamic TLS, made for every host
    // thread that reaches this code.
    std::vector<std::thread::id> mTimerThreads;
    std::uint64_t mGeneration = 0;
};

IdleTimer& Timer() {
    static IdleTimer timer;
    return timer;
}

} // namespace

void AddIdleTimerClient(IIdleTimerClient* client) {
    if (client) Timer().Add(client);
}

void RemoveIdleTimerClient(IIdleTimerClient* client) {
    if (client) Timer().Remove(client);
}

void StopIdleTimerThread() {
    Timer().Stop();
}

bool IdleTimerThreadRunning() {
    return Timer().Running();
}

} // namespace iplug
