#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace snipwell {

// The marks of the program's running instance that the system itself keeps, for the
// single-instance check (ui/main/single_instance.h): on Windows a named semaphore and a
// property on the main window, both named after the executable's base name; on Linux none
// (the lock file in the user's private folder and its socket do all of it there).
//
// Names are per user and per login session: on Windows the semaphore lives in the session's
// own namespace ("Local\") and its name carries the user's security identifier, and it is
// made with access for this user only, so another user cannot take the name first.

class InstanceSemaphore {
public:
    enum class Result {
        Created,      // this process now holds the mark: it is the first instance
        Exists,       // a running instance of this user and session holds it
        Unavailable,  // the system has no such mark (Linux), or it cannot be made (why())
    };
    // name: the executable's base name.
    static std::unique_ptr<InstanceSemaphore> Create(const std::string& name);
    ~InstanceSemaphore();
    InstanceSemaphore(const InstanceSemaphore&) = delete;
    InstanceSemaphore& operator=(const InstanceSemaphore&) = delete;

    Result result() const { return m_result; }
    const std::string& why() const { return m_why; }
    // The full name given to the system ("Local\snipwell.S-1-5-21-..."); empty where unused.
    const std::string& objectName() const { return m_objectName; }

private:
    InstanceSemaphore() = default;
    std::intptr_t m_handle = 0;
    Result m_result = Result::Unavailable;
    std::string m_why;
    std::string m_objectName;
};

// The name under which the lock file and the local socket of the program called name are kept:
// name itself on Linux, whose runtime folder belongs to one login; on Windows name and the
// number of this login session, since the user's folders are shared by all of his sessions.
std::string SessionInstanceName(const std::string& name);

// The native handle of a top-level window (HWND on Windows); 0 for none.
using NativeWindow = std::uintptr_t;

// Marks window as the running instance's main window for name. False where the system has no
// such marks.
bool MarkInstanceWindow(NativeWindow window, const std::string& name);

// A later start: finds the top-level window of this user's session marked for name, restores
// it when it is minimised and brings it, then its last active popup, to the foreground (which
// the starting program may do, since the user just started it). False when no marked window
// was found or the system has no such marks.
bool ActivateMarkedWindow(const std::string& name);

}  // namespace snipwell
