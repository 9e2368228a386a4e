// The running instance's marks on Windows: a semaphore in the session's namespace, named after
// the executable and the user, that only the user may open; and a window property.
#include <windows.h>
#include <sddl.h>

#include "platform/instance_marks.h"

#include <vector>

namespace snipwell {
namespace {

// The first call measures the wide length and the second converts. A count of zero or less yields
// an empty string.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

// The reverse of Wide, with the same measure-then-convert pair of calls.
std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string utf8(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), count, nullptr,
                              nullptr);
    return utf8;
}

// Trims closing line breaks and spaces but, unlike the file-system version, keeps a final period.
std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(error) : Narrow(message);
}

// The user a process runs as, as a SID text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring UserSidOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The first GetTokenInformation call fails but reports the needed size, which sizes this
    // buffer.
    std::vector<BYTE> buffer(size);
    std::wstring text;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* sid = nullptr;
        // ConvertSidToStringSidW allocates the text, which is copied into the result and then
        // freed with LocalFree.
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    return text;
}

// Read once per process and kept. A failed read stays empty for the whole run, so Create keeps
// answering Unavailable.
const std::wstring& ThisUserSid() {
    static const std::wstring sid = UserSidOf(::GetCurrentProcess());
    return sid;
}

// True when the process that owns window runs as this user.
bool WindowIsThisUsers(HWND window) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    // The process's own windows are accepted without opening the process.
    if (pid == ::GetCurrentProcessId()) return true;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // A process that cannot be opened counts as not this user's.
    if (process == nullptr) return false;
    const std::wstring sid = UserSidOf(process);
    ::CloseHandle(process);
    // An empty SID never matches, even when this user's SID is empty as well.
    return !sid.empty() && sid == ThisUserSid();
}

struct Search {
    std::wstring property;
    HWND found = nullptr;
};

BOOL CALLBACK FindMarked(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    // Returning TRUE moves on to the next window; FALSE stops the enumeration at the first marked
    // window of this user.
    if (::GetPropW(window, search->property.c_str()) == nullptr || !WindowIsThisUsers(window)) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

std::unique_ptr<InstanceSemaphore> InstanceSemaphore::Create(const std::string& name) {
    // Starts as Unavailable, and each early return below leaves it that way with m_why set.
    std::unique_ptr<InstanceSemaphore> mark(new InstanceSemaphore);
    const std::wstring& sid = ThisUserSid();
    if (sid.empty()) {
        mark->m_why = "the user's security identifier cannot be read";
        return mark;
    }
    // "\" may not appear in the object's own name.
    std::wstring base = Wide(name);
    for (wchar_t& c : base)
        if (c == L'\\') c = L'_';
    // Name "snipwell" gives "Local\snipwell." followed by the user's SID.
    const std::wstring objectName = L"Local\\" + base + L'.' + sid;
    mark->m_objectName = Narrow(objectName);

    // Full access for this user, nothing for anyone else.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // "D:" starts the access list, "P" blocks inherited entries, and the single entry allows
    // generic all access to this SID only.
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                 nullptr)) {
        mark->m_why = "cannot describe the semaphore's access: " + SystemText(::GetLastError());
        return mark;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The count is never used; only whether the name already existed matters.
    HANDLE handle = ::CreateSemaphoreW(&attributes, 1, 1, objectName.c_str());
    // Read at once, since the LocalFree that follows may change the last error.
    // ERROR_ALREADY_EXISTS arrives together with a valid handle when the object already existed.
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (handle == nullptr) {
        // ERROR_ACCESS_DENIED: another user made an object of this name in the session first.
        mark->m_why = "cannot make the semaphore " + mark->m_objectName + ": " + SystemText(error);
        return mark;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle);
        mark->m_result = Result::Exists;
        return mark;
    }
    // Held open for the life of the process (or of this object).
    mark->m_handle = reinterpret_cast<std::intptr_t>(handle);
    mark->m_result = Result::Created;
    return mark;
}

InstanceSemaphore::~InstanceSemaphore() {
    if (m_handle != 0) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool MarkInstanceWindow(NativeWindow window, const std::string& name) {
    // The value 1 only needs to be non-null, so GetPropW in FindMarked finds the mark.
    return window != 0 && ::SetPropW(reinterpret_cast<HWND>(window), Wide(name).c_str(),
                                      reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(1)));
}

std::string SessionInstanceName(const std::string& name) {
    DWORD session = 0;
    // If the session number cannot be read, the bare name is used.
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return name;
    // "snipwell" in session 2 gives "snipwell.session2".
    return name + ".session" + std::to_string(session);
}

bool ActivateMarkedWindow(const std::string& name) {
    Search search{Wide(name)};
    ::EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return false;
    // Restores a minimised window before bringing it forward.
    if (::IsIconic(search.found)) ::ShowWindow(search.found, SW_RESTORE);
    ::SetForegroundWindow(search.found);
    const HWND popup = ::GetLastActivePopup(search.found);
    // A dialog open on the main window is brought forward after it, so the dialog ends up on top.
    if (popup != nullptr && popup != search.found) ::SetForegroundWindow(popup);
    return true;
}

}  // namespace snipwell
