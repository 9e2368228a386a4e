#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

namespace snipwell {

// A worker thread of the engine that can be waited for with a bound. Workers are never
// terminated: every wait inside them polls the run flag, so once the run is stopped they end
// on their own within a few milliseconds, and a bounded wait that runs out is followed by a
// plain join.
//
// Start() and Join() are called by the thread that owns the object (the one that started it);
// Finished() and WaitFor() may be called from any thread.
class EngineThread {
public:
    EngineThread() = default;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;
    ~EngineThread() { Join(); }

    // Starts fn on a new thread. A thread started earlier is joined first. An exception that
    // escapes fn ends the thread quietly (every stage reports its own failures before that).
    template <typename Fn>
    void Start(Fn&& fn) {
        Join();
        m_finished.store(false, std::memory_order_release);
        m_thread = std::thread([this, f = std::forward<Fn>(fn)]() mutable {
            try {
                f();
            } catch (...) {
            }
            m_finished.store(true, std::memory_order_release);
        });
    }

    // True when no thread was started or the started one has returned from its routine.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    bool Started() const { return m_thread.joinable(); }

    // Polls in 1 ms steps for at most timeoutMs; true when the thread has finished.
    bool WaitFor(std::uint32_t timeoutMs) const {
        for (std::uint32_t waited = 0; !Finished(); ++waited) {
            if (waited >= timeoutMs) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_finished{true};
};

}  // namespace snipwell
