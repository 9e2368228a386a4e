#ifdef _WIN32
#include <windows.h>  // before the profile headers, which undo its profile macros
#endif

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <fstream>

#include "framework/profile_sandbox.h"
#include "platform/profile_store_qt.h"
#ifdef _WIN32
#include "platform/profile_store_win.h"
#endif

namespace snipwell {
namespace {

// Each test works under an application name of its own, so that no two share values. On
// Windows the name is a key under the test program's own, which the sandbox clears.
QtProfileStore StoreFor(const char* app) {
#ifdef _WIN32
    const QString name = QCoreApplication::applicationName() + u'\\' + QString::fromLatin1(app);
#else
    const QString name = QString::fromLatin1(app);
#endif
    return QtProfileStore(QtProfileStore::DefaultRegistryKey(), name);
}

TEST(ProfileStore, LivesUnderTheProgramsKeyInTheSandbox) {
#ifdef _WIN32
    GTEST_SKIP() << "QSettings keeps this profile in the registry on Windows, not in a file";
#endif
    QtProfileStore store = StoreFor("keytest");
    ASSERT_TRUE(store.WriteProfileInt("Position", "", 0));
    const QString expected = QString::fromStdString(test::ProfileSandboxFolder()) +
                             QStringLiteral("/Snipworks/Snipwell/keytest.conf");
    EXPECT_EQ(QFileInfo(store.Location()).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
    EXPECT_TRUE(QFile::exists(expected));
    // By default the application part is the executable's base name.
    EXPECT_EQ(QtProfileStore::ExecutableBaseName(), QStringLiteral("framework_tests"));
}

TEST(ProfileStore, BinaryValuesKeepEveryByte) {
    QtProfileStore store = StoreFor("binary");
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::vector<std::uint8_t>> cases = {
        all, {}, {0}, {'@', 'B', 'y', 't', 'e', 'A', 'r', 'r', 'a', 'y', '(', ')'},
        {'\n', '\r', '"', '\\', ';', '=', '[', ']', 0xFF, 0x00}};
    for (const auto& bytes : cases) {
        ASSERT_TRUE(store.WriteProfileBinary("FileList", "Column", bytes));
        // A second store object reads the file as another run of the program would.
        const auto back = StoreFor("binary").GetProfileBinary("FileList", "Column");
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, bytes);
    }
}

TEST(ProfileStore, IntegersStringsAndTheSectionsDefaultValue) {
    QtProfileStore store = StoreFor("values");
    EXPECT_EQ(store.GetProfileInt("Position", "", 7), 7);  // absent: the default
    EXPECT_EQ(store.GetProfileString("S", "name", "dflt"), "dflt");
    EXPECT_FALSE(store.GetProfileBinary("S", "none").has_value());

    ASSERT_TRUE(store.WriteProfileInt("Position", "", -3));
    ASSERT_TRUE(store.WriteProfileInt("Position", "{A83F0445-657A-447A-BE61-3EE65B083C1E}", 5));
    ASSERT_TRUE(store.WriteProfileString("S", "name", "Grüße, \"quoted\" = ;x"));
    QtProfileStore again = StoreFor("values");
    EXPECT_EQ(again.GetProfileInt("Position", "", 0), -3);
    EXPECT_EQ(again.GetProfileInt("Position", "{A83F0445-657A-447A-BE61-3EE65B083C1E}", 0), 5);
    EXPECT_EQ(again.GetProfileString("S", "name", ""), "Grüße, \"quoted\" = ;x");
}

TEST(ProfileStore, AValueOfAnotherTypeReadsAsAbsent) {
    QtProfileStore store = StoreFor("types");
    ASSERT_TRUE(store.WriteProfileBinary("S", "bin", std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_TRUE(store.WriteProfileString("S", "text", "12abc"));
    EXPECT_EQ(store.GetProfileInt("S", "bin", 42), 42);
    EXPECT_EQ(store.GetProfileInt("S", "text", 42), 42);  // not a whole number
    EXPECT_EQ(store.GetProfileString("S", "bin", "d"), "d");
    EXPECT_FALSE(store.GetProfileBinary("S", "text").has_value());
}

TEST(ProfileStore, AWriteThatCannotReachTheDiskFails) {
#ifdef _WIN32
    GTEST_SKIP() << "QSettings keeps this profile in the registry on Windows, not in a file";
#endif
    // The organisation folder is a file, so the profile file cannot be created.
    const std::filesystem::path root = test::ProfileSandboxFolder();
    const std::filesystem::path blocker = root / "Blocked";
    std::ofstream(blocker) << "not a folder";
    QtProfileStore store(QStringLiteral("Blocked\\Snipwell"), QStringLiteral("app"));
    EXPECT_FALSE(store.WriteProfileInt("Position", "", 0));
    EXPECT_FALSE(store.WriteProfileBinary("Position", "x", std::vector<std::uint8_t>(44)));
    std::filesystem::remove(blocker);
}

TEST(ProfileStore, TheProgramsProfileCanBeReplaced) {
    test::RecordingProfile recording;
    SetAppProfile(&recording);
    EXPECT_EQ(&AppProfile(), &recording);
    SetAppProfile(nullptr);
    EXPECT_NE(&AppProfile(), &recording);
#ifdef _WIN32
    // The registry itself: QSettings would keep binary values as text.
    EXPECT_NE(dynamic_cast<RegistryProfileStore*>(&AppProfile()), nullptr);
#else
    EXPECT_NE(dynamic_cast<QtProfileStore*>(&AppProfile()), nullptr);
#endif
}

}  // namespace
}  // namespace snipwell
