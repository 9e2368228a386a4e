// The profile in the registry under HKEY_CURRENT_USER, through the UTF-16 registry calls.
#include <windows.h>

#include "platform/profile_store_win.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace snipwell {
namespace {

// Converts in two passes: a first call without a buffer returns the needed length, and a second
// call fills the buffer. Empty input returns early because a zero-length source is reported as a
// failure. A failed conversion (count 0) gives an empty string.
std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string utf8(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), count, nullptr,
                              nullptr);
    return utf8;
}

// Owns one open registry handle and closes it on destruction, so every early return in ReadRaw and
// WriteRaw releases the key. Copying is deleted so that a handle is never closed twice.
class Key {
public:
    Key() = default;
    ~Key() {
        if (m_key != nullptr) ::RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Lets the open and create calls write the handle straight into the member. Use it only on a
    // fresh Key, since a handle already held would be overwritten without being closed.
    HKEY* Out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The empty section is the application key itself; any other section is a subkey, e.g.
// "Software\A\b" with "View" gives "Software\A\b\View".
std::wstring SectionPath(const std::wstring& appKey, std::string_view section) {
    return section.empty() ? appKey : appKey + L'\\' + Wide(section);
}

// One value as the registry holds it; nothing when the key or the value is absent.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

// Opens the section key for query only, asks for the value's size, sizes the buffer and then
// reads. A failure to open or query gives nothing.
std::optional<RawValue> ReadRaw(const std::wstring& appKey, std::string_view section, std::string_view entry) {
    Key key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, SectionPath(appKey, section).c_str(), 0, KEY_QUERY_VALUE, key.Out()) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring name = Wide(entry);  // "" names the key's default value
    RawValue value;
    // The value may grow between the two calls: ask again until it fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        // A zero-size value leaves the buffer empty, and the null data pointer then makes the
        // second call report only the type and size.
        value.bytes.resize(size);
        const LONG result = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type,
                                               value.bytes.empty() ? nullptr : value.bytes.data(), &size);
        // The value outgrew the buffer between the two calls. The read is retried at most four
        // times before giving nothing.
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) return std::nullopt;
        // The second call may report fewer bytes than the first, so the buffer is trimmed to those
        // bytes.
        value.bytes.resize(size);
        return value;
    }
    return std::nullopt;
}

bool WriteRaw(const std::wstring& appKey, std::string_view section, std::string_view entry, DWORD type,
              const void* data, size_t size) {
    // RegSetValueExW takes a DWORD size, so anything larger is refused rather than truncated.
    if (size > MAXDWORD) return false;
    Key key;
    // Creates the section key if it is absent, so a write never needs the section to exist
    // beforehand.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SectionPath(appKey, section).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExW(key.get(), Wide(entry).c_str(), 0, type, static_cast<const BYTE*>(data),
                            static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

// The text of a REG_SZ value: the stored UTF-16 up to its first null (a value may or may not
// carry its terminator, and may have an odd byte count).
std::wstring TextOf(const RawValue& value) {
    // An odd trailing byte is dropped by the integer division. memcpy copies the bytes without
    // relying on the vector's alignment.
    std::wstring text(value.bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), value.bytes.data(), text.size() * sizeof(wchar_t));
    if (const size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return text;
}

}  // namespace

// Leading and trailing backslashes are also stripped, so "/Snipworks/Snipwell/" becomes
// "Snipworks\Snipwell". An empty application falls back to "snipwell".
RegistryProfileStore::RegistryProfileStore(std::string registryKey, std::string application) {
    // "Snipworks\Snipwell" or "Snipworks/Snipwell": the registry's separator either way.
    for (char& c : registryKey)
        if (c == '/') c = '\\';
    while (!registryKey.empty() && registryKey.back() == '\\') registryKey.pop_back();
    while (!registryKey.empty() && registryKey.front() == '\\') registryKey.erase(0, 1);
    if (application.empty()) application = "snipwell";
    m_keyPath = L"Software\\" + Wide(registryKey) + L'\\' + Wide(application);
}

int RegistryProfileStore::GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const {
    const std::optional<RawValue> value = ReadRaw(m_keyPath, section, entry);
    if (!value) return defaultValue;
    // Only a REG_DWORD of exactly four bytes counts as a number. Casting back to int undoes the
    // cast in WriteProfileInt, so -1 is stored as 0xFFFFFFFF and reads back as -1.
    if (value->type == REG_DWORD && value->bytes.size() == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, value->bytes.data(), sizeof number);
        return static_cast<int>(number);
    }
    if (value->type == REG_SZ) {
        // A number someone wrote as text: the whole text must be one.
        const std::string text = Narrow(TextOf(*value));
        char* end = nullptr;
        // strtol skips leading whitespace, so " 12" gives 12, but end must reach the terminator,
        // so "12 " and "12abc" give the default. The result is range-checked before narrowing to
        // int.
        const long number = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && end != nullptr && *end == '\0' && number >= INT_MIN && number <= INT_MAX)
            return static_cast<int>(number);
    }
    return defaultValue;
}

bool RegistryProfileStore::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    const DWORD number = static_cast<DWORD>(value);
    return WriteRaw(m_keyPath, section, entry, REG_DWORD, &number, sizeof number);
}

std::string RegistryProfileStore::GetProfileString(std::string_view section, std::string_view entry,
                                                   std::string_view defaultValue) const {
    const std::optional<RawValue> value = ReadRaw(m_keyPath, section, entry);
    // REG_EXPAND_SZ text is returned as stored, with its environment references left unexpanded.
    if (value && (value->type == REG_SZ || value->type == REG_EXPAND_SZ)) return Narrow(TextOf(*value));
    // A DWORD reads as signed decimal text, e.g. 0xFFFFFFFF gives "-1".
    if (value && value->type == REG_DWORD && value->bytes.size() == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, value->bytes.data(), sizeof number);
        return std::to_string(static_cast<int>(number));
    }
    return std::string(defaultValue);
}

bool RegistryProfileStore::WriteProfileString(std::string_view section, std::string_view entry,
                                              std::string_view value) {
    const std::wstring text = Wide(value);
    // The size includes the terminating null, which c_str() guarantees is present.
    return WriteRaw(m_keyPath, section, entry, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

std::optional<std::vector<std::uint8_t>> RegistryProfileStore::GetProfileBinary(std::string_view section,
                                                                                std::string_view entry) const {
    std::optional<RawValue> value = ReadRaw(m_keyPath, section, entry);
    // Text and DWORD values give nothing rather than their raw bytes.
    if (!value || value->type != REG_BINARY) return std::nullopt;
    return std::move(value->bytes);
}

bool RegistryProfileStore::WriteProfileBinary(std::string_view section, std::string_view entry,
                                              std::span<const std::uint8_t> bytes) {
    return WriteRaw(m_keyPath, section, entry, REG_BINARY, bytes.data(), bytes.size());
}

std::string ExecutableBaseNameOfProcess() {
    // Starts at MAX_PATH characters and doubles whenever the name fills the buffer, because a full
    // buffer may hold a truncated name.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "snipwell";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Bounds the loop: starting at 260, the size doubles to at most 33280 characters, over
        // eight tries.
        if (path.size() >= 32768) return "snipwell";
        path.resize(path.size() * 2);
    }
    // stem drops the folder and the last extension, so C:\Apps\snipwell.exe gives "snipwell".
    const std::string base = Narrow(std::filesystem::path(path).stem().native());
    return base.empty() ? "snipwell" : base;
}

}  // namespace snipwell
