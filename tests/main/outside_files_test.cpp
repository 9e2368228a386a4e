// Files from outside the window: dropped from a file manager, given on the command line, or
// handed over by a later start.
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <filesystem>

#include "test_support/qt_wait.h"
#include "main/main_window_fixture.h"
#include "test_support/temp_dir.h"
#include "ui/main/file_list_texts.h"
#include "ui/main/application.h"
#include "ui/progress/progress_window.h"

namespace snipwell::test {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// A folder of MP3s: two at the top (one with an upper-case extension), one in a sub-folder,
// and a text file that a folder never adds.
struct DropFolder {
    TempDir dir;
    fs::path top = dir.path() / "album";
    DropFolder() {
        fs::create_directories(top / "disc 2");
        fs::copy_file(Files().mono.toStdString(), top / "one.mp3");
        fs::copy_file(Files().stereo.toStdString(), top / "TWO.MP3");
        fs::copy_file(Files().shortOne.toStdString(), top / "disc 2" / "three.mp3");
        dir.Write("album/notes.txt", "not music");
    }
};

class OutsideFilesTest : public MainWindowTest {
protected:
    // Sends a drag of the paths over the list and drops it there; returns whether the list
    // accepted the drag and the drop, and the action it asked for.
    struct DropResult {
        bool enterAccepted = false;
        bool dropAccepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    DropResult Drop(const QList<QUrl>& urls, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMimeData data;
        data.setUrls(urls);
        QWidget* viewport = List().viewport();
        const QPoint at = viewport->rect().center();
        DropResult result;
        // A file manager offers a move when nothing is held: the list must answer with a copy.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        enter.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(viewport, &enter);
        result.enterAccepted = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        drop.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(viewport, &drop);
        result.dropAccepted = drop.isAccepted();
        result.action = drop.dropAction();
        return result;
    }
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < List().GetRowCount(); ++row) names << Cell(row, 0);
        names.sort();
        return names;
    }
};

TEST_F(OutsideFilesTest, DroppedFilesAndFoldersAreAddedLikeAddFiles) {
    DropFolder folder;
    // A folder adds the MP3s in it, not those of its sub-folders; a file is added as it is.
    const DropResult plain = Drop({QUrl::fromLocalFile(Q(folder.top)), QUrl::fromLocalFile(Files().rate48k)});
    EXPECT_TRUE(plain.enterAccepted);
    EXPECT_TRUE(plain.dropAccepted);
    EXPECT_EQ(plain.action, Qt::CopyAction);
    WaitForLoader();
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("TWO.MP3"), QStringLiteral("one.mp3"),
                                    QFileInfo(Files().rate48k).fileName()}));
    // Through the loader: probed, totalled, sorted, status bar written.
    const int two = RowNamed(QStringLiteral("TWO.MP3"));
    ASSERT_GE(two, 0);
    EXPECT_EQ(Cell(two, 1), QDir::toNativeSeparators(Q(folder.top)) + QDir::separator());
    EXPECT_EQ(Cell(two, 7), QStringLiteral("2 (Stereo)"));
    EXPECT_EQ(m_pDlg->FileCount(), 3);
    EXPECT_DOUBLE_EQ(m_pDlg->TotalSeconds(), 3.0 + 2.5 + 2.0);
    EXPECT_EQ(Pane(0), TotalsText(3, m_pDlg->TotalMB(), 7.5));

    // Ctrl held: the sub-folders too.
    m_pDlg->OnSelectAll();
    m_pDlg->OnRemove();
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(Q(folder.top))}, Qt::ControlModifier).dropAccepted);
    WaitForLoader();
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("TWO.MP3"), QStringLiteral("one.mp3"), QStringLiteral("three.mp3")}));
}

TEST_F(OutsideFilesTest, WhatIsNotALocalFileIsRefused) {
    const DropResult web = Drop({QUrl(QStringLiteral("https://example.org/song.mp3"))});
    EXPECT_FALSE(web.enterAccepted);
    EXPECT_FALSE(web.dropAccepted);
    QMimeData text;
    text.setText(QStringLiteral("/tmp/song.mp3"));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(List().viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_FALSE(m_pDlg->IsLoaderRunning());
    EXPECT_EQ(List().GetRowCount(), 0);
}

TEST_F(OutsideFilesTest, ADropDuringACutAddsNothingAndHandedOverFilesWaitForItsEnd) {
    Load({Files().mono});
    ASSERT_EQ(List().GetRowCount(), 1);
    DropResult during;
    bool loaderDuringCut = true;
    m_pDlg->SetProgressRunner([&](CConvProg&) {
        EXPECT_TRUE(m_pDlg->IsCutting());
        during = Drop({QUrl::fromLocalFile(Files().stereo)});
        m_pDlg->AddPaths({Files().rate48k});
        QTest::qWait(50);
        loaderDuringCut = m_pDlg->IsLoaderRunning();
    });
    m_pDlg->OnCutAll();
    EXPECT_FALSE(during.enterAccepted);
    EXPECT_FALSE(during.dropAccepted);
    EXPECT_FALSE(loaderDuringCut) << "the list stays as it is while the cut runs";
    // After the cut, the handed-over file arrives; the dropped one never does.
    WAIT_COMPARE(List().GetRowCount(), 2);
    WaitForLoader();
    EXPECT_GE(RowNamed(QFileInfo(Files().rate48k).fileName()), 0);
    EXPECT_LT(RowNamed(QFileInfo(Files().stereo).fileName()), 0);
}

TEST_F(OutsideFilesTest, FilesGivenWhileLoadingFollowInTurn) {
    DropFolder folder;
    m_pDlg->AddPaths({Files().mono, Files().stereo});
    m_pDlg->AddPaths({Q(folder.top / "disc 2")});
    WaitForLoader();
    WAIT_COMPARE(List().GetRowCount(), 3);
    EXPECT_EQ(m_pDlg->FileCount(), 3);
    EXPECT_GE(RowNamed(QStringLiteral("three.mp3")), 0);
}

TEST(CommandLineFiles, ArgumentsBecomeAbsolutePaths) {
    const QString here = QDir::currentPath();
    const QString root = QDir::rootPath();  // "/", or "C:/" on Windows
    struct Case {
        QStringList arguments;
        QStringList files;
    } cases[] = {
        {{QStringLiteral("snipwell")}, {}},
        {{QStringLiteral("snipwell"), root + QStringLiteral("music/a.mp3"), QStringLiteral("b.mp3")},
         {root + QStringLiteral("music/a.mp3"), here + QStringLiteral("/b.mp3")}},
        {{QStringLiteral("snipwell"), QUrl::fromLocalFile(root + QStringLiteral("music/with space.mp3")).toString(QUrl::FullyEncoded),
          QStringLiteral("https://example.org/x.mp3"), QString()},
         {root + QStringLiteral("music/with space.mp3")}},
#ifdef _WIN32
        // A drive's letter is no address's scheme; backslashes come back as Qt writes paths.
        {{QStringLiteral("snipwell"), QStringLiteral("D:\\music\\a.mp3")}, {QStringLiteral("D:/music/a.mp3")}},
#endif
        {{QStringLiteral("snipwell"), QStringLiteral("../up")}, {QFileInfo(here + QStringLiteral("/../up")).absoluteFilePath()}},
        // The first "--" ends the options and is no file; a later one is.
        {{QStringLiteral("snipwell"), QStringLiteral("--"), QStringLiteral("--help"), QStringLiteral("--")},
         {here + QStringLiteral("/--help"), here + QStringLiteral("/--")}},
    };
    for (const Case& c : cases) EXPECT_EQ(CKerfApp::FilesFromArguments(c.arguments), c.files) << c.arguments.join(u' ').toStdString();
}

}  // namespace
}  // namespace snipwell::test
