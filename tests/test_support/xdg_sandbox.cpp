#include "test_support/xdg_sandbox.h"

#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <memory>

namespace snipwell::test {
namespace {

// A folder that holds only the system's shared MIME database (as "mime"), found before any
// sandbox hides it. It lives as long as the test program: the MIME database keeps the folder
// it loaded for a few seconds, across sandboxes.
std::string SharedMimeDataFolder() {
    static const std::unique_ptr<TempDir> s_folder = [] {
        auto folder = std::make_unique<TempDir>();
        const QString system =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                   QStandardPaths::LocateDirectory);
        if (!system.isEmpty())
            std::filesystem::create_directory_symlink(system.toStdString(),
                                                      folder->path() / "mime");
        return folder;
    }();
    return s_folder->path().string();
}

}  // namespace

XdgSandbox::XdgSandbox(const std::string& currentDesktop)
    : m_configHome("XDG_CONFIG_HOME", m_dir / "config"),
      m_configDirs("XDG_CONFIG_DIRS", m_dir / "etc"),
      m_dataHome("XDG_DATA_HOME", m_dir / "data"),
      m_dataDirs("XDG_DATA_DIRS", m_dir / "usr" + ":" + SharedMimeDataFolder()),
      m_desktop("XDG_CURRENT_DESKTOP", currentDesktop) {}

std::string XdgSandbox::Write(const std::string& relative, const std::string& text) const {
    m_dir.Write(relative, text);
    return m_dir / relative;
}

std::string XdgSandbox::DesktopFile(const std::string& mimeTypes, bool hidden) {
    std::string text = "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=true %U\n";
    if (!mimeTypes.empty()) text += "MimeType=" + mimeTypes + "\n";
    if (hidden) text += "Hidden=true\n";
    return text;
}

}  // namespace snipwell::test
