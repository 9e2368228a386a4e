#include "ui/dialogs/folder_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace snipwell {
namespace {

// The path of an existing local folder, cleaned and in the platform's notation; empty when
// path names none.
QString LocalFolderPath(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.isDir()) return {};
    return QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
}

// The folder browser. Accepting checks the typed or selected name first: a name that is no
// folder goes to the owner's validation instead of Qt's own warning box.
class FolderBrowser final : public QFileDialog {
public:
    FolderBrowser(CFolderDialog& owner, QWidget* parent, const QString& title)
        : QFileDialog(parent, title), m_owner(owner) {}

    // The folder the user chose; set when the browser accepts.
    QString m_strChosen;

    void accept() override {
        const QString candidate = selectedFiles().value(0);
        if (!LocalFolderPath(candidate).isEmpty()) {
            m_strChosen = candidate;
            QFileDialog::accept();
            return;
        }
        if (m_owner.BrowseCallback(this, BrowseEvent::ValidateFailed, TypedText()) != 0) return;
        m_strChosen = directory().absolutePath();
        QDialog::accept();
    }

    void WatchTyping() {
        if (QLineEdit* edit = NameEdit()) edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Return in the name box while the name is no folder: Qt keeps its button disabled
        // and ignores the key; it is a failed validation all the same.
        if (watched == NameEdit() && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const QPushButton* ok = AcceptButton();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ok != nullptr &&
                !ok->isEnabled()) {
                accept();
                return true;
            }
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QLineEdit* NameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
    QPushButton* AcceptButton() const {
        const auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        return box != nullptr ? box->button(QDialogButtonBox::Open) : nullptr;
    }
    QString TypedText() const {
        const QLineEdit* edit = NameEdit();
        return edit != nullptr ? edit->text() : QString();
    }

    CFolderDialog& m_owner;
};

}  // namespace

CFolderDialog::CFolderDialog(const QString& title, const QString& initialFolder, QWidget* owner,
                             unsigned flags)
    : m_szInitial(initialFolder), m_strTitle(title), m_pOwner(owner), m_nFlags(flags) {}

int CFolderDialog::DoModal() {
    m_szSelected.clear();
    FolderBrowser browser(*this, m_pOwner, m_strTitle);
    // Qt's own widgets on every desktop, so that preselection, status text and validation
    // behave the same everywhere.
    browser.setOption(QFileDialog::DontUseNativeDialog);
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly);
    browser.setAcceptMode(QFileDialog::AcceptOpen);
    browser.setWindowModality(m_pOwner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Without the new style: no "new folder" button and a fixed size.
    const bool newStyle = (m_nFlags & BIF_NEWDIALOGSTYLE) != 0;
    browser.setOption(QFileDialog::ReadOnly, !newStyle);
    browser.setSizeGripEnabled(newStyle);
    // Folders have no types to choose from.
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (auto* w = browser.findChild<QWidget*>(QString::fromLatin1(name))) w->hide();
    // Without that row the places list would start narrower than its names.
    if (auto* places = browser.findChild<QAbstractItemView*>(QStringLiteral("sidebar")))
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8);
    if ((m_nFlags & BIF_EDITBOX) == 0) {
        for (const char* name : {"fileNameEdit", "fileNameLabel"})
            if (auto* w = browser.findChild<QWidget*>(QString::fromLatin1(name))) w->hide();
    }
    if ((m_nFlags & BIF_STATUSTEXT) != 0) {
        if (auto* grid = qobject_cast<QGridLayout*>(browser.layout())) {
            m_pStatusText = new QLabel(&browser);
            m_pStatusText->setObjectName(QStringLiteral("statusText"));
            m_pStatusText->setTextFormat(Qt::PlainText);
            grid->addWidget(m_pStatusText, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    browser.setDirectory(QDir::homePath());
    browser.WatchTyping();

    BrowseCallback(&browser, BrowseEvent::Initialized, QString());
    const auto selectionChanged = [this, &browser](const QString& path) {
        BrowseCallback(&browser, BrowseEvent::SelectionChanged, path);
    };
    QObject::connect(&browser, &QFileDialog::currentChanged, &browser, selectionChanged);
    QObject::connect(&browser, &QFileDialog::directoryEntered, &browser, selectionChanged);

    int result = QDialog::Rejected;
    if (const auto& handler = ScopedBrowserHandler::Current()) {
        result = handler(browser);
    } else {
        result = browser.exec();
    }
    m_pStatusText = nullptr;
    if (result != QDialog::Accepted) return 2;

    m_szSelected = LocalFolderPath(browser.m_strChosen);
    return m_szSelected.isEmpty() ? -1 : 1;
}

int CFolderDialog::BrowseCallback(QFileDialog* browser, BrowseEvent event, const QString& value) {
    m_pBrowseWindow = browser;
    int result = 0;
    switch (event) {
        case BrowseEvent::Initialized:
            HandleInitialized();
            break;
        case BrowseEvent::SelectionChanged:
            HandleSelectionChanged(value);
            break;
        case BrowseEvent::ValidateFailed:
            result = HandleValidateFailed(value);
            break;
    }
    m_pBrowseWindow = nullptr;
    return result;
}

void CFolderDialog::HandleInitialized() {
    if (m_szInitial.isEmpty() || m_pBrowseWindow == nullptr) return;
    // A folder that does not exist yet (an output folder is made by the first cut) opens
    // the browser at its nearest existing parent.
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(m_szInitial));
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) break;
        folder = parent;
    }
    if (QFileInfo(folder).isDir()) m_pBrowseWindow->setDirectory(folder);
}

void CFolderDialog::HandleSelectionChanged(const QString& path) {
    if ((m_nFlags & BIF_STATUSTEXT) == 0 || m_pStatusText == nullptr) return;
    const QString folder = LocalFolderPath(path);
    if (!folder.isEmpty()) m_pStatusText->setText(folder);
}

int CFolderDialog::HandleValidateFailed(const QString&) {
    QApplication::beep();
    return 1;
}


}  // namespace snipwell
