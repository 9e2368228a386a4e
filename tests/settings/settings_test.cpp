/*
 * Tests the settings store: OpenSettingsStore finds the settings folder, creates it and an empty
 * Config.ini when they are absent, and reads the file into a Settings. Reading applies the
 * defaults, the numeric ranges and the folder rules. SaveSettings writes the values back through
 * IniFile, keeping unknown keys, comments and the file's permissions, and NormalizeOutputFolder
 * and DefaultOutputFolder turn folder text into absolute folders. The fixture redirects every
 * folder lookup into a temporary folder, through environment variables on POSIX and a folder
 * callback on Windows. It installs a sink that collects user messages so that tests can check what
 * start-up reported.
 */
#include "settings/settings.h"

#include "settings/ini_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/known_folders.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

struct CollectingSink : MessageSink {
    std::vector<std::string> texts;
    // The icon is ignored, because the tests compare only the message text.
    void ShowMessage(const std::string& text, MessageIcon) override { texts.push_back(text); }
};

// A path written with "/" as the platform writes it.
std::string Native(std::string path) {
    // Turns every "/" into kPathSeparator, so the expected paths match what the code builds on
    // each platform.
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

// An absolute path from one written as on Linux: Windows needs a drive in front of it.
std::string Rooted(const std::string& path) {
#ifdef _WIN32
    // On Windows a path needs a drive to be absolute, so "C:" is put in front of it. Without the
    // drive, NormalizeOutputFolder would treat it as relative.
    return "C:" + path;
#else
    return path;
#endif
}

// A new file's text as the platform writes it (Windows: CR LF line ends).
std::string NewFileText(const std::string& text) {
#ifdef _WIN32
    std::string crlf;
    // Turns every LF into CR LF, since a file that did not exist before is written with Windows
    // line ends.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
#else
    return text;
#endif
}

// Points the settings and user folders of the process into a temporary folder.
class SettingsStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
#ifdef _WIN32
    // Both start out unknown, so the default folder falls back to home;
    // OutputFolderFallsBackFromMusicToDesktopToHome sets them one at a time.
    std::optional<std::string> music, desktop;  // the known folders' answers; none by default
    // The callback reads dir, which is declared earlier and so is built before this member; moving
    // dir below it would make the callback use an unbuilt folder.
    ScopedUserFolders folders{[this](UserFolder which) -> std::optional<std::string> {
        switch (which) {
            case UserFolder::RoamingAppData: return Native(dir / "config");
            case UserFolder::Home: return Native(dir / "home");
            case UserFolder::Music: return music;
            case UserFolder::Desktop: return desktop;
        }
        return std::nullopt;
    }};
#else
    // These depend on dir being built first, as its path is what they point the variables at.
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
    test::ScopedEnv home{"HOME", dir / "home"};
#endif
    CollectingSink sink;

    // The sink is cleared in TearDown so that the store keeps no pointer to a sink that dies with
    // the fixture.
    void SetUp() override { SetSettingsMessageSink(&sink); }
    void TearDown() override { SetSettingsMessageSink(nullptr); }

    // The file lives in the Snipwell folder below the redirected configuration folder.
    std::string ConfigText() const { return dir.Read("config/Snipwell/Config.ini"); }
    void WriteConfig(const std::string& text) const { dir.Write("config/Snipwell/Config.ini", text); }
};

// On first start the folder and a zero-byte file are created, the defaults are loaded and nothing
// is reported. Saving then fills the file with the OUTPUT keys followed by the MP3 keys, in the
// order shown.
TEST_F(SettingsStoreTest, FirstStartCreatesFolderAndEmptyFileThenSavesAllSixKeys) {
    Settings s;
    OpenSettingsStore(s);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config/Snipwell"));
    EXPECT_EQ(std::filesystem::file_size(dir / "config/Snipwell/Config.ini"), 0u);
    EXPECT_EQ(s.DesDir, Native(dir / "home/Music/"));
    EXPECT_EQ(s.Length, 60);
    EXPECT_EQ(s.TickFreq, 10);
    EXPECT_EQ(s.LameBits, 11);
    EXPECT_EQ(s.LameChannel, 0);
    EXPECT_EQ(s.Freq, 0);
    EXPECT_EQ(s.Tags, 1);
    EXPECT_TRUE(sink.texts.empty());

    ASSERT_TRUE(SaveSettings(s));
    EXPECT_EQ(ConfigText(), NewFileText("[OUTPUT]\nLength=60\nTickFreq=10\nDesDir=" + Native(dir / "home/Music/") +
                                        "\n[MP3]\nLameBits=11\nLameChannel=0\nFreq=0\nTags=1\n"));
}

// The expected Settings list, in order, DesDir, Length, TickFreq, LameBits, LameChannel, Freq and
// Tags, and an omitted Tags means its default of 1. A Length that is zero, negative or empty keeps
// 60. The other numbers keep their low 16 bits, so 65537 gives 1 and 70000 - 65536 gives 4464,
// while Length keeps 100000. An empty, relative, NUL-holding or "~bob" DesDir falls back to the
// default folder. A DesDir of 1500 characters is cut to 1023, and a separator is added after it.
TEST_F(SettingsStoreTest, HandWrittenFiles) {
    const std::string longDir = Rooted("/" + std::string(1499, 'd'));
    const std::string home = Native(dir / "home");
    const std::string music = Native(dir / "home/Music/");  // the default folder
    const std::string x = Rooted("/x/"), y = Rooted("/y/");
    const struct {
        const char* name;
        std::string file;
        Settings expected;  // DesDir "" stands for the default folder
    } cases[] = {
        {"only LameBits", "[MP3]\nLameBits=16\n", {"", 60, 10, 16, 0, 0}},
        {"empty value reads 0", "[MP3]\nLameBits=\n", {"", 60, 10, 0, 0, 0}},
        {"non-numbers", "[OUTPUT]\nLength=abc\nTickFreq=12abc\n[MP3]\nFreq= 7\nLameChannel=-3\n",
         {"", 60, 12, 11, -3, 7}},
        {"Length 0", "[OUTPUT]\nLength=0\n", {"", 60, 10, 11, 0, 0}},
        {"Length below 0", "[OUTPUT]\nLength=-30\n", {"", 60, 10, 11, 0, 0}},
        {"Length empty", "[OUTPUT]\nLength=\n", {"", 60, 10, 11, 0, 0}},
        {"low 16 bits kept", "[OUTPUT]\nTickFreq=65537\nLength=100000\n[MP3]\nLameBits=70000\n",
         {"", 100000, 1, 4464, 0, 0}},
        {"mixed case, CRLF", "[output]\r\nLENGTH=30\r\ndesdir=" + x + "\r\n[mp3]\r\nfreq=2\r\n",
         {x, 30, 10, 11, 0, 2}},
        {"CR-only line ends", "[OUTPUT]\rLength=30\rDesDir=" + x + "\r[MP3]\rFreq=2\r",
         {x, 30, 10, 11, 0, 2}},
        {"byte-order mark", "\xEF\xBB\xBF[OUTPUT]\r\nLength=45\r\nDesDir=" + y + "\r\n",
         {y, 45, 10, 11, 0, 0}},
        {"separator added", "[OUTPUT]\nDesDir=" + Rooted("/home/u/Cuts") + "\n",
         {Rooted("/home/u/Cuts") + kPathSeparator, 60, 10, 11, 0, 0}},
        {"home folder", "[OUTPUT]\nDesDir=~/Cuts\n", {home + "/Cuts" + kPathSeparator, 60, 10, 11, 0, 0}},
        {"home folder alone", "[OUTPUT]\nDesDir=~\n", {home + kPathSeparator, 60, 10, 11, 0, 0}},
        {"empty DesDir", "[OUTPUT]\nDesDir=\n", {"", 60, 10, 11, 0, 0}},
        {"relative DesDir", "[OUTPUT]\nDesDir=Cuts/\n", {"", 60, 10, 11, 0, 0}},
        {"another user's home", "[OUTPUT]\nDesDir=~bob/Cuts/\n", {"", 60, 10, 11, 0, 0}},
        {"NUL in DesDir", "[OUTPUT]\nDesDir=" + Rooted(std::string("/tmp/a\0b/", 9)) + "\n", {"", 60, 10, 11, 0, 0}},
        {"quoted DesDir", "[OUTPUT]\nDesDir=\"" + Rooted("/a<LF>b\\new/") + "\"\n", {Rooted("/a\nb\\new/"), 60, 10, 11, 0, 0}},
        {"long DesDir is cut", "[OUTPUT]\nDesDir=" + longDir + "\n",
         {longDir.substr(0, 1023) + kPathSeparator, 60, 10, 11, 0, 0}},
        {"Tags off", "[MP3]\nTags=0\n", {"", 60, 10, 11, 0, 0, 0}},
        {"any other number is on", "[MP3]\nTags=7\n", {"", 60, 10, 11, 0, 0, 1}},
        {"Tags not a number keeps the default", "[MP3]\nTags=abc\n", {"", 60, 10, 11, 0, 0, 1}},
        {"Tags empty keeps the default", "[MP3]\nTags=\n", {"", 60, 10, 11, 0, 0, 1}},
        {"Tags 0 with blanks and text after it", "[MP3]\nTags= 0 (none)\n", {"", 60, 10, 11, 0, 0, 0}},
    };
    // Each case rewrites the file and loads into a fresh Settings, so no value carries over from
    // the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.file);
        Settings s;
        OpenSettingsStore(s);
        // An empty expected DesDir means the default home/Music folder.
        EXPECT_EQ(s.DesDir, c.expected.DesDir.empty() ? music : c.expected.DesDir);
        EXPECT_EQ(s.Length, c.expected.Length);
        EXPECT_EQ(s.TickFreq, c.expected.TickFreq);
        EXPECT_EQ(s.LameBits, c.expected.LameBits);
        EXPECT_EQ(s.LameChannel, c.expected.LameChannel);
        EXPECT_EQ(s.Freq, c.expected.Freq);
        EXPECT_EQ(s.Tags, c.expected.Tags);
    }
}

// The defaults are SplitMode 0, AdjustWindow 5, PauseLevel -40, MinPause 300, MinLength 10,
// TrimSilence 0 and CopyAudio 0. The "all set" values, such as SplitMode 2, AdjustWindow 60,
// PauseLevel -90, MinPause 10 and MinLength 0, are accepted. The values just beyond them, 3, 0,
// -9, 10001 and -1, fall back to the defaults, and so does text that is not a number.
TEST_F(SettingsStoreTest, WhereToSplitAndCopyKeysKeepTheirDefaultsOutsideTheirRanges) {
    const struct {
        const char* name;
        std::string file;
        std::int16_t mode, window, level;
        std::int32_t minPause, minLength;
        std::int16_t trim, copy;
    } cases[] = {
        {"missing", "", 0, 5, -40, 300, 10, 0, 0},
        {"all set", "[OUTPUT]\nSplitMode=2\nAdjustWindow=60\nPauseLevel=-90\nMinPause=10\nMinLength=0\nTrimSilence=1\n[MP3]\nCopyAudio=1\n",
         2, 60, -90, 10, 0, 1, 1},
        {"out of range", "[OUTPUT]\nSplitMode=3\nAdjustWindow=0\nPauseLevel=-9\nMinPause=10001\nMinLength=-1\nTrimSilence=2\n[MP3]\nCopyAudio=-1\n",
         0, 5, -40, 300, 10, 0, 0},
        {"not numbers", "[OUTPUT]\nSplitMode=pauses\nAdjustWindow=\nPauseLevel=loud\n[MP3]\nCopyAudio=yes\n",
         0, 5, -40, 300, 10, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.file);
        Settings s;
        OpenSettingsStore(s);
        EXPECT_EQ(s.SplitMode, c.mode);
        EXPECT_EQ(s.AdjustWindow, c.window);
        EXPECT_EQ(s.PauseLevel, c.level);
        EXPECT_EQ(s.MinPause, c.minPause);
        EXPECT_EQ(s.MinLength, c.minLength);
        EXPECT_EQ(s.TrimSilence, c.trim);
        EXPECT_EQ(s.CopyAudio, c.copy);
    }
    // Saved once they leave their defaults, and kept once they are in the file.
    WriteConfig("[OUTPUT]\nMinPause=300\n");
    Settings s;
    OpenSettingsStore(s);
    s.SplitMode = AtPauses;
    s.CopyAudio = 1;
    ASSERT_TRUE(SaveSettings(s));
    Settings back;
    OpenSettingsStore(back);
    EXPECT_EQ(back.SplitMode, AtPauses);
    EXPECT_EQ(back.CopyAudio, 1);
    const std::string text = ConfigText();
    EXPECT_NE(text.find("MinPause=300"), std::string::npos);
    EXPECT_EQ(text.find("AdjustWindow"), std::string::npos);
}

// The result is absent for text that is empty or relative, for "~name" and for text holding a NUL.
// Otherwise "~" becomes the home folder and a separator is added at the end if there is none. A
// lone "." or ".." is resolved, and ".." at the root stays at the root, while names that only
// begin with dots are left as written.
TEST_F(SettingsStoreTest, OutputFolderTexts) {
    // The one function through which the window, the options dialog and the command line
    // read an output folder.
    const std::string home = Native(dir / "home");
    const char sep = kPathSeparator;
    const struct {
        std::string text;
        std::optional<std::string> folder;
    } cases[] = {
        {Rooted("/srv/cuts"), Rooted("/srv/cuts") + sep},
        {Rooted("/srv/cuts/"), Rooted("/srv/cuts/")},
        {Rooted("/"), Rooted("/")},
        {"~/", home + "/"},
        {"~/a b/c", home + "/a b/c" + sep},
        // With "." or ".." names the text is resolved (in the platform's own separators).
        {Rooted("/a/x/../y"), Native(Rooted("/a/y/"))},
        {Rooted("/a/./b//c/"), Native(Rooted("/a/b/c/"))},
        {Rooted("/a/.."), Native(Rooted("/"))},
        {Rooted("/.."), Native(Rooted("/"))},
        {"~/x/..", Native(home + "/")},
        {Rooted("/a/..b/.c//d"), Rooted("/a/..b/.c//d") + sep},  // no such names: as written
        {Rooted("/a\nb"), Rooted("/a\nb") + sep},
        {"", std::nullopt},
        {"cuts", std::nullopt},
        {"./cuts", std::nullopt},
        {"~cuts", std::nullopt},
        {Rooted(std::string("/a\0b", 4)), std::nullopt},
#ifdef _WIN32
        {"\\srv\\cuts", std::nullopt},  // no drive: relative to the current one
        {"C:cuts", std::nullopt},         // relative to the drive's current folder
        {"\\\\server\\share\\cuts", "\\\\server\\share\\cuts\\"},
        // Other drives and network shares, in either separator; ".." never leaves the share.
        {"D:\\x", "D:\\x\\"},
        {"d:/x/", "d:/x/"},
        {"//server/share/x", "//server/share/x\\"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y\\"},
        {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
        {"\\\\server\\share\\\u00dcn\u00efc\u00f8d\u00e9 \u66f2", "\\\\server\\share\\\u00dcn\u00efc\u00f8d\u00e9 \u66f2\\"},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeOutputFolder(c.text), c.folder) << c.text;
}

// The folder holds a line break, a quote, a backslash and a literal "<LF>", so it must be written
// quoted, with <LF> and <LT> in it. Keys already in the file keep their place, missing keys follow
// each section's last key, and OldKey survives.
TEST_F(SettingsStoreTest, FolderWithALineBreakRoundTrips) {
    WriteConfig("[OUTPUT]\nLength=5\nOldKey=yes\n[MP3]\nFreq=3\n");
    Settings s;
    OpenSettingsStore(s);
    s.DesDir = Rooted("/music/new\nfolder \"x\" \\n <LF>/");
    ASSERT_TRUE(SaveSettings(s));
    // One line per key: the other keys and the unknown ones survive.
    EXPECT_EQ(ConfigText(), "[OUTPUT]\nLength=5\nOldKey=yes\nTickFreq=10\n"
                            "DesDir=\"" + Rooted("/music/new<LF>folder \"x\" \\n <LT>LF>/") + "\"\n"
                            "[MP3]\nFreq=3\nLameBits=11\nLameChannel=0\nTags=1\n");
    Settings again;
    OpenSettingsStore(again);
    EXPECT_EQ(again.DesDir, s.DesDir);
    EXPECT_EQ(again.Length, 5);
    EXPECT_EQ(again.Freq, 3);
}

// The save writes a temporary file and replaces the old one with it. The test checks that the new
// file has a new inode, keeps mode 0640 and leaves no temporary file behind.
TEST_F(SettingsStoreTest, SaveReplacesTheFileInOneStepKeepingItsPermissions) {
    WriteConfig("[OUTPUT]\nLength=5\nOldKey=yes\n");
    const std::string file = dir / "config/Snipwell/Config.ini";
#ifndef _WIN32
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The old inode and mode are taken here, after chmod, so that the check after the save
    // compares against the chosen mode.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
#endif
    Settings s;
    OpenSettingsStore(s);
    s.Length = 90;
    ASSERT_TRUE(SaveSettings(s));
    EXPECT_NE(ConfigText().find("Length=90\nOldKey=yes\n"), std::string::npos);
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "config" / "Snipwell"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Config.ini"});
#ifdef _WIN32
    GTEST_SKIP() << "file modes, inode numbers and symbolic links are checked on POSIX systems";
#else
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A different inode shows that the file was replaced as a whole rather than cut and rewritten.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    // A settings file that is a link: the link stays and its target gets the text.
    dir.Write("dotfiles/Config.ini", "[OUTPUT]\nMine=1\n");
    std::filesystem::remove(file);
    // The settings path becomes a link into dotfiles, and after the save it must still be a link,
    // with the new text written into its target.
    std::filesystem::create_symlink(dir / "dotfiles/Config.ini", file);
    ASSERT_TRUE(SaveSettings(s));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_NE(dir.Read("dotfiles/Config.ini").find("Mine=1\nLength=90\n"), std::string::npos);
#endif
}

TEST_F(SettingsStoreTest, FailedSaveLeavesTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "a full disk is played by a POSIX file-size limit in a forked child";
#else
    // A child process whose files may not grow beyond 16 bytes stands for a full disk: its
    // save fails, and the old text stays whole instead of being cut off.
    const std::string original = "[OUTPUT]\nLength=5\nOldKey=yes\n";
    WriteConfig(original);
    // The child limits its file size to 16 bytes and ignores SIGXFSZ, so an oversized write fails
    // with an error instead of killing the process. The child exits with 0 only when Save reports
    // failure, and the parent then checks that the old text is whole and that no temporary file
    // remains.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        IniFile ini;
        // A failed load would leave the document empty; the parent's check on the file's text
        // still holds either way.
        ini.Load(dir / "config/Snipwell/Config.ini");
        ini.Set("OUTPUT", "Length", "90");
        ::_exit(ini.Save(dir / "config/Snipwell/Config.ini") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save reported success";
    EXPECT_EQ(ConfigText(), original);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "config/Snipwell"))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
#endif
}

TEST_F(SettingsStoreTest, SaveKeepsUnknownKeysAndComments) {
    // Holds a comment, an unknown key and an unknown section after a blank line, all of which must
    // survive. The missing MP3 section is added after [Extra].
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
    // A plain file where the folder should be makes folder creation fail.
    dir.Write("config/Snipwell", "a file where the folder should be");
    Settings s;
    OpenSettingsStore(s);
    // Exactly one message names the folder, and start-up still loads the defaults. SaveSettings
    // reports success even though its write fails.
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "Fail to create folder " + Native(dir / "config/Snipwell") + " !!");
    EXPECT_EQ(s.Length, 60);
    EXPECT_TRUE(SaveSettings(s));  // the write fails quietly
}

// With no music or desktop folder known, the default is home plus "Music/". A known desktop folder
// is used next, and a known music folder wins over it; each answer ends in a separator. On POSIX
// these come from user-dirs.dirs in the redirected configuration folder, where $HOME is expanded.
TEST_F(SettingsStoreTest, OutputFolderFallsBackFromMusicToDesktopToHome) {
    EXPECT_EQ(DefaultOutputFolder(), Native(dir / "home/Music/"));
#ifdef _WIN32
    desktop = Native(dir / "home/Schreibtisch");
    EXPECT_EQ(DefaultOutputFolder(), Native(dir / "home/Schreibtisch/"));
    music = "D:\\musik";
    EXPECT_EQ(DefaultOutputFolder(), "D:\\musik\\");
#else
    dir.Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(DefaultOutputFolder(), dir / "home/Schreibtisch/");
    dir.Write("config/user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_MUSIC_DIR=\"/srv/musik/\"\n");
    EXPECT_EQ(DefaultOutputFolder(), "/srv/musik/");
#endif
}

}  // namespace
}  // namespace snipwell
