/*
 * Builds the about box from template 100, turning the controls with ids 1141 and 1142 into
 * hyperlinks, then fills in the version label and both links. The constructor looks up the two
 * links before OnInitDialog runs, because OnInitDialog dereferences them. Each link gets its text
 * before PreSubclassWindow and its target after it, so the homepage link shows a short form but
 * opens the full address.
 */
#include "ui/dialogs/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app_version.h"
#include "ui/dialogs/hyperlink.h"
#include "ui/dialogs/product_links.h"
#include "ui/framework/control_id.h"
#include "ui/framework/dialog_template.h"

namespace snipwell {
namespace {

constexpr int kTemplateId = 100;

}  // namespace

QString CAboutDlg::HomepageAddress() { return QString::fromUtf8(kHomepageUrl); }
QString CAboutDlg::SupportAddress() { return QString::fromUtf8(kSupportEmail); }

QString CAboutDlg::HomepageText() {
    QString text = HomepageAddress();
    for (const QString& scheme : {QStringLiteral("https://"), QStringLiteral("http://")})
        if (text.startsWith(scheme, Qt::CaseInsensitive)) text.remove(0, scheme.size());
    if (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text.isEmpty() ? HomepageAddress() : text;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    BuildDialog(this, kTemplateId, [](const ControlTemplate& control, QWidget* owner) -> QWidget* {
        if (control.id != 1141 && control.id != 1142) return nullptr;
        auto* link = new CHyperLink(owner);
        link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return link;
    });
    m_ctlHomepage = FindControl<CHyperLink>(this, 1141);
    m_ctlSupport = FindControl<CHyperLink>(this, 1142);
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

bool CAboutDlg::OnInitDialog() {
    FindControl<QLabel>(this, 1143)->setText(QStringLiteral("Version ") % QLatin1String(kAppVersion));
    // The links show the configured addresses, not the ones the template was drawn with.
    m_ctlHomepage->setText(HomepageText());
    m_ctlSupport->setText(SupportAddress());
    m_ctlHomepage->PreSubclassWindow();
    m_ctlSupport->PreSubclassWindow();
    m_ctlHomepage->SetTarget(HomepageAddress());
    m_ctlSupport->SetTarget(QStringLiteral("mailto:") % SupportAddress());
    return true;
}

}  // namespace snipwell
