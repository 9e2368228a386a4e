// The default application of a file or address on a freedesktop.org desktop: the type from
// the shared MIME database (through QMimeDatabase), the application from the mimeapps.list
// files, the mimeinfo.cache indexes and the desktop files themselves.
#include "platform/default_application_xdg.h"
#include "platform/default_application.h"

#include <QDesktopServices>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/known_folders.h"

namespace snipwell {
namespace xdg {
namespace {

namespace fs = std::filesystem;

// A file in the desktop entry format: groups of key = value lines, in file order.
using Group = std::vector<std::pair<std::string, std::string>>;
using KeyFile = std::map<std::string, Group, std::less<>>;

constexpr std::string_view kDefaults = "Default Applications";
constexpr std::string_view kAdded = "Added Associations";
constexpr std::string_view kRemoved = "Removed Associations";
constexpr std::string_view kCache = "MIME Cache";

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The non-empty items of a list ("a;b;" or "a:b"), without surrounding blanks.
std::vector<std::string_view> SplitList(std::string_view text, char separator) {
    std::vector<std::string_view> items;
    while (!text.empty()) {
        const auto at = text.find(separator);
        if (const std::string_view item = Trim(text.substr(0, at)); !item.empty())
            items.push_back(item);
        text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    }
    return items;
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Reads a key file; a missing or unreadable file reads as an empty one.
KeyFile ReadKeyFile(const fs::path& path) {
    KeyFile file;
    std::ifstream in(path, std::ios::binary);
    Group* group = nullptr;
    std::string raw;
    bool first = true;
    while (std::getline(in, raw)) {
        std::string_view line(raw);
        if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        first = false;
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            group = close == std::string_view::npos ? nullptr
                                                    : &file[std::string(line.substr(1, close - 1))];
            continue;
        }
        const auto equals = line.find('=');
        if (group == nullptr || equals == std::string_view::npos) continue;
        group->emplace_back(std::string(Trim(line.substr(0, equals))),
                            std::string(Trim(line.substr(equals + 1))));
    }
    return file;
}

// The desktop file ids a group gives for a type under any of its names, in order. MIME type
// names compare without regard to case.
std::vector<std::string> IdsFor(const KeyFile& file, std::string_view groupName,
                                const MimeTypeNames& names) {
    std::vector<std::string> ids;
    const auto group = file.find(groupName);
    if (group == file.end()) return ids;
    for (const std::string& name : names) {
        const std::string wanted = AsciiLower(name);
        for (const auto& [key, value] : group->second) {
            if (AsciiLower(key) != wanted) continue;
            for (const std::string_view id : SplitList(value, ';')) ids.emplace_back(id);
        }
    }
    return ids;
}

// The ids of the desktop files under an applications folder: the path below the folder with
// '/' turned into '-' ("kde/player.desktop" is "kde-player.desktop").
std::map<std::string, fs::path> DesktopFiles(const fs::path& folder) {
    std::map<std::string, fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        const fs::path& path = it->path();
        if (path.extension() != ".desktop" || !it->is_regular_file(typeError)) continue;
        std::string id = path.lexically_relative(folder).generic_string();
        for (char& c : id)
            if (c == '/') c = '-';
        files.emplace(std::move(id), path);
    }
    return files;
}

// Finds the file of a desktop file id in one applications folder: "a-b.desktop" is
// "a-b.desktop" or "a/b.desktop".
std::optional<fs::path> FindDesktopFile(const fs::path& folder, std::string_view id) {
    std::error_code ec;
    if (fs::is_regular_file(folder / id, ec)) return folder / id;
    for (auto dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
        const fs::path sub = folder / id.substr(0, dash);
        if (!fs::is_directory(sub, ec)) continue;
        if (auto found = FindDesktopFile(sub, id.substr(dash + 1))) return found;
    }
    return std::nullopt;
}

// One folder that may hold mimeapps.list files.
struct ListFolder {
    std::vector<KeyFile> defaultLists;  // its <desktop>-mimeapps.list files, then mimeapps.list
    KeyFile list;                       // its mimeapps.list
    KeyFile cache;                      // the types its desktop files handle
    std::set<std::string, std::less<>> ids;  // the desktop files it holds
};

std::optional<fs::path> AbsoluteEnvPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// A colon-separated list of folders; relative entries are ignored, as the base-directory
// rules ask. An unset or empty variable stands for its fallback.
std::vector<fs::path> EnvPathList(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    std::string_view text =
        value != nullptr && value[0] != '\0' ? std::string_view(value) : fallback;
    std::vector<fs::path> paths;
    for (const std::string_view entry : SplitList(text, ':'))
        if (entry.front() == '/') paths.emplace_back(entry);
    return paths;
}

std::vector<std::string> CurrentDesktops() {
    std::vector<std::string> names;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    for (const std::string_view name : SplitList(value != nullptr ? value : "", ':'))
        names.push_back(AsciiLower(name));
    return names;
}

ListFolder ReadListFolder(const fs::path& folder, bool applications,
                          const std::vector<std::string>& desktops) {
    ListFolder result;
    for (const std::string& desktop : desktops)
        result.defaultLists.push_back(ReadKeyFile(folder / (desktop + "-mimeapps.list")));
    result.list = ReadKeyFile(folder / "mimeapps.list");
    result.defaultLists.push_back(result.list);
    if (!applications) return result;

    const auto files = DesktopFiles(folder);
    for (const auto& entry : files) result.ids.insert(entry.first);
    std::error_code ec;
    if (fs::exists(folder / "mimeinfo.cache", ec)) {
        result.cache = ReadKeyFile(folder / "mimeinfo.cache");
        return result;
    }
    // No index (update-desktop-database never ran here): the desktop files say it themselves.
    Group& types = result.cache[std::string(kCache)];
    for (const auto& [id, path] : files) {
        const KeyFile desktop = ReadKeyFile(path);
        const auto entry = desktop.find("Desktop Entry");
        if (entry == desktop.end()) continue;
        for (const auto& [key, value] : entry->second) {
            if (key != "MimeType") continue;
            for (const std::string_view type : SplitList(value, ';'))
                types.emplace_back(std::string(type), id);
        }
    }
    return result;
}

// Whether a desktop file id names an application that can be started: the first
// applications folder that holds the id decides, and its file must not be hidden.
class Installed {
public:
    explicit Installed(std::vector<fs::path> folders) : m_folders(std::move(folders)) {}

    bool operator()(const std::string& id) {
        const auto known = m_known.find(id);
        if (known != m_known.end()) return known->second;
        return m_known[id] = Find(id);
    }

private:
    bool Find(std::string_view id) const {
        if (id.size() <= 8 || id.substr(id.size() - 8) != ".desktop" ||
            id.find('/') != std::string_view::npos)
            return false;
        for (const fs::path& folder : m_folders) {
            const auto file = FindDesktopFile(folder, id);
            if (!file) continue;
            const KeyFile desktop = ReadKeyFile(*file);
            const auto entry = desktop.find("Desktop Entry");
            if (entry == desktop.end()) return false;
            for (const auto& [key, value] : entry->second)
                if (key == "Hidden" && value == "true") return false;
            return true;
        }
        return false;
    }

    std::vector<fs::path> m_folders;
    std::map<std::string, bool, std::less<>> m_known;
};

std::string DefaultForType(const std::vector<ListFolder>& folders, const MimeTypeNames& names,
                           Installed& installed, const std::string& skipped) {
    const auto usable = [&](const std::string& id) { return id != skipped && installed(id); };
    // A default named in some file, unless that file or one before removed the association.
    std::set<std::string, std::less<>> removed;
    for (const ListFolder& folder : folders) {
        for (std::string& id : IdsFor(folder.list, kRemoved, names)) removed.insert(std::move(id));
        for (const KeyFile& list : folder.defaultLists)
            for (const std::string& id : IdsFor(list, kDefaults, names))
                if (!removed.contains(id) && usable(id)) return id;
    }
    // The most preferred associated application. Additions and removals reach the desktop
    // files of their own folder and of the folders after it; a desktop file shadows those of
    // the same id in the folders after its own.
    std::set<std::string, std::less<>> blocked;
    for (const ListFolder& folder : folders) {
        for (const std::string& id : IdsFor(folder.list, kAdded, names))
            if (!blocked.contains(id) && usable(id)) return id;
        for (std::string& id : IdsFor(folder.list, kRemoved, names)) blocked.insert(std::move(id));
        for (const std::string& id : IdsFor(folder.cache, kCache, names))
            if (!blocked.contains(id) && usable(id)) return id;
        blocked.insert(folder.ids.begin(), folder.ids.end());
    }
    return {};
}

// The applications folders, most important first: $XDG_DATA_HOME's, then each of
// $XDG_DATA_DIRS'.
std::vector<fs::path> ApplicationFolders() {
    std::optional<fs::path> dataHome = AbsoluteEnvPath("XDG_DATA_HOME");
    if (const std::optional<std::string> home = HomeFolder(); !dataHome && home)
        dataHome = fs::path(*home) / ".local/share";
    std::vector<fs::path> applications;
    if (dataHome) applications.push_back(*dataHome / "applications");
    for (const fs::path& dir : EnvPathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        applications.push_back(dir / "applications");
    return applications;
}

// A value of a desktop file with the format's escapes (\s, \n, \t, \r, \\) resolved.
std::string UnescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char c = value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Any other stays, for the Exec line's own quoting: files often write \" for \\".
            default: out += '\\'; out += c; break;
        }
    }
    return out;
}

// An Exec line split into its arguments: blanks separate them outside double quotes; inside,
// a backslash escapes '"', '`', '$' and '\\'. Empty for a line with an unclosed quote.
std::vector<std::string> SplitExec(std::string_view line) {
    std::vector<std::string> args;
    std::string arg;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() && std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                arg += line[++i];
            } else {
                arg += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(std::exchange(arg, {}));
            inArg = false;
        } else if (c == '"') {
            quoted = inArg = true;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (quoted) return {};
    if (inArg) args.push_back(std::move(arg));
    return args;
}

}  // namespace

std::string DefaultApplicationForTypes(const std::vector<MimeTypeNames>& types, const std::string& skipped) {
    if (types.empty()) return {};
    const std::optional<std::string> configHome = RoamingAppDataFolder();
    const std::vector<std::string> desktops = CurrentDesktops();
    std::vector<ListFolder> folders;
    if (configHome) folders.push_back(ReadListFolder(*configHome, false, desktops));
    for (const fs::path& dir : EnvPathList("XDG_CONFIG_DIRS", "/etc/xdg"))
        folders.push_back(ReadListFolder(dir, false, desktops));
    const std::vector<fs::path> applications = ApplicationFolders();
    for (const fs::path& dir : applications) folders.push_back(ReadListFolder(dir, true, desktops));

    Installed installed(applications);
    for (const MimeTypeNames& names : types)
        if (std::string id = DefaultForType(folders, names, installed, skipped); !id.empty()) return id;
    return {};
}

std::vector<std::string> LaunchCommand(const std::string& id, const std::string& path,
                                       const std::string& address) {
    if (id.find('/') != std::string::npos) return {};
    std::optional<fs::path> file;
    for (const fs::path& folder : ApplicationFolders())
        if ((file = FindDesktopFile(folder, id))) break;
    if (!file) return {};
    const KeyFile desktop = ReadKeyFile(*file);
    const auto entry = desktop.find("Desktop Entry");
    if (entry == desktop.end()) return {};
    std::string exec, icon, name;
    for (const auto& [key, value] : entry->second) {
        if (key == "Exec") exec = UnescapeValue(value);
        if (key == "Icon") icon = UnescapeValue(value);
        if (key == "Name") name = UnescapeValue(value);
    }

    const std::string& url = address.empty() ? path : address;
    std::vector<std::string> command;
    for (const std::string& arg : SplitExec(exec)) {
        // Codes that stand for a whole argument, or for none.
        if (arg == "%f" || arg == "%F" || arg == "%u" || arg == "%U") {
            const std::string& value = arg[1] == 'f' || arg[1] == 'F' ? path : url;
            if (!value.empty()) command.push_back(value);
            continue;
        }
        if (arg == "%i") {
            if (!icon.empty()) command.insert(command.end(), {"--icon", icon});
            continue;
        }
        std::string expanded;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%' || i + 1 == arg.size()) {
                expanded += arg[i];
                continue;
            }
            switch (arg[++i]) {
                case '%': expanded += '%'; break;
                case 'f': case 'F': expanded += path; break;
                case 'u': case 'U': expanded += url; break;
                case 'c': expanded += name; break;
                case 'k': expanded += file->string(); break;
                default: break;  // deprecated or unknown: dropped
            }
        }
        // A code alone that stands for nothing (a deprecated one, a missing name) is no argument.
        if (expanded.empty() && arg.size() == 2 && arg[0] == '%') continue;
        command.push_back(std::move(expanded));
    }
    if (command.empty() || command.front().empty()) return {};
    return command;
}

}  // namespace xdg

namespace {

// A type under its name and its aliases; a type the database does not know keeps its name.
void AddType(const QMimeDatabase& db, const QString& name, std::vector<xdg::MimeTypeNames>& types) {
    if (name.isEmpty()) return;
    xdg::MimeTypeNames names{name.toStdString()};
    if (const QMimeType type = db.mimeTypeForName(name); type.isValid())
        for (const QString& alias : type.aliases()) names.push_back(alias.toStdString());
    types.push_back(std::move(names));
}

}  // namespace

QString OwnApplicationId() { return QStringLiteral(SNIPWELL_APP_ID ".desktop"); }

QString DefaultApplicationFor(const QUrl& url, const QString& skipped) {
    std::vector<xdg::MimeTypeNames> types;
    if (url.isLocalFile()) {
        // Folders are "inode/directory"; a file's type comes from its name and its contents,
        // followed by the types it is a kind of ("application/octet-stream" last).
        const QMimeDatabase db;
        const QMimeType type = db.mimeTypeForFile(url.toLocalFile());
        AddType(db, type.name(), types);
        for (const QString& parent : type.allAncestors()) AddType(db, parent, types);
    } else if (!url.scheme().isEmpty()) {
        types.push_back({"x-scheme-handler/" + url.scheme().toLower().toStdString()});
    }
    return QString::fromStdString(xdg::DefaultApplicationForTypes(types, skipped.toStdString()));
}

bool OpenInDefaultApplication(const QUrl& url) {
    // The desktop's opener answers as soon as it has started, whether or not any program then
    // takes the file: ask the desktop's associations first. This program is never the answer
    // (it opens MP3 files too, and may be their default): a file is not handed back to it.
    const QString application = DefaultApplicationFor(url, OwnApplicationId());
    if (application.isEmpty()) return false;
    // Where the desktop's own choice is this program, the other application is started here.
    if (DefaultApplicationFor(url) != application) return StartApplication(application, url);
    return QDesktopServices::openUrl(url);
}

bool StartApplication(const QString& id, const QUrl& url) {
    const std::string path = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()).toStdString() : std::string();
    const std::string address = url.isLocalFile() ? std::string() : url.toString(QUrl::FullyEncoded).toStdString();
    const std::vector<std::string> command = xdg::LaunchCommand(id.toStdString(), path, address);
    if (command.empty()) return false;
    QStringList args;
    for (auto it = command.begin() + 1; it != command.end(); ++it) args << QFile::decodeName(it->c_str());
    return QProcess::startDetached(QFile::decodeName(command.front().c_str()), args);
}

}  // namespace snipwell
