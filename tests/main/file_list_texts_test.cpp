// The texts of the file list, its totals and the encoder pane.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "main/main_window_fixture.h"
#include "ui/main/file_list_texts.h"

namespace snipwell {
namespace {

// Fractions are dropped, so 3661.9 becomes 3661 = 1 h 1 min 1 s. Hours are not capped at two
// digits, and a negative time shows as zero.
TEST(FileListTextsTest, TimesAreHoursMinutesSecondsOfTheWholeSeconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},          {0.99, "00:00:00"},        {3661.9, "01:01:01"},
        {359999, "99:59:59"},     {360000, "100:00:00"},     {-0.5, "00:00:00"},
        {4294967295.0, "1193046:28:15"},
    };
    // 4294967295 s is 1193046 h plus 1695 s, that is 28 min 15 s.
    for (const auto& c : cases) EXPECT_EQ(TimeText(c.seconds).toStdString(), c.text) << c.seconds;
    EXPECT_EQ(DurationText(0.5), QString()) << "under a second shows nothing";
    EXPECT_EQ(DurationText(59.9), QStringLiteral("00:00:59"));
}

TEST(FileListTextsTest, TotalsAndSelection) {
    EXPECT_EQ(TotalsText(0, 0, 0), QStringLiteral("No file"));
    // Megabytes to two decimals and the total time as TimeText gives it, separated by three
    // spaces.
    EXPECT_EQ(TotalsText(3, 12.345, 3661.9), QStringLiteral("3 file(s)   12.35 MB   01:01:01"));
    EXPECT_EQ(SelectionText(0, 0, 0), QStringLiteral("No file selected"));
    EXPECT_EQ(SelectionText(2, 1.5, 125), QStringLiteral("2 file(s) selected, 1.50 MB   00:02:05"));
}

// bits and freq index the bit rate and frequency tables. An index outside a table falls back to
// 128 kbps and Automatic Frequency, and an unknown channel mode drops the channel part. Bit rates
// are padded to three characters.
TEST(FileListTextsTest, EncoderSummary) {
    const struct {
        int bits, freq, channel;
        const char* text;
    } cases[] = {
        {11, 0, 0, "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"},
        {0, 1, 1, "MP3:  CBR   8 kbps;  8000 Hz; Mono;"},
        {16, 8, 2, "MP3:  CBR 320 kbps; 44100 Hz; Stereo;"},
        {9, 5, 3, "MP3:  CBR  96 kbps; 22050 Hz; Joint Stereo;"},
        {1, 0, 4, "MP3:  CBR  16 kbps; Automatic Frequency; Dual Channel;"},
        {11, 0, 7, "MP3:  CBR 128 kbps; Automatic Frequency;"},  // an unknown channel mode
        {40, 12, 0, "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"},  // beyond the tables
        {-1, -3, 0, "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.LameBits = std::int16_t(c.bits);
        settings.Freq = std::int16_t(c.freq);
        settings.LameChannel = std::int16_t(c.channel);
        EXPECT_EQ(EncoderSummary(settings).toStdString(), c.text);
    }
    // CopyAudio replaces the whole summary, whatever the encoder settings.
    Settings copying;
    copying.CopyAudio = 1;
    EXPECT_EQ(EncoderSummary(copying).toStdString(), "MP3:  the source's audio, copied (no re-encoding)");
}

TEST(FileListTextsTest, CellTexts) {
    // Zero channels shows nothing; only 1 and 2 get a name, other counts show the bare number.
    EXPECT_EQ(ChannelText(0), QString());
    EXPECT_EQ(ChannelText(1), QStringLiteral("1 (Mono)"));
    EXPECT_EQ(ChannelText(2), QStringLiteral("2 (Stereo)"));
    EXPECT_EQ(ChannelText(6), QStringLiteral("6"));
    EXPECT_EQ(FrequencyText(44100, 2), QStringLiteral("44100 Hz"));
    // Frequency shows nothing when it is 0 or when the second argument is 3.
    EXPECT_EQ(FrequencyText(0, 2), QString());
    EXPECT_EQ(FrequencyText(44100, 3), QString());

    // The extension is what follows the last dot, upper-cased. A name with no dot counts whole,
    // and a trailing dot gives nothing.
    EXPECT_EQ(ExtensionOf(QStringLiteral("song.mp3")), QStringLiteral("MP3"));
    EXPECT_EQ(ExtensionOf(QStringLiteral("a.b.Mp3")), QStringLiteral("MP3"));
    EXPECT_EQ(ExtensionOf(QStringLiteral("Track")), QStringLiteral("TRACK"));
    EXPECT_EQ(ExtensionOf(QStringLiteral("trailing.")), QString());
    EXPECT_EQ(TypeCodeOf(QStringLiteral("MP3")), kTypeCodeMp3);
    // Only MP3 has a type code here; other extensions give 0.
    EXPECT_EQ(TypeCodeOf(QStringLiteral("WAV")), 0);

    const QDateTime time(QDate(2024, 3, 9), QTime(7, 5, 4), Qt::LocalTime);
    // Zero-padded year/month/day and 24-hour time. An invalid time gives an empty text.
    EXPECT_EQ(LastModifiedText(time), QStringLiteral("2024/03/09 07:05:04"));
    EXPECT_EQ(LastModifiedText(QDateTime()), QString());
}

TEST(FileListTextsTest, UnreadableFilesAreNamedInOneMessage) {
    const QString why = QStringLiteral("Trouble with mpg123: Error reading the stream. (code 18)");
    EXPECT_EQ(UnreadableFilesText({}), QString());
    // A single file puts its path on the header line and the reason on the next.
    EXPECT_EQ(UnreadableFilesText({{QStringLiteral("/music/a b.mp3"), why}}),
              QStringLiteral("Cannot read /music/a b.mp3:\n") + why);
    // Several files get a counted header, then one path: reason line each.
    EXPECT_EQ(UnreadableFilesText({{QStringLiteral("/m/a.mp3"), why}, {QStringLiteral("/m/b.mp3"), QStringLiteral("x")}}),
              QStringLiteral("Cannot read 2 files:\n/m/a.mp3: ") + why + QStringLiteral("\n/m/b.mp3: x"));

    // A long list names the first ones and counts the rest.
    std::vector<UnreadableFile> many;
    // kUnreadableListed + 3 files produce a header, kUnreadableListed lines naming files 1 to
    // kUnreadableListed, and one line counting the 3 left out. That makes kUnreadableListed + 2
    // lines.
    for (int i = 1; i <= kUnreadableListed + 3; ++i) many.push_back({QStringLiteral("/m/%1.mp3").arg(i), why});
    const QStringList lines = UnreadableFilesText(many).split(u'\n');
    ASSERT_EQ(lines.size(), kUnreadableListed + 2);
    EXPECT_EQ(lines.front(), QStringLiteral("Cannot read %1 files:").arg(kUnreadableListed + 3));
    EXPECT_EQ(lines[kUnreadableListed], QStringLiteral("/m/%1.mp3: ").arg(kUnreadableListed) + why);
    EXPECT_EQ(lines.back(), QStringLiteral("... and 3 more."));
}

}  // namespace
}  // namespace snipwell
