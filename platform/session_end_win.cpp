// The end of the Windows session turned into endRequested() on the window thread. Windows asks
// every top-level window with WM_QUERYENDSESSION (Qt answers it and emits
// QGuiApplication::commitDataRequest), then tells it the outcome with WM_ENDSESSION; once that
// message has been handled the process may be ended at any moment. So the request is acted
// on before the handler returns: endRequested() is emitted and the events it posts (the
// window's close) are run there and then, until the program says WindowClosed() or the time
// Windows allows is nearly over.
#include <windows.h>

#include "platform/session_end.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace snipwell {
namespace {

// How long the window is given to close (and save) before the handler returns to Windows,
// which allows a program about five seconds in all.
constexpr int kCloseBudgetMs = 4000;

}  // namespace

struct SessionEndSignals::Impl final : QAbstractNativeEventFilter {
    explicit Impl(SessionEndSignals* owner) : owner(owner) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG" || message == nullptr) return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE || ended) return false;
        // Every top-level window gets the message: the first one acts.
        ended = true;
        emit owner->endRequested();
        const QDeadlineTimer deadline(kCloseBudgetMs);
        while (!deadline.hasExpired() && !closed) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        }
        if (result != nullptr) *result = 0;
        return false;  // Qt sees it too
    }

    SessionEndSignals* owner;
    bool ended = false;
    bool closed = false;  // WindowClosed()
    bool active = false;
};

SessionEndSignals::SessionEndSignals() : m_pImpl(std::make_unique<Impl>(this)) {
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::instance()->installNativeEventFilter(m_pImpl.get());
    m_pImpl->active = true;
}

void SessionEndSignals::WindowClosed() { m_pImpl->closed = true; }

SessionEndSignals::~SessionEndSignals() {
    if (m_pImpl->active && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(m_pImpl.get());
}

bool SessionEndSignals::IsActive() const { return m_pImpl->active; }

}  // namespace snipwell
