// Pictures of the dialogs in the build tree (tests/dialogs_<name>.png) to look at.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "framework/profile_sandbox.h"
#include "platform/profile_store_qt.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/dialogs/option_dlg.h"
#include "ui/dialogs/section_dlg.h"
#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"

namespace snipwell {
namespace {

void Save(QWidget& window, const char* name) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QPixmap shot = window.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral("dialogs_%1.png").arg(QString::fromLatin1(name)))) << name;
}

TEST(DialogScreenshots, EachDialog) {
    test::RecordingProfile profile;
    SetAppProfile(&profile);
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Music" / "Cuts");
    Settings settings;
    settings.DesDir = dir / "Music/Cuts/";
    settings.Length = 3725;
    settings.LameBits = 13;

    {
        CSection section(nullptr, settings);
        section.m_nLengthSec = 3725;
        section.m_strFilePath = QStringLiteral("/home/user/Music/Interview with the band.mp3");
        section.show();
        auto* track = FindControl<CTrackBarCtrl>(&section, 1096);
        track->setValue(600);
        QTest::mouseClick(FindControl<QPushButton>(&section, 1101), Qt::LeftButton);
        track->setValue(1800);
        QTest::mouseClick(FindControl<QPushButton>(&section, 1102), Qt::LeftButton);
        track->setValue(1200);
        Save(section, "section");
        section.resize(section.size() + QSize(240, 0));
        Save(section, "section_wide");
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
        CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) {
            Save(browser, "folder_picker");
            return int(QDialog::Rejected);
        });
        CFolderDialog picker(QStringLiteral("Specify the Output Folder"), QString::fromStdString(dir / "Music"),
                             nullptr, BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
        picker.DoModal();
    }
    SetAppProfile(nullptr);
}

}  // namespace
}  // namespace snipwell
