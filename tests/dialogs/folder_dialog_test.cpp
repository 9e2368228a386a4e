/*
 * Runs CFolderDialog::DoModal with a ScopedBrowserHandler standing in for the interactive run. The
 * handler receives the prepared QFileDialog, drives it by selecting, typing, clicking, accepting
 * or rejecting, and returns its result. DoModal returns 1 for a choice, 2 for cancel and -1 when
 * the choice is no longer a folder; m_szSelected stays empty for 2 and -1. The fixture creates
 * Music/Cuts and Other in a temporary folder before each test, and paths are compared with native
 * separators.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <filesystem>

#include "dialogs/qt_print.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/folder_dialog.h"

namespace snipwell {
namespace {

// Flags for most cases; the status-text test sets them against a set that has BIF_STATUSTEXT and
// no BIF_EDITBOX.
constexpr unsigned kOptionsFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;

// A path as the picker hands it back: with the system's separators.
QString Q(const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); }

// The list row of the browser's list view that shows name; invalid while there is none.
QModelIndex FindRow(const QListView* list, const QString& name) {
    // Scans only the rows directly under the view's root index, comparing each row's display text
    // with name. It returns an invalid index when none matches, and qWaitFor polls on that while
    // the listing fills.
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        if (index.data().toString() == name) return index;
    }
    return {};
}

// What the browser's OK button does (QFileDialog hides accept(); QDialog's is the same slot).
void Accept(QFileDialog& browser) { static_cast<QDialog&>(browser).accept(); }

// Counts failed validations and answers as told.
class CountingFolderDialog : public CFolderDialog {
public:
    using CFolderDialog::CFolderDialog;
    // failures counts calls to HandleValidateFailed, typed keeps the last text passed in, and
    // answer is the value returned.
    int failures = 0;
    int answer = 1;
    QString typed;

protected:
    // Runs while the browser is still open, so BrowseWindow is non-null, and calls the base
    // handler before returning answer. Here 1 keeps the browser open and 0 lets it close on the
    // folder shown.
    int HandleValidateFailed(const QString& text) override {
        ++failures;
        typed = text;
        EXPECT_NE(BrowseWindow(), nullptr);
        CFolderDialog::HandleValidateFailed(text);
        return answer;
    }
};

class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "Music" / "Cuts");
        std::filesystem::create_directories(dir.path() / "Other");
    }
    test::TempDir dir;
};

TEST_F(FolderDialogTest, CancelReturns2AndSelectsNothing) {
    // Rejecting gives 2 and leaves m_szSelected empty, even though a folder was selected first.
    CFolderDialog::ScopedBrowserHandler seam([](QFileDialog& browser) {
        browser.selectFile(browser.directory().absolutePath());
        browser.reject();
        return browser.result();
    });
    CFolderDialog picker(QStringLiteral("Specify the Output Folder"), Q(dir / "Music"), nullptr,
                         kOptionsFlags);
    EXPECT_EQ(picker.DoModal(), 2);
    EXPECT_TRUE(picker.m_szSelected.isEmpty());
}

TEST_F(FolderDialogTest, OpensAtThePreselectedFolderAndReturnsTheChoice) {
    // A trailing separator is dropped. A missing preselection opens at its nearest existing
    // ancestor, so Music/New/Deeper opens two levels up at Music. An empty preselection opens at
    // the home folder, and the root stays as given.
    const QString root = QDir::toNativeSeparators(QDir::rootPath());  // "/", or "C:\" on Windows
    const struct {
        const char* name;
        QString initial;
        QString opensAt;
        QString choose;  // selected before OK; empty: the folder shown
        QString result;
    } cases[] = {
        {"preselected, chosen as is", Q(dir / "Music/"), Q(dir / "Music"), {}, Q(dir / "Music")},
        {"a subfolder chosen", Q(dir / "Music"), Q(dir / "Music"), Q(dir / "Music/Cuts"),
         Q(dir / "Music/Cuts")},
        {"missing folder opens at its parent", Q(dir / "Music/New/Deeper"), Q(dir / "Music"), {},
         Q(dir / "Music")},
        {"nothing preselected", QString(), Q(QDir::homePath().toStdString()), Q(dir / "Other"), Q(dir / "Other")},
        {"the root", root, root, {}, root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString title, shownAt;
        CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) {
            title = browser.windowTitle();
            shownAt = QDir::toNativeSeparators(browser.directory().absolutePath());
            if (!c.choose.isEmpty()) browser.selectFile(c.choose);
            Accept(browser);
            return browser.result();
        });
        CFolderDialog picker(QStringLiteral("Specify the Output Folder"), c.initial, nullptr,
                             kOptionsFlags);
        // Accepting gives 1, the title is the caption passed in, and the result is the selected
        // subfolder or else the folder shown.
        EXPECT_EQ(picker.DoModal(), 1);
        EXPECT_EQ(title, QStringLiteral("Specify the Output Folder"));
        EXPECT_EQ(shownAt, c.opensAt);
        EXPECT_EQ(picker.m_szSelected, c.result);
    }
}

TEST_F(FolderDialogTest, ATypedNameThatIsNoFolderBeepsAndKeepsTheBrowserOpen) {
    // With answer 1 the browser stays open after the failed validation, so the handler then types
    // Cuts; with answer 0 it closes.
    for (const int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        bool stayedOpen = false;
        CountingFolderDialog picker(QStringLiteral("t"), Q(dir / "Music"), nullptr, kOptionsFlags);
        picker.answer = answer;
        CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) {
            browser.show();
            browser.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&browser));
            auto* edit = browser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setFocus();
            edit->clear();
            // Enter on a name that does not exist under Music causes exactly one validation
            // failure, carrying the typed text.
            QTest::keyClicks(edit, QStringLiteral("NoSuchFolder"));
            QTest::keyClick(edit, Qt::Key_Return);
            // isVisible tells whether the failed validation kept the browser up.
            if (browser.isVisible()) {
                stayedOpen = true;
                edit->clear();
                QTest::keyClicks(edit, QStringLiteral("Cuts"));
                QTest::keyClick(edit, Qt::Key_Return);
            }
            return browser.result();
        });
        EXPECT_EQ(picker.DoModal(), 1);
        EXPECT_EQ(picker.failures, 1);
        EXPECT_EQ(picker.typed, QStringLiteral("NoSuchFolder"));
        // Kept open, the user then typed a folder; told to close, the browser gives the
        // folder it shows.
        EXPECT_EQ(stayedOpen, answer == 1);
        EXPECT_EQ(picker.m_szSelected, Q(dir / (answer == 1 ? "Music/Cuts" : "Music")));
    }
}

// BIF_STATUSTEXT adds a label named statusText that shows the full path of the clicked row. The
// file-name edit is visible only in the case that includes BIF_EDITBOX.
TEST_F(FolderDialogTest, StatusTextAndEditBoxFollowTheOptions) {
    const struct {
        unsigned flags;
        bool status, editBox;
    } cases[] = {
        {kOptionsFlags, false, true},
        {BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        QLabel* status = nullptr;
        QString statusText;
        bool editVisible = false;
        CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) -> int {
            browser.show();
            status = browser.findChild<QLabel*>(QStringLiteral("statusText"));
            editVisible = browser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->isVisible();
            // The user clicks "Cuts" in the list once it has been read.
            auto* list = browser.findChild<QListView*>(QStringLiteral("listView"));
            QModelIndex cuts;
            // Waits up to five seconds for the Cuts row to appear, then clicks its centre.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return (cuts = FindRow(list, QStringLiteral("Cuts"))).isValid(); }, 5000));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cuts).center());
            if (status != nullptr) statusText = status->text();
            browser.reject();
            return browser.result();
        });
        CFolderDialog picker(QStringLiteral("t"), Q(dir / "Music"), nullptr, c.flags);
        EXPECT_EQ(picker.DoModal(), 2);
        EXPECT_EQ(status != nullptr, c.status);
        if (c.status) {
            EXPECT_EQ(statusText, Q(dir / "Music/Cuts"));
        }
        EXPECT_EQ(editVisible, c.editBox);
    }
}

TEST_F(FolderDialogTest, AChoiceThatIsNoLongerAFolderReturnsMinusOne) {
    CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) {
        // The folder is removed after accepting but before the handler returns, so DoModal finds
        // the choice is no longer a folder, returns -1 and leaves the selection empty.
        browser.selectFile(Q(dir / "Music/Cuts"));
        Accept(browser);
        std::filesystem::remove(dir.path() / "Music" / "Cuts");
        return browser.result();
    });
    CFolderDialog picker(QStringLiteral("t"), Q(dir / "Music"), nullptr, kOptionsFlags);
    EXPECT_EQ(picker.DoModal(), -1);
    EXPECT_TRUE(picker.m_szSelected.isEmpty());
}

}  // namespace
}  // namespace snipwell
