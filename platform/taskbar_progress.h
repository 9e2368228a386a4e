#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace snipwell {

// Progress on the program's taskbar button (or its launcher icon): the overall percentage of a
// cutting run, and whether the run is paused, failed or being cancelled.
//
// The states carry the numbers of the Windows shell's taskbar interface, whose calls this
// interface mirrors one to one. Each call sets the state or the value outright; the back end
// keeps no state of its own between calls beyond what the desktop needs to show it.
enum class TaskbarState : int {
    NoProgress = 0,     // nothing shown
    Indeterminate = 1,  // busy, no value (a cancel in progress)
    Normal = 2,         // the value, in the normal colour
    Error = 4,          // the value, marked as failed
    Paused = 8,         // the value, marked as paused
};

// The native handle of the window whose button shows the progress (the main window);
// 0 when there is none. Back ends that show progress per application ignore it.
using TaskbarWindow = std::uintptr_t;

class ITaskbarProgress {
public:
    virtual ~ITaskbarProgress() = default;
    virtual void SetProgressState(TaskbarWindow window, TaskbarState state) = 0;
    // completed out of total; total 0 is ignored.
    virtual void SetProgressValue(TaskbarWindow window, std::uint64_t completed,
                                  std::uint64_t total) = 0;
};

// The process-wide taskbar object: created by the main window at start-up (CreateTaskbarProgress)
// and released when it closes; null where the desktop offers no such service, and then every
// progress call is skipped.
extern ITaskbarProgress* g_pTaskbarList;

// The desktop file id under which the program is installed (<id>.desktop); the build sets it
// (SNIPWELL_APP_ID) together with the installed desktop file's name.
#ifndef SNIPWELL_APP_ID
#error "SNIPWELL_APP_ID comes with the snipwell_taskbar target"
#endif
inline constexpr char kDesktopFileId[] = SNIPWELL_APP_ID;

// The platform's back end: the shell's taskbar list on Windows; on Linux the
// com.canonical.Unity.LauncherEntry signal for desktopFileId on the session bus. Null when the
// service is not there (no session bus, no taskbar list).
std::unique_ptr<ITaskbarProgress> CreateTaskbarProgress(const std::string& desktopFileId = kDesktopFileId);

}  // namespace snipwell
