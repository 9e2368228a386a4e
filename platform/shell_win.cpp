// The Windows shell through its UTF-16 calls: ShellExecuteEx and the association queries.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "platform/shell_win.h"

#include <vector>

namespace snipwell::win {
namespace {

bool IsAddress(const std::wstring& target) {
    // "scheme:" with a scheme of two or more characters; "C:\..." is a drive.
    const size_t colon = target.find(L':');
    if (colon == std::wstring::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = target[i];
        if (!(iswalnum(c) || c == L'+' || c == L'-' || c == L'.')) return false;
    }
    return true;
}

ShellResult RunVerb(const std::wstring& target, const wchar_t* verb, ULONG extraMask) {
    if (target.empty()) return ShellResult::Failed;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error boxes of the shell's own (the windows say what failed), and the verb has run
    // when the call returns.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | extraMask;
    info.lpVerb = verb;
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return ShellResult::Done;
    const DWORD error = ::GetLastError();
    // The old result codes are kept in hInstApp; SE_ERR_NOASSOC (31) is the one that counts.
    const auto code = reinterpret_cast<INT_PTR>(info.hInstApp);
    if (error == ERROR_NO_ASSOCIATION || code == SE_ERR_NOASSOC) return ShellResult::NoAssociation;
    return ShellResult::Failed;
}

}  // namespace

ShellResult ShellOpenTarget(const std::wstring& target) { return RunVerb(target, L"open", 0); }

ShellResult ShellShowProperties(const std::wstring& path) {
    return RunVerb(path, L"properties", SEE_MASK_INVOKEIDLIST);
}

std::wstring AssociatedExecutable(const std::wstring& target) {
    std::wstring key;
    if (!target.empty() && target.front() == L'.') {
        key = target;
    } else if (IsAddress(target)) {
        key = target.substr(0, target.find(L':'));  // the scheme's own key ("https", "mailto")
    } else {
        const wchar_t* extension = ::PathFindExtensionW(target.c_str());
        if (extension == nullptr || *extension == 0) return {};
        key = extension;
    }
    DWORD size = 0;
    const ASSOCF flags = ASSOCF_NOTRUNCATE | ASSOCF_INIT_IGNOREUNKNOWN;
    HRESULT result = ::AssocQueryStringW(flags, ASSOCSTR_EXECUTABLE, key.c_str(), L"open", nullptr, &size);
    if ((result != S_FALSE && FAILED(result)) || size == 0) return {};
    std::wstring executable(size, L'\0');
    result = ::AssocQueryStringW(flags, ASSOCSTR_EXECUTABLE, key.c_str(), L"open", executable.data(), &size);
    if (FAILED(result)) return {};
    executable.resize(size > 0 ? size - 1 : 0);  // size counts the terminating null
    if (const size_t end = executable.find(L'\0'); end != std::wstring::npos) executable.resize(end);
    return executable;
}

std::wstring OwnExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

bool StartProgram(const std::wstring& executable, const std::wstring& target) {
    if (executable.empty()) return false;
    // Quoted as the C runtime splits a command line: backslashes before a quote doubled.
    const auto quote = [](const std::wstring& text) {
        std::wstring quoted = L"\"";
        size_t backslashes = 0;
        for (const wchar_t c : text) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            quoted += c;
        }
        quoted.append(backslashes * 2, L'\\');
        return quoted + L'"';
    };
    std::wstring commandLine = quote(executable) + L' ' + quote(target);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

}  // namespace snipwell::win
