#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

class QProgressBar;

namespace snipwell {

// The small "Processing Audio Files..." window shown while files are loaded: an endless
// progress bar and Cancel. It is created hidden with the main window; loading starts its
// 500 ms timer and it shows itself only when loading still goes on by then.
class CProcessing : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 157;
    static constexpr int kCancelId = 3;
    static constexpr int kProgressId = 1054;
    static constexpr int kShowDelayMs = 500;

    explicit CProcessing(QWidget* owner = nullptr);

    // What Cancel and the close box do: stop the loading. Set by the main window.
    void SetCancelHandler(std::function<void()> handler) { m_fnCancel = std::move(handler); }

    // Timer 1: shows the window once the delay has passed, unless it is stopped first.
    void StartShowTimer();
    void KillShowTimer();
    bool IsShowTimerActive() const { return m_timer.isActive(); }
    // Centres the window over another one.
    void CentreOver(const QWidget* window);

    QProgressBar* ProgressBar() const { return m_pProgress; }
    // How often the window has been shown since it was created.
    int TimesShown() const { return m_nTimesShown; }

protected:
    void OnTimer();
    void OnCancel();
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QProgressBar* m_pProgress = nullptr;
    QTimer m_timer;
    std::function<void()> m_fnCancel;
    int m_nTimesShown = 0;
};

}  // namespace snipwell
