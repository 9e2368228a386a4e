#include "ui/dialogs/shell_open.h"

#include <QDesktopServices>

namespace snipwell {
namespace {

ScopedShellOpenHandler::Handler& CurrentHandler() {
    static ScopedShellOpenHandler::Handler s_handler;
    return s_handler;
}

}  // namespace

bool ShellOpen(const QUrl& url) {
    if (const auto& handler = CurrentHandler()) return handler(url);
    if (!url.isValid() || url.isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

ScopedShellOpenHandler::ScopedShellOpenHandler(Handler handler)
    : m_previous(std::move(CurrentHandler())) {
    CurrentHandler() = std::move(handler);
}

ScopedShellOpenHandler::~ScopedShellOpenHandler() { CurrentHandler() = std::move(m_previous); }

}  // namespace snipwell
