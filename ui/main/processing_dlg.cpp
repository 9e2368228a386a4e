/*
 * A small non-modal progress window for file loading: the constructor builds it from its template,
 * sets its bar to run endlessly, wires Cancel and arms a single-shot show timer. The caller starts
 * the timer when loading begins and stops it when loading ends, so the window appears only if
 * loading outlasts kShowDelayMs. Cancel, the close box and Escape all go through OnCancel to the
 * handler the owner set.
 */
#include "ui/main/processing_dlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>

#include "ui/framework/control_id.h"
#include "ui/framework/dialog_template.h"

namespace snipwell {

CProcessing::CProcessing(QWidget* owner) : QDialog(owner) {
    BuildDialog(this, kTemplateId);
    setModal(false);
    m_pProgress = FindControl<QProgressBar>(this, kProgressId);
    if (m_pProgress != nullptr) {
        // An endless bar: the loader cannot tell how far it is.
        m_pProgress->setRange(0, 0);
        m_pProgress->setTextVisible(false);
    }
    if (auto* cancel = FindControl<QPushButton>(this, kCancelId)) {
        // Enter does not press Cancel even while it has the focus.
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &CProcessing::OnCancel);
    }
    m_timer.setSingleShot(true);
    m_timer.setInterval(kShowDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &CProcessing::OnTimer);
}

void CProcessing::StartShowTimer() { m_timer.start(); }

void CProcessing::KillShowTimer() { m_timer.stop(); }

void CProcessing::CentreOver(const QWidget* window) {
    if (window == nullptr) return;
    const QRect frame = window->frameGeometry();
    // Before the first show the frame may still be empty, so the widget's own size stands in.
    const QSize own = frameGeometry().size().isEmpty() ? size() : frameGeometry().size();
    // With a frame centred at (400, 300) and a 200 by 100 window, the window moves to (300, 250).
    move(frame.center() - QPoint(own.width() / 2, own.height() / 2));
}

void CProcessing::OnTimer() {
    KillShowTimer();
    // A window that is already visible is not shown again.
    if (!isVisible()) show();
}

void CProcessing::OnCancel() {
    if (m_fnCancel) m_fnCancel();
}

void CProcessing::closeEvent(QCloseEvent* event) {
    // The handler runs before hiding; with no handler set, closing only hides the window.
    OnCancel();
    event->accept();
    hide();
}

void CProcessing::keyPressEvent(QKeyEvent* event) {
    // Escape means Cancel here: hiding the window alone would leave the loading running
    // with no way left to stop it.
    if (event->key() == Qt::Key_Escape) {
        OnCancel();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CProcessing::showEvent(QShowEvent* event) {
    ++m_nTimesShown;
    QDialog::showEvent(event);
}

}  // namespace snipwell
