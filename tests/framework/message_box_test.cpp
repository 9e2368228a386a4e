/*
 * Checks ShowMessageBox through ScopedMessageBoxHandler, a scoped handler that receives each
 * request (parent, text, caption, buttons, icon) and returns the answer in place of a real box.
 * Handlers nest, and the outer one is used again once the inner one's scope ends. A call made on a
 * worker thread is handed to the handler on the test thread while the worker waits. One test shows
 * a real box and closes it from a timer, and MessageBoxSink turns messages into Ok boxes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>
#include <QThread>

#include <atomic>
#include <thread>

#include "test_support/qt_wait.h"
#include "ui/framework/message_box.h"

namespace snipwell {
namespace {

TEST(MessageBox, TheSeamSeesTheBoxAndGivesTheAnswer) {
    QDialog owner;
    std::vector<MessageBoxRequest> seen;
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        // YesNo requests are answered No and all others Ok, so each call's result shows which
        // button set reached the handler.
        return r.buttons == MessageButtons::YesNo ? kAnswerNo : kAnswerOk;
    });
    EXPECT_EQ(ShowMessageBox(&owner, QStringLiteral("Reset ALL Options, Are You Sure?"),
                             MessageButtons::YesNo, MessageIcon::Warning),
              kAnswerNo);
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("Invalid Cutting Section!"),
                             MessageButtons::Ok, MessageIcon::Error, QStringLiteral("Error!")),
              kAnswerOk);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].parent, &owner);
    EXPECT_EQ(seen[0].caption, QStringLiteral("Snipwell"));  // no caption given
    EXPECT_EQ(seen[0].icon, MessageIcon::Warning);
    EXPECT_EQ(seen[1].caption, QStringLiteral("Error!"));
    EXPECT_EQ(seen[1].text, QStringLiteral("Invalid Cutting Section!"));
}

TEST(MessageBox, SeamsNestAndRestore) {
    int outer = 0, inner = 0;
    // The comma expression counts the call, then returns the answer.
    ScopedMessageBoxHandler a([&](const MessageBoxRequest&) { return ++outer, kAnswerYes; });
    {
        ScopedMessageBoxHandler b([&](const MessageBoxRequest&) { return ++inner, kAnswerNo; });
        // While b exists, only b answers.
        EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("x"), MessageButtons::YesNo), kAnswerNo);
    }
    // After b's scope ends, a answers again, and the counts of 1 each show that every call reached
    // exactly one handler.
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("x"), MessageButtons::YesNo), kAnswerYes);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(MessageBox, AWorkerAsksTheWindowThreadAndWaitsForTheAnswer) {
    Qt::HANDLE handlerThread = nullptr;
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        handlerThread = QThread::currentThreadId();
        EXPECT_EQ(r.text, QStringLiteral("Error Loading Lame_enc.dll"));
        return kAnswerOk;
    });
    // Atomic because the worker writes it while the test thread polls it; 0 stands for no answer
    // yet.
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = ShowMessageBox(nullptr, QStringLiteral("Error Loading Lame_enc.dll"),
                                MessageButtons::Ok, MessageIcon::Error);
    });
    WAIT_VERIFY_WITH_TIMEOUT(answer.load() != 0, 5000);
    worker.join();
    EXPECT_EQ(answer.load(), kAnswerOk);
    // The handler ran on the test thread, not on the worker.
    EXPECT_EQ(handlerThread, QThread::currentThreadId());
}

TEST(MessageBox, TheBoxIsWideEnoughForItsWholeTitle) {
    // A one-line text such as "Fail to Rename File!" made a box whose title the window
    // manager cut to "Sni... ell": its title needs its own width in a bold face and room for
    // the window's icon and buttons.
    for (const QString& caption : {QStringLiteral("Snipwell"), QStringLiteral("Snipwell: Error Loading the MP3 Encoder")}) {
        SCOPED_TRACE(caption.toStdString());
        int width = 0;
        QFont font;
        // ShowMessageBox blocks in the box's modal loop, so this zero-delay timer fires inside
        // that loop, records the box's width and font, and closes it so the call can return.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            width = box->width();
            font = box->font();
            box->close();
        });
        ShowMessageBox(nullptr, QStringLiteral("Fail to Rename File!"), MessageButtons::Ok, MessageIcon::None,
                       caption);
        QFont bold = font;
        bold.setBold(true);
        const QFontMetrics title(bold);
        // The box must fit the caption in bold plus six title heights for the icon and buttons;
        // with a 16-pixel height and a 100-pixel caption, that is at least 196.
        EXPECT_GE(width, title.horizontalAdvance(caption) + 6 * title.height());
    }
}

TEST(MessageBox, TheSettingsStoresMessagesBecomeOkBoxes) {
    std::vector<MessageBoxRequest> seen;
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return kAnswerOk;
    });
    MessageBoxSink sink;
    // The message comes back as an Ok request carrying the same text.
    sink.ShowMessage("Fail to create folder /x/Snipwell !!", MessageIcon::None);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Fail to create folder /x/Snipwell !!"));
    EXPECT_EQ(seen[0].buttons, MessageButtons::Ok);
}

}  // namespace
}  // namespace snipwell
