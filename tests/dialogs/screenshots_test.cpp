// Pictures of the dialogs in the build tree (screenshots/dialogs_<name>.png) to look at.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "test_support/qt_wait.h"
#include "framework/profile_sandbox.h"
#include "platform/profile_store_qt.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/dialogs/option_dlg.h"
#include "ui/dialogs/section_dlg.h"
#include "ui/dialogs/waveform_ctrl.h"
#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"

#ifndef SNIPWELL_SCREENSHOT_DIR
// A relative folder, resolved against the working directory, when the build defines none.
#define SNIPWELL_SCREENSHOT_DIR "screenshots"
#endif

namespace snipwell {
namespace {

// The ASSERTs here end only this function, not the test that called it.
void Save(QWidget& window, const char* name) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // After exposure, 50 ms more lets pending paints land before the grab.
    QTest::qWait(50);
    const QPixmap shot = window.grab();
    ASSERT_FALSE(shot.isNull());
    const std::filesystem::path folder(SNIPWELL_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (std::string("dialogs_") + name + ".png")).string();
    EXPECT_TRUE(shot.save(QString::fromStdString(path))) << path;
}

TEST(DialogScreenshots, EachDialog) {
    test::RecordingProfile profile;
    // The profile is a local object; it is cleared again at the end of the test.
    SetAppProfile(&profile);
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Music" / "Cuts");
    Settings settings;
    settings.DesDir = dir / "Music/Cuts/";
    settings.Length = 3725;
    // Bit-rate index 13 is " 192 kbits per second".
    settings.LameBits = 13;

    {
        // Three minutes of music that swells and fades, with a pause and a quiet stretch.
        test::Audio music = test::Synthesise({.waveform = test::Waveform::Music, .rate = 44100, .channels = 2,
                                              .seconds = 180, .amplitude = 0.9});
        for (std::size_t i = 0; i < music.samples.size(); ++i) {
            // The samples are stereo frames interleaved, so i / 2 is the frame and dividing by
            // 44100 gives seconds. The gain fades in over 4 s and is full until 62 s. It is silent
            // from 62 to 66 s, stays at 0.35 until 100 s, then swells between 0.2 and 1 until 160
            // s and fades out over the last 20 s.
            const double t = double(i / 2) / 44100;
            const double gain = t < 4 ? t / 4 : t < 62 ? 1.0 : t < 66 ? 0.0 : t < 100 ? 0.35
                              : t < 160 ? 0.6 + 0.4 * std::sin((t - 100) / 9) : (180 - t) / 20;
            music.samples[i] *= float(std::abs(gain));
        }
        const std::string path = dir / "Interview with the band.mp3";
        test::EncodeMp3(music, path);
        // Splits every minute, moved into a pause within 5 s: the one at 60 s moves into the
        // pause at 62 to 66 s, the others stay.
        Settings split = settings;
        split.Length = 60;
        split.SplitMode = SplitMode::EveryLengthInPauses;
        CSection section(nullptr, split);
        // The length and file are set on the members before show.
        section.m_nLengthSec = 180;
        section.m_strFilePath = QString::fromStdString(path);
        section.show();
        auto* strip = FindControl<CWaveformCtrl>(&section, 1109);
        // Waits up to 20 s for decoding and then for analysis, so the picture has the finished
        // waveform.
        WAIT_VERIFY_WITH_TIMEOUT(!strip->Decoding(), 20000);
        WAIT_VERIFY_WITH_TIMEOUT(!strip->Analysing(), 20000);
        auto* track = FindControl<CTrackBarCtrl>(&section, 1096);
        // The track bar moves to 66 and 100 with buttons 1101 and 1102 clicked after each move,
        // and stays at 83 for the picture.
        track->setValue(66);
        QTest::mouseClick(FindControl<QPushButton>(&section, 1101), Qt::LeftButton);
        track->setValue(100);
        QTest::mouseClick(FindControl<QPushButton>(&section, 1102), Qt::LeftButton);
        track->setValue(83);
        Save(section, "section");
        // Each resize adds to the current size, so the enlarged picture is 540 pixels wider and
        // 300 taller than the first.
        section.resize(section.size() + QSize(240, 0));
        Save(section, "section_wide");
        section.resize(section.size() + QSize(300, 300));
        Save(section, "section_enlarged");
    }
    {
        CSection section(nullptr, settings);
        section.m_nLengthSec = 3725;
        section.m_strFilePath = QString::fromStdString(dir / "notes.mp3");
        // A text file under an .mp3 name, so decoding ends without a waveform.
        test::WriteTextFile(dir / "notes.mp3");
        section.show();
        auto* strip = FindControl<CWaveformCtrl>(&section, 1109);
        WAIT_VERIFY(!strip->Decoding());
        Save(section, "section_undecodable");
    }
    {
        // Ticks every 10 s over 90 minutes, thinned to fit.
        CSection section(nullptr, settings);
        // The same file over 5400 seconds; only the end of decoding is awaited.
        section.m_nLengthSec = 90 * 60;
        section.m_strFilePath = QString::fromStdString(dir / "notes.mp3");
        section.show();
        auto* strip = FindControl<CWaveformCtrl>(&section, 1109);
        WAIT_VERIFY(!strip->Decoding());
        Save(section, "section_90_minutes");
    }
    {
        COption options(nullptr, settings);
        Save(options, "options");
    }
    {
        CAboutDlg about;
        Save(about, "about");
    }
    {
        // The handler saves the browser's picture and rejects it, so DoModal returns without
        // waiting for a person.
        CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) {
            Save(browser, "folder_picker");
            return int(QDialog::Rejected);
        });
        CFolderDialog picker(QStringLiteral("Specify the Output Folder"), QString::fromStdString(dir / "Music"),
                             nullptr, BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
        picker.DoModal();
    }
    // Cleared before the local profile goes out of scope.
    SetAppProfile(nullptr);
}

}  // namespace
}  // namespace snipwell
