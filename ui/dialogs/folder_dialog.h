#pragma once

#include <QString>

#include <functional>

#include "platform/scoped_handler.h"

class QFileDialog;
class QLabel;
class QWidget;

namespace snipwell {

// Options of the folder browser (the shell's numbers; the Windows headers define the same
// values as macros).
#ifndef BIF_RETURNONLYFSDIRS
inline constexpr unsigned BIF_RETURNONLYFSDIRS = 0x0001;  // only file-system folders
inline constexpr unsigned BIF_STATUSTEXT = 0x0004;        // a status line with the selection
inline constexpr unsigned BIF_EDITBOX = 0x0010;           // an edit box for the folder name
inline constexpr unsigned BIF_NEWDIALOGSTYLE = 0x0040;    // resizable, can make new folders
#endif

// Events the browser reports to its owner while it runs.
enum class BrowseEvent { Initialized, SelectionChanged, ValidateFailed };

// The folder picker: the desktop's folder browser as a modal object with the usual pattern:
// construct, DoModal, read m_szSelected. The browser is a QFileDialog showing folders only.
class CFolderDialog {
public:
    // title: shown as the browser's caption. initialFolder: preselected when it exists (else
    // its nearest existing parent); empty for none. owner: may be null. flags: BIF_* options.
    CFolderDialog(const QString& title, const QString& initialFolder, QWidget* owner,
                  unsigned flags);
    virtual ~CFolderDialog() = default;
    CFolderDialog(const CFolderDialog&) = delete;
    CFolderDialog& operator=(const CFolderDialog&) = delete;

    // Runs the browser: 1 when a folder was chosen (its path in m_szSelected), 2 when the
    // user cancelled, -1 when the chosen item is not (or no longer) a local folder.
    int DoModal();

    // The browser's answer to an event; nonzero on ValidateFailed keeps the browser open.
    int BrowseCallback(QFileDialog* browser, BrowseEvent event, const QString& value);

    QString m_szInitial;   // the folder to preselect; empty when none
    QString m_szSelected;  // the chosen folder after a successful run

    // The seam for tests: while an object of this class lives, DoModal hands the prepared
    // browser to the handler instead of running its modal loop; the handler drives it (for
    // example selectFile and accept) and returns its result (QDialog::Accepted or Rejected).
    using ScopedBrowserHandler = ScopedHandler<int(QFileDialog&), struct BrowserSeam>;

protected:
    // The browser has been made: selects m_szInitial.
    virtual void HandleInitialized();
    // Another folder was selected: shows its path as the status text when the options ask.
    virtual void HandleSelectionChanged(const QString& path);
    // The typed name is no folder: beeps and returns 1, which keeps the browser open; 0 ends
    // the run with the folder the browser shows.
    virtual int HandleValidateFailed(const QString& typed);

    // The browser while one of the Handle* operations runs; null otherwise.
    QFileDialog* BrowseWindow() const { return m_pBrowseWindow; }
    unsigned Flags() const { return m_nFlags; }

private:
    QString m_strTitle;
    QWidget* m_pOwner;
    unsigned m_nFlags;
    QFileDialog* m_pBrowseWindow = nullptr;
    QLabel* m_pStatusText = nullptr;  // while the browser runs with BIF_STATUSTEXT
};

}  // namespace snipwell
