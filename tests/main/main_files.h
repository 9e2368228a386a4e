#pragma once

// The MP3s the main window tests add to the list, made once per test program in a folder
// that lives as long as the program.

#include <QString>

#include <string>

namespace snipwell::test {

struct MainFiles {
    QString folder;      // with the system's separators, and one at the end
    QString mono;        // 44.1 kHz mono, 3 s
    QString stereo;      // 44.1 kHz stereo, 2.5 s
    QString rate48k;     // 48 kHz stereo, 2 s
    QString shortOne;    // 44.1 kHz stereo, 0.5 s
    QString text;        // a text file named .mp3
    QString vbrNoHeader; // VBR without an Info header, 8 s
    QString noDot;       // an MP3 whose name has no "."
    QString nonAscii;    // an MP3 with a name beyond ASCII
};
const MainFiles& Files();

// Bytes of a file / 1 048 576.
double SizeMB(const QString& path);

}  // namespace snipwell::test
