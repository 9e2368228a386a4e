// The desktop's default application of a file, folder or address, found in private XDG
// folders made for each case.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/default_application.h"
#include "platform/default_application_xdg.h"
#include "test_support/xdg_sandbox.h"

namespace snipwell::test {
namespace {

// Builds one group in the layout the association files use: a bracketed header, the given lines,
// then a closing newline. For example, Group("MIME Cache", "audio/mpeg=a.desktop;") gives "[MIME
// Cache]\naudio/mpeg=a.desktop;\n\n".
std::string Group(const std::string& name, const std::string& lines) {
    return "[" + name + "]\n" + lines + "\n";
}
// Defaults, Added and Removed make the three groups that the cases write into mimeapps.list files.
// Cache makes the group that the cases write into mimeinfo.cache.
std::string Defaults(const std::string& lines) {
    return Group("Default Applications", lines);
}
std::string Added(const std::string& lines) {
    return Group("Added Associations", lines);
}
std::string Removed(const std::string& lines) {
    return Group("Removed Associations", lines);
}
std::string Cache(const std::string& lines) {
    return Group("MIME Cache", lines);
}
// Both are built once at namespace scope and shared by every case. With no types given, kApp
// declares none of its own, which is why a desktop file alone with kApp opens nothing. The cases
// treat kHiddenApp as hidden, so it must never be chosen.
const std::string kApp = XdgSandbox::DesktopFile();
const std::string kHiddenApp = XdgSandbox::DesktopFile("", true);

// One scenario: the files to lay out in a fresh sandbox, the thing to open, and the desktop file
// id the lookup should return.
struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // sandbox path, contents
    std::string target = "song.mp3";  // a file or folder made in the sandbox, or an address
    // An empty expected value means the lookup finds no application.
    std::string expected;
    // Handed to the sandbox as the desktop's names, separated by colons. The Cinnamon case shows
    // that the earlier name's list wins over a later one.
    std::string desktops = "";
};

// Each case stands alone, so the order of the table does not matter. A case fails only on its own
// expectation, and SCOPED_TRACE names it.
TEST(DefaultApplication, FollowsTheDesktopsAssociations) {
    const Case cases[] = {
        {"an application that handles nothing else",
         {{"usr/applications/player.desktop", kApp}},
         "song.mp3",
         ""},
        {"the user's default",
         {{"config/mimeapps.list", Defaults("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         "player.desktop"},
        {"a default that is not installed gives way to the next one",
         {{"config/mimeapps.list", Defaults("audio/mpeg=gone.desktop;player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         "player.desktop"},
        {"an application whose desktop file is missing",
         {{"config/mimeapps.list", Defaults("audio/mpeg=gone.desktop;")},
          {"usr/applications/mimeinfo.cache", Cache("audio/mpeg=gone.desktop;")}},
         "song.mp3",
         ""},
        {"an association only in mimeinfo.cache",
         {{"usr/applications/mimeinfo.cache", Cache("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         "player.desktop"},
        {"an association the user removed",
         {{"config/mimeapps.list", Removed("audio/mpeg=player.desktop;")},
          {"usr/applications/mimeinfo.cache", Cache("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         ""},
        {"the user's removal also takes back the system's default",
         {{"config/mimeapps.list", Removed("audio/mpeg=player.desktop;")},
          {"usr/applications/mimeapps.list", Defaults("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         ""},
        {"the user's default outweighs the system's removal",
         {{"config/mimeapps.list", Defaults("audio/mpeg=player.desktop;")},
          {"etc/mimeapps.list", Removed("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         "player.desktop"},
        {"an added association comes before the installed ones",
         {{"config/mimeapps.list", Added("audio/mpeg=editor.desktop;")},
          {"usr/applications/mimeinfo.cache", Cache("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kApp},
          {"usr/applications/editor.desktop", kApp}},
         "song.mp3",
         "editor.desktop"},
        {"a hidden desktop file",
         {{"config/mimeapps.list", Defaults("audio/mpeg=player.desktop;")},
          {"usr/applications/mimeinfo.cache", Cache("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kHiddenApp}},
         "song.mp3",
         ""},
        {"the user's hidden copy hides the system's desktop file",
         {{"config/mimeapps.list", Defaults("audio/mpeg=player.desktop;")},
          {"data/applications/player.desktop", kHiddenApp},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         ""},
        {"the user's copy of a desktop file replaces the system's associations",
         {{"data/applications/player.desktop", XdgSandbox::DesktopFile("audio/ogg;")},
          {"usr/applications/mimeinfo.cache", Cache("audio/mpeg=player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         ""},
        {"the desktop's own list comes before the common one",
         {{"config/mimeapps.list", Defaults("audio/mpeg=common.desktop;")},
          {"config/gnome-mimeapps.list", Defaults("audio/mpeg=gnome.desktop;")},
          {"usr/applications/common.desktop", kApp},
          {"usr/applications/gnome.desktop", kApp}},
         "song.mp3",
         "gnome.desktop",
         "GNOME"},
        {"the desktop's names count in their order",
         {{"config/gnome-mimeapps.list", Defaults("audio/mpeg=gnome.desktop;")},
          {"config/x-cinnamon-mimeapps.list", Defaults("audio/mpeg=cinnamon.desktop;")},
          {"usr/applications/gnome.desktop", kApp},
          {"usr/applications/cinnamon.desktop", kApp}},
         "song.mp3",
         "cinnamon.desktop",
         "X-Cinnamon:GNOME"},
        {"the user's common list comes before the system's desktop list",
         {{"config/mimeapps.list", Defaults("audio/mpeg=common.desktop;")},
          {"usr/applications/gnome-mimeapps.list", Defaults("audio/mpeg=gnome.desktop;")},
          {"usr/applications/common.desktop", kApp},
          {"usr/applications/gnome.desktop", kApp}},
         "song.mp3",
         "common.desktop",
         "GNOME"},
        {"an application for a parent type",
         {{"usr/applications/mimeinfo.cache", Cache("application/octet-stream=hexer.desktop;")},
          {"usr/applications/hexer.desktop", kApp}},
         "song.mp3",
         "hexer.desktop"},
        {"an application for the type itself before the parent's default",
         {{"config/mimeapps.list", Defaults("application/octet-stream=hexer.desktop;")},
          {"usr/applications/mimeinfo.cache", Cache("audio/mpeg=player.desktop;")},
          {"usr/applications/hexer.desktop", kApp},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         "player.desktop"},
        {"an association under an alias of the type",
         {{"usr/applications/mimeinfo.cache", Cache("audio/mp3=player.desktop;")},
          {"usr/applications/player.desktop", kApp}},
         "song.mp3",
         "player.desktop"},
        {"a desktop file in a subfolder",
         {{"usr/applications/mimeinfo.cache", Cache("audio/mpeg=kde-player.desktop;")},
          {"usr/applications/kde/player.desktop", kApp}},
         "song.mp3",
         "kde-player.desktop"},
        {"a folder without mimeinfo.cache: the desktop files' own types",
         {{"data/applications/player.desktop", XdgSandbox::DesktopFile("audio/ogg;audio/mpeg;")}},
         "song.mp3",
         "player.desktop"},
        {"a folder",
         {{"usr/applications/mimeinfo.cache", Cache("inode/directory=files.desktop;")},
          {"usr/applications/files.desktop", kApp}},
         "music/",
         "files.desktop"},
        {"a web page",
         {{"config/mimeapps.list", Defaults("x-scheme-handler/http=browser.desktop;")},
          {"usr/applications/browser.desktop", kApp}},
         "http://www.snipwell.example/",
         "browser.desktop"},
        {"a secure web page has a handler of its own",
         {{"config/mimeapps.list", Defaults("x-scheme-handler/http=browser.desktop;")},
          {"usr/applications/browser.desktop", kApp}},
         "https://www.snipwell.example/",
         ""},
        {"an e-mail address",
         {{"usr/applications/mimeinfo.cache", Cache("x-scheme-handler/mailto=mail.desktop;")},
          {"usr/applications/mail.desktop", kApp}},
         "mailto:support@snipwell.example",
         "mail.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sandbox for each case, so no case's files or desktop names reach the next one.
        const XdgSandbox desktop(c.desktops);
        for (const auto& [path, text] : c.files) desktop.Write(path, text);
        // Targets with a scheme (http, https, mailto) are looked up as addresses. Anything else
        // becomes a path under the sandbox's "files" folder.
        QUrl url(QString::fromStdString(c.target));
        if (url.scheme().isEmpty()) {
            // A folder, or a file that starts as an MP3 frame does.
            const std::filesystem::path path = desktop.Dir().path() / "files" / c.target;
            // A trailing slash marks a folder. So "music/" is created as a directory and found
            // through inode/directory, while "song.mp3" is written as a file.
            if (c.target.back() == '/')
                std::filesystem::create_directories(path);
            else
                desktop.Write("files/" + c.target, "\xFF\xFB\x90\x64");
            // The local path becomes a file URL, so folders and files take the same route into
            // DefaultApplicationFor.
            url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
        }
        // The id is compared as a string, so a missing application must come back as an empty
        // string.
        EXPECT_EQ(DefaultApplicationFor(url).toStdString(), c.expected);
    }
}

// The URL of an MP3 file made in the sandbox.
QUrl Song(const XdgSandbox& desktop) {
    // Write returns the path it wrote, and that path becomes the file URL handed to the lookup.
    return QUrl::fromLocalFile(QString::fromStdString(desktop.Write("files/song.mp3", "\xFF\xFB\x90\x64")));
}

// This program's own desktop file must never be returned when it is passed as the entry to leave
// out. The lookup then moves on to the next candidate, as if that entry were absent.
TEST(DefaultApplication, LeavesOutThisProgramsOwnEntry) {
    const std::string own = OwnApplicationId().toStdString();
    // The id must end in ".desktop" because it is used directly as a file name under
    // usr/applications below.
    ASSERT_EQ(own.substr(own.size() - 8), ".desktop");
    const std::string ownFile = "usr/applications/" + own;
    // A desktop file that declares audio/mpeg, so that its own types make it a candidate for the
    // song.
    const std::string mp3Apps = XdgSandbox::DesktopFile("audio/mpeg;");
    // The last case shows that skipping this program's added association falls all the way back to
    // the parent type's application, hexer.desktop.
    const Case cases[] = {
        {"this program alone opens MP3 files", {{ownFile, mp3Apps}}, "song.mp3", ""},
        {"this program is the default: the next associated application",
         {{"config/mimeapps.list", Defaults("audio/mpeg=" + own + ";")},
          {ownFile, mp3Apps},
          {"usr/applications/player.desktop", mp3Apps}},
         "song.mp3",
         "player.desktop"},
        {"this program is the first of the defaults",
         {{"config/mimeapps.list", Defaults("audio/mpeg=" + own + ";editor.desktop;")},
          {ownFile, mp3Apps},
          {"usr/applications/player.desktop", mp3Apps},
          {"usr/applications/editor.desktop", kApp}},
         "song.mp3",
         "editor.desktop"},
        {"this program is the only application added by the user",
         {{"config/mimeapps.list", Added("audio/mpeg=" + own + ";")},
          {ownFile, kApp},
          {"usr/applications/mimeinfo.cache", Cache("application/octet-stream=hexer.desktop;")},
          {"usr/applications/hexer.desktop", kApp}},
         "song.mp3",
         "hexer.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XdgSandbox desktop;
        for (const auto& [path, text] : c.files) desktop.Write(path, text);
        // The second argument names the entry to leave out. Here it is this program's own id.
        EXPECT_EQ(DefaultApplicationFor(Song(desktop), OwnApplicationId()).toStdString(), c.expected);
    }
    // Asked without leaving it out, the desktop's own choice is this program.
    const XdgSandbox desktop;
    // The same layout as the first case, but asked without exclusion, to show that the earlier
    // empty result comes only from leaving the entry out.
    desktop.Write(ownFile, mp3Apps);
    EXPECT_EQ(DefaultApplicationFor(Song(desktop)).toStdString(), own);
}

// Checks how the Exec line becomes an argument list. %f, %F, %u and %U take the file or address.
// %i becomes "--icon" and the Icon value, %c the Name, and %k the desktop file's path. %% becomes
// a literal %, and %d and %m vanish. An unclosed quote or an empty line gives an empty command.
TEST(DefaultApplication, TheExecLineBecomesTheCommand) {
    // A space, an apostrophe, double quotes and a dollar sign in the path check that it comes
    // through as one argument, unchanged.
    const std::string path = "/music/a song's \"best\" $1.mp3";
    // The %20 must stay as written in the expected command, so the address is not decoded or read
    // as a field code.
    const std::string address = "https://www.snipwell.example/a%20b";
    struct ExecCase {
        const char* exec;
        std::string address;  // empty: the file
        // An empty command means LaunchCommand returns an empty list.
        std::vector<std::string> command;
    } cases[] = {
        {"player %f", "", {"player", path}},
        {"player %U", "", {"player", path}},
        {"player --play %F --fullscreen", "", {"player", "--play", path, "--fullscreen"}},
        {"browser %u", address, {"browser", address}},
        {"player %f", address, {"player"}},
        {"player", "", {"player"}},
        // The file's own escapes first, then the line's quoting.
        {R"("/opt/My Player/run" "a \\"quoted\\" \\$arg \\\\" %f)", "", {"/opt/My Player/run", R"(a "quoted" $arg \)", path}},
        {R"(play "a \"b\"" --x\s%f)", "", {"play", R"(a "b")", "--x", path}},
        {"player %i %c %k --file=%f 100%% %d %m", "",
         {"player", "--icon", "player-icon", "Stand-in", "@DESKTOP@", "--file=" + path, "100%"}},
        {"  player   %f  ", "", {"player", path}},
        {"\"unclosed %f", "", {}},
        {"", "", {}},
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.exec);
        // A fresh sandbox for each case, so every case writes its own player.desktop.
        const XdgSandbox desktop;
        // Written under the kde subfolder so that it is found by the id "kde-player.desktop", the
        // same joining of subfolder and name as the earlier subfolder case.
        const std::string file = desktop.Write(
            "data/applications/kde/player.desktop",
            "[Desktop Entry]\nType=Application\nName=Stand-in\nIcon=player-icon\nExec=" + std::string(c.exec) + "\n");
        // %k expands to the desktop file's own path, which is known only once Write returns it. So
        // the @DESKTOP@ placeholder is swapped for that path here.
        std::vector<std::string> expected = c.command;
        for (std::string& arg : expected)
            if (arg == "@DESKTOP@") arg = file;
        // Only one of file and address is passed at a time. The file is used when the case has no
        // address, so "player %f" with an address gives just "player".
        EXPECT_EQ(xdg::LaunchCommand("kde-player.desktop", c.address.empty() ? path : "", c.address), expected);
    }
    // An empty sandbox, so no desktop file named gone.desktop exists. An unknown id must give an
    // empty command rather than a guess.
    const XdgSandbox desktop;
    EXPECT_TRUE(xdg::LaunchCommand("gone.desktop", path, "").empty());
}

}  // namespace
}  // namespace snipwell::test
