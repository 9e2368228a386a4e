#pragma once

#include <QString>
#include <QUrl>

namespace snipwell {

// The application the desktop opens url with: a local file or folder by its type, an address
// ("http:", "https:", "mailto:", ...) by its scheme. Returns the application's id (on a
// freedesktop.org desktop the id of its desktop file), or an empty text when the desktop has
// no application for it. Reads the desktop's configuration anew on every call.
//
// skipped, a desktop file id (this program's own, say), is left out: the answer is then the
// application the desktop would take without it.
QString DefaultApplicationFor(const QUrl& url, const QString& skipped = {});

// The desktop file id under which this program is installed ("<id>.desktop").
QString OwnApplicationId();

// Opens url in the application the desktop has for it, never in this program: true when it was
// handed to one; false when the desktop has none but this program (the windows then say "no
// application associated"), or it could not be started. On Windows the shell's "open" verb,
// whose "no association" result counts as none.
bool OpenInDefaultApplication(const QUrl& url);

// Starts the application id (as DefaultApplicationFor names it) with url itself, as its
// desktop file's Exec line says, without asking the desktop's opener. False when its desktop
// file is not found, says no command, or the program cannot be started. On Windows id is the
// program's executable, started with the file or address as its one argument.
bool StartApplication(const QString& id, const QUrl& url);

}  // namespace snipwell
