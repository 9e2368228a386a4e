#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

#include "settings/settings.h"

namespace snipwell {

// The texts the main window shows for its files, its totals and the encoder settings.

// A number of seconds as "%02d:%02d:%02d" of hours, minutes and seconds (the hours take more
// digits from 100 on). The seconds are truncated toward zero and taken as unsigned 32-bit.
QString TimeText(double seconds);
// The totals pane: "%d file(s)   %.2f MB   hh:mm:ss", or "No file" for no file.
QString TotalsText(int fileCount, double totalMB, double totalSeconds);
// The selection pane: "%d file(s) selected, %.2f MB   hh:mm:ss", or "No file selected".
QString SelectionText(int selectedCount, double selectedMB, double selectedSeconds);
// The encoder pane's summary, "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"
// for the default settings. A bit-rate index outside the table reads as the default bit
// rate, a frequency index outside it as automatic (as the engine reads them).
QString EncoderSummary(const Settings& settings);

// The Duration cell: hh:mm:ss of the whole seconds, empty under one second.
QString DurationText(double seconds);
// The Channel cell: "1 (Mono)", "2 (Stereo)", any other count as a number, 0 as nothing.
QString ChannelText(std::uint32_t channels);
// The Frequency cell: "%d Hz"; nothing for rate 0 or for type code 3.
QString FrequencyText(std::int32_t rate, std::uint8_t typeCode);
// The Last Modified cell: local time as "yyyy/MM/dd hh:mm:ss"; empty for an invalid time.
QString LastModifiedText(const QDateTime& time);

// A file the loader could not read, and the reason (the decoder library's words).
struct UnreadableFile {
    QString path;
    QString reason;
};
// The one message of a load about every file it could not read, each named with its reason:
// "Cannot read <path>:\n<reason>" for one file, "Cannot read <n> files:" and a line
// "<path>: <reason>" for each of several; past kUnreadableListed files, the rest are counted
// ("... and 5 more.").
inline constexpr int kUnreadableListed = 20;
QString UnreadableFilesText(const std::vector<UnreadableFile>& files);

// The Type cell: the text after the last "." of a file name, upper-cased; the whole name
// when it has no ".".
QString ExtensionOf(const QString& fileName);
// The type code of an upper-case extension: 2 for "MP3", 0 for any other.
inline constexpr std::uint8_t kTypeCodeMp3 = 2;
std::uint8_t TypeCodeOf(const QString& extension);

}  // namespace snipwell
