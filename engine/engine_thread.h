#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

namespace snipwell {

// Tests only: when set to n > 0, the n-th thread start from then on fails as a start refused
// by the system (a process limit) does; every start counts it down.
inline std::atomic<int> g_nFailThreadStartForTesting{0};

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
    // Throws std::system_error when the system refuses the thread.
    template <typename Fn>
    void Start(Fn&& fn) {
        if (!TryStart(std::forward<Fn>(fn)))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }

    // Start() that says false, with nothing started, when the system refuses the thread.
    template <typename Fn>
    bool TryStart(Fn&& fn) {
        Join();
        if (g_nFailThreadStartForTesting.load() > 0 && g_nFailThreadStartForTesting.fetch_sub(1) == 1)
            return false;
        m_finished.store(false, std::memory_order_release);
        try {
            m_thread = std::thread([this, f = std::forward<Fn>(fn)]() mutable {
                try {
                    f();
                } catch (...) {
                }
                m_finished.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            m_finished.store(true, std::memory_order_release);
            return false;
        }
        return true;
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
