#pragma once

#include <QString>
#include <QUrl>

namespace snipwell {

// The application the desktop opens url with: a local file or folder by its type, an address
// ("http:", "https:", "mailto:", ...) by its scheme. Returns the application's id (on a
// freedesktop.org desktop the id of its desktop file), or an empty text when the desktop has
// no application for it. Reads the desktop's configuration anew on every call.
QString DefaultApplicationFor(const QUrl& url);

}  // namespace snipwell
