// The running instance's marks on Windows, and the private folder and pipe checks of the
// hand-over.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/instance_marks.h"
#include "platform/user_private.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace snipwell {
namespace {

// The process id keeps these names apart between test runs going on at the same time, since
// semaphores and windows are visible across the whole session.
std::string UniqueName(const char* what) {
    return std::string("snipwell-test-") + what + "-" + std::to_string(::GetCurrentProcessId());
}

TEST(InstanceSemaphoreTest, TheFirstMakesItLaterOnesFindItUntilItIsGone) {
    const std::string name = UniqueName("semaphore");
    auto first = InstanceSemaphore::Create(name);
    // `why()` is printed on failure to show what went wrong.
    ASSERT_EQ(first->result(), InstanceSemaphore::Result::Created) << first->why();
    // The session's namespace, the executable's base name and the user's SID.
    EXPECT_EQ(first->objectName().rfind("Local\\" + name + ".S-1-", 0), 0u) << first->objectName();

    // A second `Create` of the same name, while the first still holds it, reports `Exists`.
    auto second = InstanceSemaphore::Create(name);
    EXPECT_EQ(second->result(), InstanceSemaphore::Result::Exists);
    first.reset();
    // Both handles have to be released, because a named kernel object lives until its last handle
    // is closed.
    second.reset();
    // The first instance has ended: the next start is the first again.
    EXPECT_EQ(InstanceSemaphore::Create(name)->result(), InstanceSemaphore::Result::Created);
}

TEST(InstanceSemaphoreTest, ANameTakenByAnObjectOfAnotherKindIsUnavailableWithTheReason) {
    // Something else of that name in the session (another user's, or no semaphore at all).
    const std::string name = UniqueName("squatted");
    // `probe` is used only to learn the full object name that `Create` builds. Resetting it frees
    // that name for the mutex.
    auto probe = InstanceSemaphore::Create(name);
    const std::string object = probe->objectName();
    probe.reset();
    // Each char is widened one for one. That suffices because the name is ASCII: prefix, test
    // name, digits and SID. A mutex holding the name means a semaphore of that name can be neither
    // created nor opened.
    const HANDLE squatter = ::CreateMutexW(nullptr, FALSE, std::wstring(object.begin(), object.end()).c_str());
    ASSERT_NE(squatter, nullptr);
    auto mark = InstanceSemaphore::Create(name);
    EXPECT_EQ(mark->result(), InstanceSemaphore::Result::Unavailable);
    // The reason must contain the object name, so the log shows what is in the way.
    EXPECT_NE(mark->why().find(object), std::string::npos) << mark->why();
    ::CloseHandle(squatter);
}

TEST(InstanceSemaphoreTest, TheSessionsNumberSetsTheLockFilesNameApart) {
    DWORD session = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
    // For example, in session 1 the expected name is `snipwell.session1`.
    EXPECT_EQ(SessionInstanceName("snipwell"), "snipwell.session" + std::to_string(session));
}

class MarkedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The result of `RegisterClassW` is ignored. A repeated registration in a later test of
        // this process fails, but the class registered the first time still serves
        // `CreateWindowExW`.
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"SnipwellMarkTest";
        ::RegisterClassW(&windowClass);
        m_window = ::CreateWindowExW(0, L"SnipwellMarkTest", L"mark test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                     nullptr, nullptr, windowClass.hInstance, nullptr);
        // Where no window can be made, such as on a machine with no desktop, the test is skipped
        // instead of failed.
        if (m_window == nullptr) GTEST_SKIP() << "no window can be made here";
    }
    void TearDown() override {
        if (m_window != nullptr) ::DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
};

TEST_F(MarkedWindowTest, ALaterStartFindsTheMarkedWindowAndRestoresIt) {
    const std::string name = UniqueName("window");
    // Before marking, a lookup by the name finds nothing.
    EXPECT_FALSE(ActivateMarkedWindow(name));  // not marked yet
    ASSERT_TRUE(MarkInstanceWindow(reinterpret_cast<NativeWindow>(m_window), name));
    ::ShowWindow(m_window, SW_SHOWMINIMIZED);
    // The window is minimized first so that restoring it can be seen: `IsIconic` must go from true
    // to false.
    ASSERT_TRUE(::IsIconic(m_window));
    EXPECT_TRUE(ActivateMarkedWindow(name));
    EXPECT_FALSE(::IsIconic(m_window));
    // A lookup under a different name finds nothing.
    EXPECT_FALSE(ActivateMarkedWindow(name + "-other"));
}

// In C++20, `u8string` holds `char8_t`. The bytes are copied into a `std::string` because the
// folder functions take UTF-8 text in `std::string`.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(PrivateFolderTest, AFolderIsMadeForThisUserOnlyAndOthersWriteAccessIsSeen) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("snipwell-private-" + std::to_string(::GetCurrentProcessId()));
    // The non-ASCII names with a space test the UTF-8 path handling. Neither `root` nor its
    // children exist yet, so `MakePrivateFolder` has to create every missing parent.
    const std::filesystem::path folder = root / L"Sn\u00efpwell \u66f2" / "inner";
    // An empty string means success or no problem.
    EXPECT_EQ(MakePrivateFolder(Utf8(folder)), "");
    EXPECT_EQ(PrivateFolderProblem(Utf8(folder)), "");
    // Calling again on a folder that already exists and is private also succeeds.
    EXPECT_EQ(MakePrivateFolder(Utf8(folder)), "");  // already there, and private

    EXPECT_NE(PrivateFolderProblem(Utf8(root / "missing")), "");
    std::ofstream(root / "file") << "x";
    EXPECT_EQ(PrivateFolderProblem(Utf8(root / "file")), "not a folder");

    // Everyone may write: no private folder.
    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                        &open, nullptr));
    // The descriptor is applied when the folder is created, which is why it can be freed right
    // after `CreateDirectoryW`.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, open, FALSE};
    const std::filesystem::path shared = root / "shared";
    ASSERT_TRUE(::CreateDirectoryW(shared.c_str(), &attributes));
    ::LocalFree(open);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    // The access list that was actually stored is read back, because some file systems drop it.
    ASSERT_EQ(::GetNamedSecurityInfoW(shared.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &dacl, nullptr, &read),
              static_cast<DWORD>(ERROR_SUCCESS));
    bool everyoneWrites = false;  // Wine on a file system without extended attributes keeps no lists
    // A null DACL skips the scan. The scan looks for an allowed entry, for the World SID, that
    // grants `FILE_WRITE_DATA`.
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // Thanks to short-circuiting, `SidStart` and `Mask` are only read once the header shows
        // the allowed-entry layout.
        everyoneWrites |= allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                          ::IsWellKnownSid(&allowed->SidStart, WinWorldSid) && (allowed->Mask & FILE_WRITE_DATA) != 0;
    }
    ::LocalFree(read);
    // The problem text is checked only when the open list was kept, so the check cannot fail on a
    // file system that ignores the list.
    if (everyoneWrites)
        EXPECT_NE(PrivateFolderProblem(Utf8(shared)).find("other users may write"), std::string::npos);
    else
        std::printf("note: the file system did not keep the access list; the shared folder is not checked\n");

    std::error_code error;
    // The `error_code` overload keeps a failed cleanup from throwing out of the test.
    std::filesystem::remove_all(root, error);
}

TEST(PeerUserTest, BothEndsOfAPipeOfThisUserAreThisUser) {
    const std::wstring name = L"\\\\.\\pipe\\snipwell-test-peer-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                             4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = INVALID_HANDLE_VALUE;
    // The client opens the pipe on another thread because `ConnectNamedPipe` blocks until a client
    // arrives. If the client connects first, that call returns FALSE with `ERROR_PIPE_CONNECTED`.
    // Its result is ignored, so both orders work.
    std::thread connect([&] {
        client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    });
    ::ConnectNamedPipe(server, nullptr);
    connect.join();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Both the server end and the client end must be recognised as belonging to this user.
    EXPECT_TRUE(PeerIsThisUser(reinterpret_cast<std::intptr_t>(server)));
    EXPECT_TRUE(PeerIsThisUser(reinterpret_cast<std::intptr_t>(client)));
    ::CloseHandle(client);
    ::CloseHandle(server);
    // Not a pipe at all.
    EXPECT_FALSE(PeerIsThisUser(reinterpret_cast<std::intptr_t>(::GetCurrentProcess())));
}

}  // namespace
}  // namespace snipwell
