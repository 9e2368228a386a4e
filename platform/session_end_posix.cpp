// SIGTERM and SIGHUP turned into a call on the window thread: the handler only writes a byte
// into a pipe (all it may safely do), and a socket notifier on the pipe's other end emits
// the signal from the event loop.
#include "platform/session_end.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace snipwell {
namespace {

int g_wakeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP};

extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

struct SessionEndSignals::Impl {
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(kSignals)] = {};
    bool active = false;
};

SessionEndSignals::SessionEndSignals() : m_pImpl(std::make_unique<Impl>()) {
    if (g_wakeFds[0] >= 0) return;  // another object has them
    if (::pipe2(g_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wakeFds[0] = g_wakeFds[1] = -1;
        return;
    }
    m_pImpl->notifier = std::make_unique<QSocketNotifier>(g_wakeFds[0], QSocketNotifier::Read);
    connect(m_pImpl->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[64];
        while (::read(g_wakeFds[0], bytes, sizeof bytes) > 0) {
        }
        emit endRequested();
    });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &m_pImpl->previous[i]);
    m_pImpl->active = true;
}

SessionEndSignals::~SessionEndSignals() {
    if (!m_pImpl->active) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &m_pImpl->previous[i], nullptr);
    m_pImpl->notifier.reset();
    ::close(g_wakeFds[0]);
    ::close(g_wakeFds[1]);
    g_wakeFds[0] = g_wakeFds[1] = -1;
}

bool SessionEndSignals::IsActive() const { return m_pImpl->active; }

void SessionEndSignals::WindowClosed() {}

}  // namespace snipwell
