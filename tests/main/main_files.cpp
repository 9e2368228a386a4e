/*
 * Builds a set of MP3 and non-MP3 files in a temporary folder on the first call and returns the
 * same MainFiles on every later call. The folder object is a function-local static, so the files
 * stay until the program exits. Each path joins the folder and a name, then the matching fixture
 * writer fills it. The last two entries are copies of mono and stereo under other names. SizeMB
 * divides a file's byte count by 1 048 576.
 */
#include "main/main_files.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <memory>

#include "platform/file_system.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell::test {

const MainFiles& Files() {
    static std::unique_ptr<TempDir> dir;
    static MainFiles files;
    // The static dir is also the made-once flag: once it is set, every file already exists.
    if (dir) return files;
    dir = std::make_unique<TempDir>();
    const auto path = [](const std::string& name) { return QString::fromStdString(*dir / name); };
    files.folder = QDir::toNativeSeparators(QString::fromStdString(dir->path().string())) + QDir::separator();
    files.mono = path("mono.mp3");
    MakeMp3(files.mono.toStdString(), {.waveform = Waveform::Music, .rate = 44100, .channels = 1, .seconds = 3});
    files.stereo = path("stereo.mp3");
    MakeMp3(files.stereo.toStdString(), {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 2.5});
    files.rate48k = path("rate48k.mp3");
    MakeMp3(files.rate48k.toStdString(), {.waveform = Waveform::Sine, .rate = 48000, .channels = 2, .seconds = 2});
    files.shortOne = path("short.mp3");
    MakeMp3(files.shortOne.toStdString(), {.waveform = Waveform::Sine, .rate = 44100, .channels = 2, .seconds = 0.5});
    files.text = path("notes.mp3");
    WriteTextFile(files.text.toStdString());
    files.vbrNoHeader = path("vbr.mp3");
    // A size-based estimate from the first frame's 96 kbit/s would give 8 s x 160 / 96.
    constexpr int kBitrates[] = {96, 192, 256, 96, 160};
    // The five bitrates average 160, so the size-based estimate the comment above describes comes
    // to about 13.3 s instead of the 8 s that decoding gives.
    MakeVbrMp3WithoutInfoTag(files.vbrNoHeader.toStdString(),
                             {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 8}, kBitrates);
    files.noDot = path("Track");
    std::filesystem::copy_file(files.mono.toStdString(), files.noDot.toStdString());
    files.nonAscii = path("Überfahrt – 日本.mp3");
    std::filesystem::copy_file(FsPath(files.stereo.toStdString()), FsPath(files.nonAscii.toStdString()));
    return files;
}

// For example, 1 572 864 bytes give 1.5.
double SizeMB(const QString& path) { return double(QFileInfo(path).size()) / 1048576.0; }

}  // namespace snipwell::test
