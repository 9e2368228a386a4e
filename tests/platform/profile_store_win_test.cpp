// The registry profile: value kinds and bytes exactly as other Windows programs (and regedit)
// see them, under the program's own key.
#include <windows.h>

#include "platform/profile_store_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snipwell {
namespace {

class RegistryProfile : public ::testing::Test {
protected:
    // A key of this test process's own, removed with everything below it afterwards.
    RegistryProfile()
        : m_app("profile-test-" + std::to_string(::GetCurrentProcessId())),
          m_store("Snipworks\\Snipwell", m_app) {}
    ~RegistryProfile() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, m_store.KeyPath().c_str()); }

    // The raw value as the registry holds it; type REG_NONE when absent.
    std::pair<DWORD, std::vector<BYTE>> Raw(const wchar_t* section, const wchar_t* entry) const {
        const std::wstring path = m_store.KeyPath() + L"\\" + section;
        DWORD type = REG_NONE, size = 0;
        if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), entry, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                           &size) != ERROR_SUCCESS)
            return {REG_NONE, {}};
        std::vector<BYTE> bytes(size);
        ::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), entry, RRF_RT_ANY | RRF_NOEXPAND, &type, bytes.data(),
                       &size);
        bytes.resize(size);
        return {type, bytes};
    }

    std::string m_app;
    RegistryProfileStore m_store;
};

TEST_F(RegistryProfile, LivesUnderSoftwareTheRegistryKeyAndTheExecutablesBaseName) {
    EXPECT_EQ(m_store.KeyPath(), L"Software\\Snipworks\\Snipwell\\" + std::wstring(m_app.begin(), m_app.end()));
    EXPECT_EQ(RegistryProfileStore("Snipworks/Snipwell\\", "snipwell").KeyPath(),
              L"Software\\Snipworks\\Snipwell\\snipwell");
    // The test program's own name, without folder and ".exe".
    EXPECT_EQ(ExecutableBaseNameOfProcess(), "platform_win_tests");
}

TEST_F(RegistryProfile, BinaryValuesAreRegBinaryWithEveryByte) {
    // A "Column" value: eight (shown, width) pairs of little-endian int32, zeros and 0xFF included.
    std::vector<std::uint8_t> column;
    for (int i = 0; i < 8; ++i)
        for (const std::int32_t field : {i % 2, i == 3 ? -1 : 150 - i}) {
            const auto u = static_cast<std::uint32_t>(field);
            for (int b = 0; b < 4; ++b) column.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
        }
    ASSERT_TRUE(m_store.WriteProfileBinary("FileList", "Column", column));
    EXPECT_EQ(m_store.GetProfileBinary("FileList", "Column"), column);
    const auto [type, bytes] = Raw(L"FileList", L"Column");
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), column);

    // An empty value stays an empty binary value, not an absent one.
    ASSERT_TRUE(m_store.WriteProfileBinary("FileList", "SortEx", {}));
    EXPECT_EQ(m_store.GetProfileBinary("FileList", "SortEx"), std::vector<std::uint8_t>{});
    EXPECT_EQ(m_store.GetProfileBinary("FileList", "Missing"), std::nullopt);
    EXPECT_EQ(m_store.GetProfileBinary("NoSuchSection", "Column"), std::nullopt);
}

TEST_F(RegistryProfile, IntegersAreDwordsAndTheEmptyEntryIsTheSectionsDefaultValue) {
    // The placement store's show override: the "Position" key's own (unnamed) value.
    ASSERT_TRUE(m_store.WriteProfileInt("Position", "", 3));
    EXPECT_EQ(m_store.GetProfileInt("Position", "", 0), 3);
    auto [type, bytes] = Raw(L"Position", L"");
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(bytes, (std::vector<BYTE>{3, 0, 0, 0}));

    ASSERT_TRUE(m_store.WriteProfileInt("Position", "neg", -2));
    EXPECT_EQ(m_store.GetProfileInt("Position", "neg", 0), -2);
    EXPECT_EQ(m_store.GetProfileInt("Position", "absent", 7), 7);
}

TEST_F(RegistryProfile, TextsAreUtf16InNamesAndValues) {
    const std::string section = "Fächer ♪", entry = "Мелодия 曲", text = "C:\\Müsik\\Ünïcødé – 曲";
    ASSERT_TRUE(m_store.WriteProfileString(section, entry, text));
    EXPECT_EQ(m_store.GetProfileString(section, entry, "default"), text);
    const auto [type, bytes] = Raw(L"F\u00e4cher \u266a", L"\u041c\u0435\u043b\u043e\u0434\u0438\u044f \u66f2");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    const std::wstring stored(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2 - 1);
    EXPECT_EQ(stored, L"C:\\M\u00fcsik\\\u00dcn\u00efc\u00f8d\u00e9 \u2013 \u66f2");
}

TEST_F(RegistryProfile, AValueOfAnotherKindReadsAsAbsent) {
    ASSERT_TRUE(m_store.WriteProfileString("Mixed", "text", "twelve"));
    ASSERT_TRUE(m_store.WriteProfileString("Mixed", "number", "12"));
    ASSERT_TRUE(m_store.WriteProfileInt("Mixed", "int", 5));
    const std::uint8_t four[] = {1, 2, 3, 4};
    ASSERT_TRUE(m_store.WriteProfileBinary("Mixed", "bin", four));

    EXPECT_EQ(m_store.GetProfileInt("Mixed", "text", -1), -1);
    EXPECT_EQ(m_store.GetProfileInt("Mixed", "number", -1), 12);
    EXPECT_EQ(m_store.GetProfileInt("Mixed", "bin", -1), -1);  // four bytes, but no DWORD
    EXPECT_EQ(m_store.GetProfileBinary("Mixed", "int"), std::nullopt);
    EXPECT_EQ(m_store.GetProfileBinary("Mixed", "text"), std::nullopt);
    EXPECT_EQ(m_store.GetProfileString("Mixed", "bin", "none"), "none");
    EXPECT_EQ(m_store.GetProfileString("Mixed", "int", "none"), "5");
}

}  // namespace
}  // namespace snipwell
