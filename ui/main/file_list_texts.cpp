/*
 * Turns plain values into the main window's texts: time texts, the totals and selection panes,
 * list cells, the encoder summary and the unreadable-files message. Every time text goes through
 * WholeSeconds, which turns any double into an unsigned 32-bit count, and then
 * HoursMinutesSeconds, so TimeText and DurationText differ only below one second. An empty string
 * marks a cell that shows nothing. Settings indices outside BitRateTable or FrequencyTable fall
 * back to a default rather than indexing the table directly.
 */
#include "ui/main/file_list_texts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace snipwell {
namespace {

// Seconds truncated toward zero, as the unsigned 32-bit count the time texts are made of.
std::uint32_t WholeSeconds(double seconds) {
    // NaN or infinity counts as 0 seconds, shown as "00:00:00".
    if (!std::isfinite(seconds)) return 0;
    const double whole = std::trunc(seconds);
    // Outside the 32-bit range the count wraps as the integer conversion would.
    if (whole >= 0 && whole <= double(std::numeric_limits<std::uint32_t>::max()))
        return static_cast<std::uint32_t>(whole);
    // This keeps the int64 conversion within range; for example, -1.5 truncates to -1 and wraps to
    // 4294967295.
    if (std::fabs(whole) >= 9.2e18) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
}

QString HoursMinutesSeconds(std::uint32_t s) {
    // The hours are unbounded, so 4294967295 seconds prints as "1193046:28:15".
    return QString::asprintf("%02u:%02u:%02u", s / 3600, s % 3600 / 60, s % 60);
}

}  // namespace

QString TimeText(double seconds) { return HoursMinutesSeconds(WholeSeconds(seconds)); }

QString TotalsText(int fileCount, double totalMB, double totalSeconds) {
    // Only a count of exactly zero gives "No file"; a negative count is still formatted.
    if (fileCount == 0) return QStringLiteral("No file");
    return QString::asprintf("%d file(s)   %.2f MB   ", fileCount, totalMB) + TimeText(totalSeconds);
}

QString SelectionText(int selectedCount, double selectedMB, double selectedSeconds) {
    // Unlike TotalsText, any count of zero or below reads as no selection.
    if (selectedCount <= 0) return QStringLiteral("No file selected");
    return QString::asprintf("%d file(s) selected, %.2f MB   ", selectedCount, selectedMB) +
           TimeText(selectedSeconds);
}

QString EncoderSummary(const Settings& settings) {
    // Copied sections keep the source's own encoding: none of the encoder's choices apply.
    if (settings.CopyAudio != 0) return QStringLiteral("MP3:  the source's audio, copied (no re-encoding)");
    // Values only an edited settings file can hold read as the engine reads them: a bit rate
    // outside the table as the default one, a frequency outside it as automatic.
    const bool knownBits = settings.LameBits >= 0 && std::size_t(settings.LameBits) < BitRateTable.size();
    // The fallback is the index held by default-constructed Settings, so an index of -1 shows the
    // default bit rate.
    const int kbps = BitRateTable[std::size_t(knownBits ? settings.LameBits : Settings{}.LameBits)];
    // Index 0 and any out-of-range index both mean automatic, so entry 0 of FrequencyTable is
    // never shown.
    const bool fixedRate = settings.Freq > 0 && std::size_t(settings.Freq) < FrequencyTable.size();
    QString text = QStringLiteral("MP3:  ");
    if (!fixedRate)
        text += QString::asprintf("CBR %3d kbps; Automatic Frequency;", kbps);
    else
        text += QString::asprintf("CBR %3d kbps; %5d Hz;", kbps, FrequencyTable[std::size_t(settings.Freq)]);
    switch (settings.LameChannel) {
        case ChannelMode::Automatic: text += QStringLiteral(" Automatic Channel;"); break;
        case ChannelMode::Mono: text += QStringLiteral(" Mono;"); break;
        case ChannelMode::Stereo: text += QStringLiteral(" Stereo;"); break;
        case ChannelMode::JointStereo: text += QStringLiteral(" Joint Stereo;"); break;
        case ChannelMode::DualChannel: text += QStringLiteral(" Dual Channel;"); break;
        // A channel mode outside these cases adds nothing, and the text simply ends after the
        // frequency.
        default: break;
    }
    return text;
}

QString DurationText(double seconds) {
    const std::uint32_t s = WholeSeconds(seconds);
    // 0.9 seconds gives an empty cell here, where TimeText gives "00:00:00".
    return s == 0 ? QString() : HoursMinutesSeconds(s);
}

QString ChannelText(std::uint32_t channels) {
    switch (channels) {
        case 0: return {};
        case 1: return QStringLiteral("1 (Mono)");
        case 2: return QStringLiteral("2 (Stereo)");
        default: return QString::number(channels);
    }
}

QString FrequencyText(std::int32_t rate, std::uint8_t typeCode) {
    // Either condition leaves the cell blank.
    if (rate == 0 || typeCode == 3) return {};
    return QString::asprintf("%d Hz", rate);
}

QString LastModifiedText(const QDateTime& time) {
    if (!time.isValid()) return {};
    // The stored time is converted to local time before it is formatted.
    return time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString UnreadableFilesText(const std::vector<UnreadableFile>& files) {
    if (files.empty()) return {};
    if (files.size() == 1)
        return QStringLiteral("Cannot read %1:\n%2").arg(files[0].path, files[0].reason);
    QString text = QStringLiteral("Cannot read %1 files:").arg(files.size());
    // With 25 files, 20 get their own line and the text ends with "... and 5 more.".
    const std::size_t listed = std::min<std::size_t>(files.size(), kUnreadableListed);
    for (std::size_t i = 0; i < listed; ++i)
        text += QStringLiteral("\n%1: %2").arg(files[i].path, files[i].reason);
    if (files.size() > listed) text += QStringLiteral("\n... and %1 more.").arg(files.size() - listed);
    return text;
}

QString ExtensionOf(const QString& fileName) {
    // "a.b.mp3" gives "MP3", "README" gives "README", and "x." gives an empty string.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot < 0 ? fileName : fileName.mid(dot + 1)).toUpper();
}

std::uint8_t TypeCodeOf(const QString& extension) {
    // The lookup is case-sensitive, so "mp3" maps to 0; callers pass ExtensionOf's upper-cased
    // result.
    static const std::map<QString, std::uint8_t> table = {{QStringLiteral("MP3"), kTypeCodeMp3}};
    const auto found = table.find(extension);
    return found == table.end() ? 0 : found->second;
}

}  // namespace snipwell
