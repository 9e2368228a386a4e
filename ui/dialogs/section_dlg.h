#pragma once

#include <QString>

#include <cstdint>

#include "settings/settings.h"
#include "ui/framework/resize_dlg.h"

class QLineEdit;

namespace snipwell {

class CTrackBarCtrl;
class CUpDownCtrl;
class CWaveformCtrl;

// The section selection dialog (template 175): one section of one file, chosen in whole
// seconds on a trackbar over the file's duration. A waveform strip over the trackbar shows
// the file's sound, the section and the position, and moves the position when clicked.
//
// The caller sets m_nLengthSec to the file's duration in whole seconds and m_strFilePath to
// its full path, and runs exec(). After QDialog::Accepted, m_nStartSec is the section's start
// and m_nLengthSec its length (at least 1; start + length never exceeds the duration). OK
// also stores the tick interval in TickFreq. The window's placement is kept between runs.
class CSection : public CResizeDlg {
    Q_OBJECT
public:
    explicit CSection(QWidget* parent = nullptr, Settings& settings = g_Settings);
    ~CSection() override;

    std::uint32_t m_nLengthSec = 0;  // in: the duration; out: end - start
    std::uint32_t m_nStartSec = 0;
    std::uint32_t m_nEndSec = 0;
    QString m_strFilePath;

    // The placement entry of this window in the profile's "Position" section.
    static QString PlacementKey() { return QStringLiteral("{DF40821B-C375-4512-B6F6-280CD34D3781}"); }
    // Ticks are never drawn closer than one per this many seconds of duration / kMaxTicks.
    static constexpr int kMaxTicks = 16384;
    // Nor closer than this many pixels: ticks too dense for the trackbar's width are thinned
    // to a multiple of the chosen interval (every tick drawn is still one of the chosen ones).
    static constexpr int kMinTickSpacing = 6;

    // A number of seconds as "%02d:%02d:%02d" of hours, minutes and seconds.
    static QString TimeText(std::uint32_t seconds);

public slots:
    void accept() override;  // OK (button 1)

protected:
    bool OnInitDialog() override;
    void OnSize(SizeType type) override;
    void OnDestroy() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void RefreshTexts();
    void OnStep(int seconds);    // "- 1 Min", "- 1 Sec", "+ 1 Sec", "+ 1 Min"
    void OnSetStart();           // "Set Starting Position"
    void OnSetEnd();             // "Set End Position"
    void OnScroll(int position); // the trackbar moved
    void OnTickTextChanged();    // the tick interval edit changed
    void OnPlay();               // Play (button 3)

    CTrackBarCtrl* m_wndTrack;  // 1096
    CUpDownCtrl* m_wndSpin;     // 1095
    QLineEdit* m_edtTick;       // 1094
    CWaveformCtrl* m_wndWave;   // 1109, the waveform strip over the trackbar

private:
    std::uint32_t Duration() const { return m_nDuration; }
    std::uint32_t Position() const;
    void SetTickInterval(int seconds);
    void ShowTrackTip();

    Settings& m_settings;
    std::uint32_t m_nDuration = 0;  // m_nLengthSec as the caller set it
    bool m_bTrackTip = false;       // the trackbar's position tip is up
};

}  // namespace snipwell
