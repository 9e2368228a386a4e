/*
 * Stores profile values through QSettings in its native format, under an organisation and
 * application name that the constructor derives from the registry key and program name. Every
 * typed getter and writer goes through Read or Write, which open a fresh QSettings for those names
 * and address the value as "section/entry". Getters accept a number stored either as a number or
 * as text, and give the default for anything else. The process-wide override behind AppProfile and
 * SetAppProfile is kept here.
 */
#include "platform/profile_store_qt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

namespace snipwell {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Section/Entry"; the section's default value is the entry "Default", which is also how
// QSettings names a registry key's default value on Windows.
QString KeyOf(std::string_view section, std::string_view entry) {
    const QString name = entry.empty() ? QStringLiteral("Default") : FromUtf8(entry);
    return FromUtf8(section) + QLatin1Char('/') + name;
}

// Only integer types count. Text is handled separately by the callers, and doubles or booleans are
// not treated as numbers.
bool IsNumberType(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

// Null until SetAppProfile names a store. No lock guards it, which matches the header's
// window-thread-only rule.
ProfileStore* g_pAppProfile = nullptr;

}  // namespace

QtProfileStore::QtProfileStore(const QString& registryKey, const QString& appName) {
    // "Snipworks\Snipwell" + "snipwell": organisation "Snipworks", application
    // "Snipwell/snipwell", which QSettings turns into the nested folder; the registry takes
    // the application as a key path, in which only a backslash nests.
    QStringList parts = registryKey.split(QRegularExpression(QStringLiteral("[\\\\/]")),
                                          Qt::SkipEmptyParts);
    // A key that is empty or all separators leaves no parts, so the organisation falls back to
    // "Snipworks". A deeper key such as "A/B/C" gives organisation "A" and application
    // "B/C/<app>".
    if (parts.isEmpty()) parts << QStringLiteral("Snipworks");
    m_organization = parts.takeFirst();
    parts << (appName.isEmpty() ? QStringLiteral("snipwell") : appName);
#ifdef Q_OS_WIN
    m_application = parts.join(QLatin1Char('\\'));
#else
    m_application = parts.join(QLatin1Char('/'));
#endif
}

QString QtProfileStore::DefaultRegistryKey() { return QStringLiteral("Snipworks\\Snipwell"); }

// Without a QCoreApplication the executable path cannot be asked for. completeBaseName drops only
// the last suffix, so "snipwell.exe" gives "snipwell".
QString QtProfileStore::ExecutableBaseName() {
    if (QCoreApplication::instance() != nullptr) {
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (!base.isEmpty()) return base;
    }
    return QStringLiteral("snipwell");
}

// Builds the same QSettings as Read and Write, so the name it reports is the store they use.
QString QtProfileStore::Location() const {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, m_organization, m_application)
        .fileName();
}

QVariant QtProfileStore::Read(std::string_view section, std::string_view entry) const {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, m_organization,
                       m_application);
    return settings.value(KeyOf(section, entry));
}

bool QtProfileStore::Write(std::string_view section, std::string_view entry,
                           const QVariant& value) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, m_organization,
                       m_application);
    if (!settings.isWritable()) return false;
    settings.setValue(KeyOf(section, entry), value);
    // Flushes now so that status() reflects this write; otherwise an error would surface only at
    // some later sync.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

int QtProfileStore::GetProfileInt(std::string_view section, std::string_view entry,
                                  int defaultValue) const {
    const QVariant value = Read(section, entry);
    if (IsNumberType(value)) {
        bool ok = false;
        // toInt fails for a value outside the int range, e.g. a LongLong of 5000000000, which then
        // reads as the default.
        const int number = value.toInt(&ok);
        return ok ? number : defaultValue;
    }
    if (value.typeId() == QMetaType::QString) {
        // The INI back end hands every number back as text; it must be a whole integer.
        bool ok = false;
        // The text is trimmed, so " 42 " reads as 42. "4.2", "42abc" and "0x2A" fail base-10
        // parsing and give the default.
        const int number = value.toString().trimmed().toInt(&ok, 10);
        return ok ? number : defaultValue;
    }
    return defaultValue;
}

bool QtProfileStore::WriteProfileInt(std::string_view section, std::string_view entry,
                                     int value) {
    return Write(section, entry, QVariant(value));
}

std::string QtProfileStore::GetProfileString(std::string_view section, std::string_view entry,
                                             std::string_view defaultValue) const {
    const QVariant value = Read(section, entry);
    // Numbers come back as decimal text, so WriteProfileInt(s, e, 7) reads here as "7". Byte
    // arrays and other types give the default.
    if (value.typeId() == QMetaType::QString || IsNumberType(value))
        return value.toString().toStdString();
    return std::string(defaultValue);
}

bool QtProfileStore::WriteProfileString(std::string_view section, std::string_view entry,
                                        std::string_view value) {
    return Write(section, entry, QVariant(FromUtf8(value)));
}

std::optional<std::vector<std::uint8_t>> QtProfileStore::GetProfileBinary(
    std::string_view section, std::string_view entry) const {
    const QVariant value = Read(section, entry);
    // Text is not converted to bytes: only a stored QByteArray counts as binary.
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool QtProfileStore::WriteProfileBinary(std::string_view section, std::string_view entry,
                                        std::span<const std::uint8_t> bytes) {
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    return Write(section, entry, QVariant(data));
}

// Returns the override while one is set, otherwise the default store made on first use.
ProfileStore& AppProfile() {
    if (g_pAppProfile != nullptr) return *g_pAppProfile;
    return DefaultAppProfile();
}

// Does not take ownership; passing nullptr brings back the default.
void SetAppProfile(ProfileStore* profile) { g_pAppProfile = profile; }

}  // namespace snipwell
