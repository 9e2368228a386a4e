#pragma once

// The Windows shell's services that the platform files for Windows share (Windows only, no Qt):
// running a verb on a file, folder or address, and the program associated with a file type or
// an address scheme.

#include <string>

namespace snipwell::win {

// What became of a shell verb.
enum class ShellResult {
    Done,           // the verb ran (the application was started, the window shown)
    NoAssociation,  // no application is associated with the file's type or the address's scheme
    Failed,         // any other failure (file not found, access denied, ...)
};

// Opens target (a path, or an address such as "https://..." or "mailto:...") with the "open"
// verb, as Explorer's double click does, without the shell's own error boxes.
ShellResult ShellOpenTarget(const std::wstring& target);

// Shows the shell's properties window of the file at path (the "properties" verb through the
// file's context menu). The window belongs to this process and lives until it is closed or
// the process ends.
ShellResult ShellShowProperties(const std::wstring& path);

// The program that opens target with the "open" verb: the full path of its executable; empty
// when none is associated. target is a path (looked up by its extension), a bare extension
// (".mp3") or an address (looked up by its scheme).
std::wstring AssociatedExecutable(const std::wstring& target);

// This program's own executable (full path).
std::wstring OwnExecutable();

// Starts the program executable with target as its one argument (quoted as the C runtime
// reads it). False when it cannot be started.
bool StartProgram(const std::wstring& executable, const std::wstring& target);

}  // namespace snipwell::win
