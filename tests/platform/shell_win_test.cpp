// The shell's verbs, associations and icons, as the Windows side of opening files, showing
// their properties and listing them uses them.
#include <windows.h>

#include "platform/file_system.h"
#include "platform/shell_win.h"
#include "platform/system_icons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace snipwell::win {
namespace {

// Each test gets a folder of its own under the temporary directory, named with a CJK character and
// the process id, so every path handed to the shell is non-ASCII and parallel runs do not share a
// folder.
class ShellWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() / (L"snipwell-shell-\u66f2-" +
                                                             std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        // The error_code overload keeps a folder that cannot be removed, for example one whose
        // file a launched program still holds, from throwing out of TearDown.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    std::wstring MakeFile(const std::wstring& name) {
        const std::filesystem::path path = m_folder / name;
        // The temporary stream writes one byte and closes at the end of the statement, so the file
        // exists, is not empty and is not held open when the shell looks at it.
        std::ofstream(path) << "x";
        return path.wstring();
    }
    std::filesystem::path m_folder;
};

// An extension nobody registers: no executable is found, and opening reports NoAssociation, an
// outcome distinct from Failed.
TEST_F(ShellWinTest, AFileOfATypeWithoutApplicationIsReportedAsSuch) {
    const std::wstring file = MakeFile(L"\u00dcn\u00efc\u00f8d\u00e9.snipwell-no-such-type");
    EXPECT_EQ(AssociatedExecutable(file), L"");
    EXPECT_EQ(ShellOpenTarget(file), ShellResult::NoAssociation);
}

TEST_F(ShellWinTest, AMissingFileIsAFailureOfItsOwn) {
    EXPECT_EQ(ShellOpenTarget((m_folder / L"missing.txt").wstring()), ShellResult::Failed);
    EXPECT_NE(ShellShowProperties((m_folder / L"missing.mp3").wstring()), ShellResult::Done);
    EXPECT_EQ(ShellOpenTarget(L""), ShellResult::Failed);
}

// A type and a scheme of the test's own, opened by the command processor (which ends at once),
// registered for this user as an installer would (for the machine where the user's classes do
// not reach HKEY_CLASSES_ROOT, as under Wine 8).
class Associations {
public:
    // Registers under the current user first and keeps that when HKEY_CLASSES_ROOT shows the
    // extension; otherwise it removes the per-user copy, which Unregister still finds because
    // m_root changes only afterwards, and registers the same keys for the machine.
    Associations() {
        Register();
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L".snipwell-test", 0, KEY_READ, &key) == ERROR_SUCCESS) {
            ::RegCloseKey(key);
            return;
        }
        Unregister();
        m_root = HKEY_LOCAL_MACHINE;
        Register();
    }
    ~Associations() { Unregister(); }
    static std::wstring Processor() {
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        return std::wstring(system) + L"\\cmd.exe";
    }

private:
    void Register() const {
        Set(L".snipwell-test", L"", L"Snipwell.TestFile");
        // The quoted %1 receives the file path or the whole scheme URL that the shell opens.
        Set(L"Snipwell.TestFile\\shell\\open\\command", L"", Command());
        Set(L"snipwell-test", L"", L"URL:snipwell test");
        // The empty URL Protocol value is what lets the shell treat the key as a scheme, as in
        // snipwell-test:whatever.
        Set(L"snipwell-test", L"URL Protocol", L"");
        Set(L"snipwell-test\\shell\\open\\command", L"", Command());
    }
    void Unregister() const {
        for (const wchar_t* key : {L".snipwell-test", L"Snipwell.TestFile", L"snipwell-test"})
            ::RegDeleteTreeW(m_root, (std::wstring(L"Software\\Classes\\") + key).c_str());
    }
    static std::wstring Command() { return L"\"" + Processor() + L"\" /c rem \"%1\""; }
    // The size counts the terminating null, in bytes: the value L"abc" gives (3 + 1) * 2 = 8.
    void Set(const std::wstring& key, const wchar_t* name, const std::wstring& value) const {
        ::RegSetKeyValueW(m_root, (L"Software\\Classes\\" + key).c_str(), name, REG_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    HKEY m_root = HKEY_CURRENT_USER;
};

// One executable is expected for a bare extension, for a file whose extension differs only in
// case, and for a scheme URL; the comparisons ignore case.
TEST_F(ShellWinTest, TheAssociatedProgramIsFoundByExtensionPathOrSchemeAndOpensIt) {
    Associations associations;
    const std::wstring processor = Associations::Processor();
    EXPECT_EQ(_wcsicmp(AssociatedExecutable(L".snipwell-test").c_str(), processor.c_str()), 0)
        << std::filesystem::path(AssociatedExecutable(L".snipwell-test")).string();
    const std::wstring file = MakeFile(L"notes \u266a.SNIPWELL-TEST");
    EXPECT_EQ(_wcsicmp(AssociatedExecutable(file).c_str(), processor.c_str()), 0);
    EXPECT_EQ(_wcsicmp(AssociatedExecutable(L"snipwell-test:whatever").c_str(), processor.c_str()), 0);
    EXPECT_EQ(ShellOpenTarget(file), ShellResult::Done);
    EXPECT_EQ(ShellOpenTarget(L"snipwell-test:whatever"), ShellResult::Done);

    EXPECT_EQ(AssociatedExecutable(L"C:\\no extension"), L"");
    EXPECT_EQ(AssociatedExecutable(L"snipwell-no-such-scheme:whatever"), L"");
    EXPECT_EQ(std::filesystem::path(OwnExecutable()).filename(), L"platform_win_tests.exe");
}

// A negative first index means the environment gives no icons, and the test is skipped; otherwise
// two files of one extension share an index, a folder gets some index, and an empty path gives -1.
TEST_F(ShellWinTest, FilesOfOneTypeShareTheirSmallIcon) {
    const auto utf8 = [](const std::wstring& path) { return Utf8Path(path); };
    const int first = SystemSmallIconIndex(utf8(MakeFile(L"a.mp3")));
    if (first < 0) GTEST_SKIP() << "the shell gives no icons here";
    EXPECT_EQ(SystemSmallIconIndex(utf8(MakeFile(L"\u66f2 b.mp3"))), first);
    EXPECT_GE(SystemSmallIconIndex(utf8(m_folder.wstring())), 0);
    EXPECT_EQ(SystemSmallIconIndex(""), -1);
}

// The programs carry the manifest that lets them take paths beyond 260 characters (this test
// program carries the same one).
TEST(AppManifestTest, DeclaresLongPathsAndTheWindowsVersions) {
    const HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    const HGLOBAL loaded = ::LoadResource(nullptr, resource);
    // The length comes from SizeofResource, so the text need not end in a null for the searches to
    // work.
    const std::string text(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(nullptr, resource));
    EXPECT_NE(text.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"),
              std::string::npos);
    EXPECT_NE(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

}  // namespace
}  // namespace snipwell::win
