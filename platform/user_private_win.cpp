// Private folders and the user at the other end of a named pipe, on Windows: owners, access
// lists and process tokens.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/user_private.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace snipwell {
namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only counts the UTF-16 units; the length is passed explicitly, so no
    // terminator is counted and the string holds exactly count units.
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

// The user a process runs as; empty when it cannot be read.
std::vector<BYTE> UserOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool read = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    if (!read) return {};
    // The SID lies inside the token buffer, so it is copied out by its own length and the result
    // stands alone.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

const std::vector<BYTE>& ThisUser() {
    // Read once per process; if it comes back empty, IsThisUser is false for every SID.
    static const std::vector<BYTE> user = UserOf(::GetCurrentProcess());
    return user;
}

bool IsThisUser(PSID sid) {
    const std::vector<BYTE>& user = ThisUser();
    // EqualSid takes a non-const PSID; the const_cast only meets that signature.
    return sid != nullptr && !user.empty() && ::IsValidSid(sid) &&
           ::EqualSid(sid, const_cast<BYTE*>(user.data()));
}

// The system itself and the administrators may write anywhere; they are no other user here.
bool IsSystemOrAdministrators(PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return {};
    std::string narrow;
    // A SID string holds only "S", digits and dashes, so narrowing each unit to char keeps it
    // intact.
    for (const wchar_t* c = text; *c != 0; ++c) narrow += static_cast<char>(*c);  // ASCII only
    ::LocalFree(text);
    return narrow;
}

std::string SystemText(DWORD error) {
    char* text = nullptr;
    // The buffer is allocated by FormatMessage and freed by LocalFree; trailing CR, LF and spaces
    // are trimmed, so "Access is denied.\r\n" becomes "Access is denied.", and an empty result
    // falls back to "system error " and the code.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(error) : message;
}

// An allow entry that grants any of these rights, generic ones included, lets its SID write to the
// folder.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                     FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL;

}  // namespace

std::string PrivateFolderProblem(const std::string& path) {
    if (path.empty()) return "no folder given";
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SystemText(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "not a folder";

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner and dacl point into descriptor, so it is freed only after every check on them has
    // finished.
    const DWORD read = ::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                               nullptr, &dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) return "its access cannot be read: " + SystemText(read);
    std::string problem;
    // The owner may be this user, the local system or the administrators; any other owner fails.
    if (!IsThisUser(owner) && !IsSystemOrAdministrators(owner)) {
        problem = "it belongs to another user";
    } else if (dacl == nullptr) {
        problem = "other users may write to it";  // no access list: everyone may do everything
    } else {
        // The loop stops at the first problem; unreadable entries, deny entries, inherit-only
        // entries and entry types other than plain allow are skipped.
        for (DWORD i = 0; i < dacl->AceCount && problem.empty(); ++i) {
            void* entry = nullptr;
            if (!::GetAce(dacl, i, &entry)) continue;
            const auto* header = static_cast<ACE_HEADER*>(entry);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            // The SID is stored inline in the entry, starting at SidStart.
            const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            if ((allowed->Mask & kWriteRights) == 0 || IsThisUser(sid) || IsSystemOrAdministrators(sid)) continue;
            problem = "other users may write to it (" + SidText(sid) + ")";
        }
    }
    ::LocalFree(descriptor);
    return problem;
}

std::string MakePrivateFolder(const std::string& path) {
    if (path.empty()) return "no folder given";
    const std::filesystem::path folder(Wide(path));
    std::error_code error;
    // Errors from creating the parents are ignored; CreateDirectoryW then fails and reports its
    // own error.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    // Born private: this user, the system and the administrators, nobody else, and nothing
    // inherited from the parent.
    const std::vector<BYTE>& user = ThisUser();
    if (user.empty()) return "the user's security identifier cannot be read";
    const std::wstring sddl =
        L"D:P(A;OICI;FA;;;" + Wide(SidText(const_cast<BYTE*>(user.data()))) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return SystemText(::GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = ::CreateDirectoryW(folder.c_str(), &attributes) != 0;
    // The error is read at once, before LocalFree can overwrite it.
    const DWORD made_error = ::GetLastError();
    ::LocalFree(descriptor);
    // A folder already there keeps its own access list and must pass the check below.
    if (!made && made_error != ERROR_ALREADY_EXISTS) return SystemText(made_error);
    return PrivateFolderProblem(path);
}

bool PeerIsThisUser(std::intptr_t socketDescriptor) {
    // A local socket is a named pipe here: ask for the process at its other end.
    const HANDLE pipe = reinterpret_cast<HANDLE>(socketDescriptor);
    DWORD flags = 0;
    // The flags tell which end of the pipe this handle is, so the other end's process id is asked
    // for.
    if (!::GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr)) return false;
    ULONG pid = 0;
    const bool known = (flags & PIPE_SERVER_END) != 0 ? ::GetNamedPipeClientProcessId(pipe, &pid)
                                                        : ::GetNamedPipeServerProcessId(pipe, &pid);
    if (!known || pid == 0) return false;
    // The process's own id needs no token lookup.
    if (pid == ::GetCurrentProcessId()) return true;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return false;  // another user's process is not ours to open
    const std::vector<BYTE> peer = UserOf(process);
    ::CloseHandle(process);
    // A peer whose user cannot be read counts as another user.
    return !peer.empty() && IsThisUser(const_cast<BYTE*>(peer.data()));
}

}  // namespace snipwell
