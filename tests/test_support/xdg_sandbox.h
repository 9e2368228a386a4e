#pragma once

#include <string>

#include "test_support/temp_dir.h"

namespace snipwell::test {

// A private desktop for a test: while the object lives, the folders the desktop's file
// associations are read from are fresh folders of its own, never the user's or the system's:
//   config/  $XDG_CONFIG_HOME          etc/  $XDG_CONFIG_DIRS
//   data/    $XDG_DATA_HOME            usr/  $XDG_DATA_DIRS
// and $XDG_CURRENT_DESKTOP is the given list. $XDG_DATA_DIRS goes on with a folder that holds
// only the system's shared MIME database, so files still have their types.
class XdgSandbox {
public:
    explicit XdgSandbox(const std::string& currentDesktop = "");

    // Writes a file below the sandbox; returns its full path.
    std::string Write(const std::string& relative, const std::string& text) const;
    const TempDir& Dir() const { return m_dir; }

    // The text of a desktop file; mimeTypes, when given, goes to its MimeType= line.
    static std::string DesktopFile(const std::string& mimeTypes = "", bool hidden = false);

private:
    TempDir m_dir;
    ScopedEnv m_configHome, m_configDirs, m_dataHome, m_dataDirs, m_desktop;
};

}  // namespace snipwell::test
