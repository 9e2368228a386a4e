#pragma once

// The freedesktop.org side of DefaultApplicationFor: the default application of a MIME type
// as the desktops (and `xdg-mime query default`) find it, without Qt.

#include <string>
#include <vector>

namespace snipwell::xdg {

// One MIME type under every name it is known by: its own name first, then its aliases
// ("audio/mpeg", "audio/mp3", ...). A configuration file may use any of them.
using MimeTypeNames = std::vector<std::string>;

// The id of the desktop file ("vlc.desktop") that opens the first of types, most specific
// first (a file's own type, then its parents), that has an application; empty when none has.
//
// Per type, the mimeapps.list files are read in the freedesktop.org order: $XDG_CONFIG_HOME,
// each of $XDG_CONFIG_DIRS, then the "applications" folders of $XDG_DATA_HOME and each of
// $XDG_DATA_DIRS; in each folder first "<desktop>-mimeapps.list" for each name of
// $XDG_CURRENT_DESKTOP (lower case, in its order), then "mimeapps.list". The first
// [Default Applications] entry that is usable wins; failing that, the first usable
// application associated with the type: [Added Associations] and the folder's mimeinfo.cache
// (or, where a folder has no cache, its desktop files' MimeType= lines), less the
// [Removed Associations] of that folder and the folders before it, less the desktop files
// that a folder before shadows. Usable: its desktop file is found in an applications folder
// (the first one holding it counts), does not say Hidden=true, and its association with the
// type was not removed in the file that names it or one before.
// An application named skipped (a desktop file id; this program's own, say) counts as not
// usable: the answer is the application the desktop would take without it.
std::string DefaultApplicationForTypes(const std::vector<MimeTypeNames>& types,
                                       const std::string& skipped = {});

// The command that starts the application of a desktop file id with one file or address, as
// its Exec line says: the line split into arguments (double quotes and their backslash
// escapes), %f and %F replaced by the file's path, %u and %U by the path of a local file or
// the address, %i by "--icon" and the Icon value, %c by the Name, %k by the desktop file's
// path, %% by "%", every other field code dropped. The file is passed only where the line has
// a code for it. Empty when the id's desktop file is not found (as for DefaultApplicationFor)
// or it has no Exec line.
std::vector<std::string> LaunchCommand(const std::string& id, const std::string& path,
                                       const std::string& address);

}  // namespace snipwell::xdg
