/*
 * Turns a plain-text QLabel into a clickable link with normal, hover and visited colours.
 * PreSubclassWindow must run once the label is placed and has its text: it settles the target,
 * builds the normal and underlined fonts, sizes the label to its text and sets m_bAttached,
 * without which sizing, hovering and clicking do nothing. The first mouse move underlines the link
 * and starts a timer that polls the pointer until it leaves. A left click released inside the
 * label opens the target through ShellOpen, then marks the link visited, or beeps and shows why it
 * failed.
 */
#include "ui/dialogs/hyperlink.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QUrl>

#include "ui/dialogs/shell_open.h"
#include "ui/framework/message_box.h"

namespace snipwell {

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {
    m_hoverTimer.setInterval(kHoverPeriodMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CHyperLink::OnHoverTimer);
}

void CHyperLink::PreSubclassWindow() {
    // Mouse moves without a button reach the link, so that it sees the pointer arrive.
    setMouseTracking(true);
    setTextFormat(Qt::PlainText);
    // An empty target takes the text and empty text takes the target, so a label given either one
    // works as a link.
    if (m_strURL.isEmpty()) m_strURL = text();
    if (text().isEmpty()) setText(m_strURL);

    m_fntNormal = font();
    m_fntUnderline = m_fntNormal;
    m_fntUnderline.setUnderline(true);
    m_bAttached = true;

    // The background is the dialog's face colour; the text takes the link colours.
    setAutoFillBackground(true);
    QPalette face = palette();
    // Uses the parent's background colour when there is a parent, else the label's own button
    // colour.
    face.setColor(QPalette::Window, parentWidget() != nullptr
                                        ? parentWidget()->palette().color(QPalette::Window)
                                        : palette().color(QPalette::Button));
    setPalette(face);
    ApplyColour();

    FitToText();
    LoadHandCursor();
    setToolTip(m_strURL);
}

// Before attaching, only the address is stored and PreSubclassWindow keeps it; afterwards the
// label refits to its text and the tooltip follows the address.
void CHyperLink::SetTarget(const QString& address) {
    m_strURL = address;
    if (!m_bAttached) return;
    FitToText();
    setToolTip(address);
}

// Sizes the label to its text plus contents margins and twice margin(), anchored by alignment: a
// 100-pixel label at x 10 growing to 124 (dx 24) keeps x 10 when left-aligned, moves to x -2 when
// centred, and to x -14 when right-aligned so its right edge stays.
void CHyperLink::FitToText() {
    if (!m_bAdjustToFit || !m_bAttached) return;
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int frame = 2 * margin();
    const int newWidth = metrics.horizontalAdvance(text()) + margins.left() + margins.right() + frame;
    const int newHeight = metrics.height() + margins.top() + margins.bottom() + frame;

    QRect r = geometry();
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignVCenter) {
        const int dy = newHeight - r.height();
        // Half the growth moves the top up so the vertical centre stays; an odd dy rounds toward
        // zero.
        r.setTop(r.top() - dy / 2);
        r.setHeight(newHeight);
    } else {
        r.setHeight(newHeight);
    }
    const int dx = newWidth - r.width();
    if (align & Qt::AlignHCenter) {
        r.setLeft(r.left() - dx / 2);
        r.setWidth(newWidth);
    } else if (align & Qt::AlignRight) {
        r.setLeft(r.left() - dx);
    } else {
        r.setWidth(newWidth);
    }
    setGeometry(r);
}

void CHyperLink::LoadHandCursor() {
    // A cursor chosen through SetLinkCursor beforehand is kept; otherwise the pointing hand is
    // used.
    if (!m_hLinkCursor) m_hLinkCursor = QCursor(Qt::PointingHandCursor);
    setCursor(*m_hLinkCursor);
}

void CHyperLink::SetLinkCursor(std::optional<QCursor> cursor) {
    m_hLinkCursor = std::move(cursor);
    if (m_hLinkCursor) {
        setCursor(*m_hLinkCursor);
    } else {
        unsetCursor();
    }
}

void CHyperLink::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_crLinkColour = link;
    m_crVisitedColour = visited;
    m_crHoverColour = hover;
    ApplyColour();
}

QColor CHyperLink::CurrentColour() const {
    if (m_bOverControl) return m_crHoverColour;
    return m_bVisited ? m_crVisitedColour : m_crLinkColour;
}

void CHyperLink::ApplyColour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, CurrentColour());
    setPalette(p);
    update();
}

void CHyperLink::SetVisited(bool visited) {
    m_bVisited = visited;
    ApplyColour();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    // Only the first move after the pointer enters switches state and starts the timer; later
    // moves pass straight to QLabel.
    if (!m_bOverControl && m_bAttached) {
        m_bOverControl = true;
        setFont(m_fntUnderline);
        ApplyColour();
        m_hoverTimer.start();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::OnHoverTimer() {
    // While the pointer is still over the label nothing changes, so leaving shows at most one
    // timer period late.
    if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
    m_bOverControl = false;
    m_hoverTimer.stop();
    setFont(m_fntNormal);
    ApplyColour();
}

void CHyperLink::hideEvent(QHideEvent* event) {
    // A hidden link cannot see the pointer leave, so hovering ends here and a link shown again is
    // not stuck underlined.
    m_hoverTimer.stop();
    if (m_bOverControl) {
        m_bOverControl = false;
        setFont(m_fntNormal);
        ApplyColour();
    }
    QLabel::hideEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
    m_bPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press and a left release inside the label; releasing elsewhere cancels
    // it.
    const bool click = m_bPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_bPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click && m_bAttached) OnClicked();
}

void CHyperLink::OnClicked() {
    m_bOverControl = false;
    const int result = OpenTarget(m_strURL);
    // Codes above 32 count as success and give the visited colour; any other code is reported in a
    // message box, and clicked is emitted either way.
    if (result > 32) {
        SetVisited(true);
    } else {
        SetVisited(false);
        QApplication::beep();
        ShowOpenError(result);
    }
    emit clicked();
}

int CHyperLink::OpenTarget(const QString& address) {
    // "www.…" and bare paths as well as full addresses ("https:", "mailto:").
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    // Blank or unparsable input reports kFileNotFound, and a failed open reports kNoAssociation.
    if (address.trimmed().isEmpty() || !url.isValid()) return kFileNotFound;
    return ShellOpen(url) ? kOpenOk : kNoAssociation;
}

void CHyperLink::ShowOpenError(int code) {
    QString reason;
    switch (code) {
        case 0: reason = QStringLiteral("The operating system is out\nof memory or resources."); break;
        case 2: reason = QStringLiteral("The specified file was not found."); break;
        case 3: reason = QStringLiteral("The specified path was not found."); break;
        case 5: reason = QStringLiteral("The operating system denied\naccess to the specified file."); break;
        case 8: reason = QStringLiteral("There was not enough memory to complete the operation."); break;
        case 11: reason = QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."); break;
        case 26: reason = QStringLiteral("A sharing violation occurred. "); break;
        case 27: reason = QStringLiteral("The filename association is\nincomplete or invalid."); break;
        case 28: reason = QStringLiteral("The DDE transaction could not\nbe completed because the request timed out."); break;
        case 29: reason = QStringLiteral("The DDE transaction failed."); break;
        case 30: reason = QStringLiteral("The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."); break;
        case 31: reason = QStringLiteral("There is no application associated\nwith the given filename extension."); break;
        case 32: reason = QStringLiteral("The specified dynamic-link library was not found."); break;
        // Any other code is shown by its number.
        default: reason = QString::asprintf("Unknown Error (%d) occurred.", code); break;
    }
    ShowMessageBox(window(), QStringLiteral("Unable to open hyperlink:\n\n") % reason,
                   MessageButtons::Ok, MessageIcon::Warning);
}

}  // namespace snipwell
