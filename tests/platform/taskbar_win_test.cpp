// The shell's taskbar list, made and driven as the progress window does.
#include <windows.h>

#include "platform/taskbar_progress.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

TEST(TaskbarWinTest, TheShellsListIsMadeAndTakesEveryStateAndValue) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SnipwellTaskbarTest";
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowExW(0, L"SnipwellTaskbarTest", L"taskbar test", WS_OVERLAPPEDWINDOW, 0, 0,
                                          200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);

    std::unique_ptr<ITaskbarProgress> taskbar = CreateTaskbarProgress();
    if (!taskbar) GTEST_SKIP() << "this system has no taskbar list (ITaskbarList3)";
    const auto target = reinterpret_cast<TaskbarWindow>(window);
    // The calls of a run: busy, values, paused, error, cancelled, done; and a window of none.
    for (const TaskbarState state : {TaskbarState::Indeterminate, TaskbarState::Normal, TaskbarState::Paused,
                                     TaskbarState::Error, TaskbarState::NoProgress}) {
        taskbar->SetProgressState(target, state);
        taskbar->SetProgressValue(target, 42, 100);
    }
    taskbar->SetProgressValue(target, 1, 0);  // no total: nothing
    taskbar->SetProgressState(0, TaskbarState::Normal);
    // Released on the thread that made it, with COM still set up for the rest of the thread.
    taskbar.reset();
    EXPECT_NE(CreateTaskbarProgress(), nullptr);
    if (window != nullptr) ::DestroyWindow(window);
}

}  // namespace
}  // namespace snipwell
