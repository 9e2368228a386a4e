// Taskbar progress on Windows: the shell's ITaskbarList3 through COM (Windows 7 and later).
#include "platform/taskbar_progress.h"

#include <windows.h>
#include <shobjidl.h>

namespace snipwell {
namespace {

class ShellTaskbarList final : public ITaskbarProgress {
public:
    ShellTaskbarList(ITaskbarList3* list, bool uninitialise)
        : m_pList(list), m_bUninitialise(uninitialise) {}
    ~ShellTaskbarList() override {
        m_pList->Release();
        if (m_bUninitialise) CoUninitialize();
    }
    ShellTaskbarList(const ShellTaskbarList&) = delete;
    ShellTaskbarList& operator=(const ShellTaskbarList&) = delete;

    void SetProgressState(TaskbarWindow window, TaskbarState state) override {
        m_pList->SetProgressState(reinterpret_cast<HWND>(window), static_cast<TBPFLAG>(state));
    }
    void SetProgressValue(TaskbarWindow window, std::uint64_t completed,
                          std::uint64_t total) override {
        if (total == 0) return;
        m_pList->SetProgressValue(reinterpret_cast<HWND>(window), completed, total);
    }

private:
    ITaskbarList3* m_pList;
    bool m_bUninitialise;
};

}  // namespace

ITaskbarProgress* g_pTaskbarList = nullptr;

std::unique_ptr<ITaskbarProgress> CreateTaskbarProgress(const std::string&) {
    // The window thread normally has COM set up already (the framework does it for drag and
    // drop); S_FALSE then, and the count is balanced all the same. RPC_E_CHANGED_MODE leaves
    // the thread as it is, and nothing to undo.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool uninitialise = SUCCEEDED(init);

    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_ALL,
                                IID_PPV_ARGS(&list))) ||
        list == nullptr) {
        if (uninitialise) CoUninitialize();
        return nullptr;
    }
    if (FAILED(list->HrInit())) {
        list->Release();
        if (uninitialise) CoUninitialize();
        return nullptr;
    }
    return std::make_unique<ShellTaskbarList>(list, uninitialise);
}

}  // namespace snipwell
