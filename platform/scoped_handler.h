#pragma once

#include <functional>
#include <utility>

namespace snipwell {

// A seam for tests around one of the desktop's services (message boxes, opening files,
// properties windows, the folder browser). While an object lives, Current() holds its handler
// and the service hands its request there instead of to the desktop; the handler's result is
// the answer. Objects stack: the one made last answers, and its end brings back the one before.
// Tag tells apart seams that share a signature. Made and ended on the window thread.
template <typename Signature, typename Tag>
class ScopedHandler {
public:
    using Handler = std::function<Signature>;

    explicit ScopedHandler(Handler handler) : m_previous(std::exchange(Current(), std::move(handler))) {}
    ~ScopedHandler() { Current() = std::move(m_previous); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

    // The handler in force; empty when no object lives.
    static Handler& Current() {
        static Handler s_handler;
        return s_handler;
    }

private:
    Handler m_previous;
};

}  // namespace snipwell
