#pragma once

#include <QDialog>
#include <QString>

namespace snipwell {

class CHyperLink;

// The about box (template 100): the product's icon, name and version (1143), a link to its homepage and one
// that writes to its support address. The main window makes one each time and runs exec().
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The addresses the box links to (set when the program is configured).
    static QString HomepageAddress();
    static QString SupportAddress();  // the bare e-mail address
    // The homepage as the link shows it: without its scheme and a closing "/".
    static QString HomepageText();

    CHyperLink* HomepageLink() const { return m_ctlHomepage; }
    CHyperLink* SupportLink() const { return m_ctlSupport; }

protected:
    virtual bool OnInitDialog();

    CHyperLink* m_ctlHomepage = nullptr;  // 1141
    CHyperLink* m_ctlSupport = nullptr;   // 1142
};

}  // namespace snipwell
