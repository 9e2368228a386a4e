#pragma once

#include <QString>

#include <functional>

#include "platform/scoped_handler.h"
#include "settings/message_sink.h"

class QFont;
class QWidget;

namespace snipwell {

// Buttons of a message box and the answers it returns (the Windows numbers).
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString text;
    QString caption;  // the program's name when none is given
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// Shows a modal message box and returns the answer. Called from another thread, it asks the
// window thread and waits for the answer there; the caller must not hold anything that
// thread waits for.
int ShowMessageBox(QWidget* parent, const QString& text,
                   MessageButtons buttons = MessageButtons::Ok,
                   MessageIcon icon = MessageIcon::None, const QString& caption = QString());

// The caption of boxes shown without one.
QString DefaultMessageCaption();

// The least width of a box with this caption: room for the whole caption in the title bar
// besides the window's icon and buttons.
int MessageBoxMinimumWidth(const QString& caption, const QFont& font);

// The seam for tests: while an object lives, every box goes to its handler instead of the
// screen, and the handler's result is the answer.
using ScopedMessageBoxHandler = ScopedHandler<int(const MessageBoxRequest&), struct MessageBoxSeam>;

// The settings store's messages (and any other MessageSink user's) as plain OK boxes.
class MessageBoxSink final : public MessageSink {
public:
    explicit MessageBoxSink(QWidget* parent = nullptr) : m_pParent(parent) {}
    void ShowMessage(const std::string& text, MessageIcon icon) override;

private:
    QWidget* m_pParent;
};

}  // namespace snipwell
