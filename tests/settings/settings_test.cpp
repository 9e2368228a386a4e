#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

struct CollectingSink : MessageSink {
    std::vector<std::string> texts;
    void ShowMessage(const std::string& text, MessageIcon) override { texts.push_back(text); }
};

// Points the settings and user folders of the process into a temporary folder.
class SettingsStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
    test::ScopedEnv home{"HOME", dir / "home"};
    CollectingSink sink;

    void SetUp() override { SetSettingsMessageSink(&sink); }
    void TearDown() override { SetSettingsMessageSink(nullptr); }

    std::string ConfigText() const { return dir.Read("config/Snipwell/Config.ini"); }
    void WriteConfig(const std::string& text) const { dir.Write("config/Snipwell/Config.ini", text); }
};

TEST_F(SettingsStoreTest, FirstStartCreatesFolderAndEmptyFileThenSavesAllSixKeys) {
    Settings s;
    OpenSettingsStore(s);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config/Snipwell"));
    EXPECT_EQ(std::filesystem::file_size(dir / "config/Snipwell/Config.ini"), 0u);
    EXPECT_EQ(s.DesDir, dir / "home/Music/");
    EXPECT_EQ(s.Length, 60);
    EXPECT_EQ(s.TickFreq, 10);
    EXPECT_EQ(s.LameBits, 11);
    EXPECT_EQ(s.LameChannel, 0);
    EXPECT_EQ(s.Freq, 0);
    EXPECT_EQ(s.Tags, 1);
    EXPECT_TRUE(sink.texts.empty());

    ASSERT_TRUE(SaveSettings(s));
    EXPECT_EQ(ConfigText(), "[OUTPUT]\nLength=60\nTickFreq=10\nDesDir=" + (dir / "home/Music/") +
                                "\n[MP3]\nLameBits=11\nLameChannel=0\nFreq=0\nTags=1\n");
}

TEST_F(SettingsStoreTest, HandWrittenFiles) {
    const std::string longDir = "/" + std::string(1499, 'd');
    const struct {
        const char* name;
        std::string file;
        Settings expected;
    } cases[] = {
        {"only LameBits", "[MP3]\nLameBits=16\n", {"", 60, 10, 16, 0, 0}},
        {"empty value reads 0", "[MP3]\nLameBits=\n", {"", 60, 10, 0, 0, 0}},
        {"non-numbers", "[OUTPUT]\nLength=abc\nTickFreq=12abc\n[MP3]\nFreq= 7\nLameChannel=-3\n",
         {"", 0, 12, 11, -3, 7}},
        {"low 16 bits kept", "[OUTPUT]\nTickFreq=65537\nLength=100000\n[MP3]\nLameBits=70000\n",
         {"", 100000, 1, 4464, 0, 0}},
        {"mixed case, CRLF", "[output]\r\nLENGTH=30\r\ndesdir=/x/\r\n[mp3]\r\nfreq=2\r\n",
         {"/x/", 30, 10, 11, 0, 2}},
        {"empty DesDir stays empty", "[OUTPUT]\nDesDir=\n", {"", 60, 10, 11, 0, 0}},
        {"long DesDir is cut", "[OUTPUT]\nDesDir=" + longDir + "\n",
         {longDir.substr(0, 1023), 60, 10, 11, 0, 0}},
        {"Tags off", "[MP3]\nTags=0\n", {"", 60, 10, 11, 0, 0, 0}},
        {"any other number is on", "[MP3]\nTags=7\n", {"", 60, 10, 11, 0, 0, 1}},
        {"Tags not a number is off", "[MP3]\nTags=no\n", {"", 60, 10, 11, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.file);
        Settings s;
        OpenSettingsStore(s);
        Settings expected = c.expected;
        if (c.file.find("esDir") == std::string::npos && c.file.find("esdir") == std::string::npos)
            expected.DesDir = dir / "home/Music/";
        EXPECT_EQ(s.DesDir, expected.DesDir);
        EXPECT_EQ(s.Length, expected.Length);
        EXPECT_EQ(s.TickFreq, expected.TickFreq);
        EXPECT_EQ(s.LameBits, expected.LameBits);
        EXPECT_EQ(s.LameChannel, expected.LameChannel);
        EXPECT_EQ(s.Freq, expected.Freq);
        EXPECT_EQ(s.Tags, expected.Tags);
    }
}

TEST_F(SettingsStoreTest, SaveKeepsUnknownKeysAndComments) {
    WriteConfig("; mine\n[OUTPUT]\nLength=5\nOldKey=yes\n\n[Extra]\na=b\n");
    Settings s;
    OpenSettingsStore(s);
    s.Length = 120;
    s.DesDir = "/out/";
    ASSERT_TRUE(SaveSettings(s));
    EXPECT_EQ(ConfigText(),
              "; mine\n[OUTPUT]\nLength=120\nOldKey=yes\nTickFreq=10\nDesDir=/out/\n\n[Extra]\na=b\n"
              "[MP3]\nLameBits=11\nLameChannel=0\nFreq=0\nTags=1\n");
}

TEST_F(SettingsStoreTest, UnwritableSettingsFolderIsReportedAndStartUpGoesOn) {
    dir.Write("config/Snipwell", "a file where the folder should be");
    Settings s;
    OpenSettingsStore(s);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "Fail to create folder " + (dir / "config/Snipwell") + " !!");
    EXPECT_EQ(s.Length, 60);
    EXPECT_TRUE(SaveSettings(s));  // the write fails quietly
}

TEST_F(SettingsStoreTest, OutputFolderFallsBackFromMusicToDesktopToHome) {
    EXPECT_EQ(DefaultOutputFolder(), dir / "home/Music/");
    dir.Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(DefaultOutputFolder(), dir / "home/Schreibtisch/");
    dir.Write("config/user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_MUSIC_DIR=\"/srv/musik/\"\n");
    EXPECT_EQ(DefaultOutputFolder(), "/srv/musik/");
}

}  // namespace
}  // namespace snipwell
