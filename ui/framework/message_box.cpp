#include "ui/framework/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

namespace snipwell {
namespace {

QMessageBox::StandardButtons ToQt(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

int FromQt(int button, MessageButtons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return kAnswerOk;
        case QMessageBox::Yes:
            return kAnswerYes;
        case QMessageBox::No:
            return kAnswerNo;
        case QMessageBox::Cancel:
            return kAnswerCancel;
        default:
            // Closed without a button: what Escape means for these buttons.
            return buttons == MessageButtons::Ok     ? kAnswerOk
                   : buttons == MessageButtons::YesNo ? kAnswerNo
                                                      : kAnswerCancel;
    }
}

int ShowOnWindowThread(const MessageBoxRequest& request) {
    if (const auto& handler = ScopedMessageBoxHandler::Current()) return handler(request);
    QMessageBox box(ToQt(request.icon), request.caption, request.text, ToQt(request.buttons),
                    request.parent);
    box.setTextFormat(Qt::PlainText);
    // A short text makes a narrow box, whose title bar the window manager then cuts down to
    // "Sni... ell": the box is made wide enough for its whole title beside the window buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(MessageBoxMinimumWidth(request.caption, box.font()), 0,
                                      QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return FromQt(box.exec(), request.buttons);
}

}  // namespace

QString DefaultMessageCaption() { return QStringLiteral("Snipwell"); }

int MessageBoxMinimumWidth(const QString& caption, const QFont& font) {
    // Title bars mostly use a bold face a little larger than the text's; the icon and the
    // close, minimise and maximise buttons take about ten lines' height.
    QFont title = font;
    title.setBold(true);
    if (title.pointSizeF() > 0) title.setPointSizeF(title.pointSizeF() * 1.2);
    const QFontMetrics metrics(title);
    return metrics.horizontalAdvance(caption) + 10 * metrics.height();
}

int ShowMessageBox(QWidget* parent, const QString& text, MessageButtons buttons,
                   MessageIcon icon, const QString& caption) {
    MessageBoxRequest request{parent, text, caption.isEmpty() ? DefaultMessageCaption() : caption,
                              buttons, icon};
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return ShowOnWindowThread(request);

    // A worker: the window thread shows the box; a parent that has gone meanwhile is dropped.
    QPointer<QWidget> guardedParent(parent);
    int answer = FromQt(-1, buttons);
    QMetaObject::invokeMethod(
        app,
        [&request, &answer, guardedParent] {
            MessageBoxRequest onWindowThread = request;
            onWindowThread.parent = guardedParent.data();
            answer = ShowOnWindowThread(onWindowThread);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

void MessageBoxSink::ShowMessage(const std::string& text, MessageIcon icon) {
    ShowMessageBox(m_pParent, QString::fromStdString(text), MessageButtons::Ok, icon);
}

}  // namespace snipwell
