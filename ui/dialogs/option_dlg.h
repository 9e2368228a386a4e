#pragma once

#include <QDialog>
#include <QString>

#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

namespace snipwell {

// The options dialog (template 172): cutting length, output folder, the encoder choices,
// whether sections get the source's tags, and whether they copy the source's frames instead
// of encoding them again.
// It changes the settings record in memory only; the file is written when the program closes.
//
// The main window runs it with exec() and refreshes its encoder summary afterwards, whatever
// the result; Reset has already changed the settings while the dialog is still open, so the
// main window also refreshes on settingsReset().
class COption : public QDialog {
    Q_OBJECT
public:
    explicit COption(QWidget* parent = nullptr, Settings& settings = g_Settings);

    // Drop-down width of the sampling-frequency list, in pixels.
    static constexpr int kFrequencyDropWidth = 256;

signals:
    // Reset put every setting back to its default (the dialog stays open).
    void settingsReset();

public slots:
    void accept() override;  // OK (button 1)

protected:
    // Fills the controls from the settings; Reset runs it again.
    virtual bool OnInitDialog();
    void OnBrowse();  // "..." (button 1047)
    void OnReset();   // Reset (button 3)

    QLabel* m_lblChannel;         // 1085
    QLabel* m_lblBits;            // 1086
    QComboBox* m_cmbFreq;         // 1088, position = Freq
    QComboBox* m_cmbChannel;      // 1089, position = LameChannel
    QComboBox* m_cmbBits;         // 1090, position = LameBits
    QDateTimeEdit* m_dtpLength;   // 1092
    QLineEdit* m_edtFolder;       // 1012
    QCheckBox* m_chkTags;         // 1109, checked = Tags
    QCheckBox* m_chkCopy;         // 1110, checked = CopyAudio
    QLabel* m_lblCopy;            // 1111, what copying leaves out, shown while it is on

private:
    void FitCombosToText();
    // The encoder's controls are of no use while the sections copy the source's frames.
    void ShowCopyMode();

    Settings& m_settings;
    // A channel mode the list does not offer (joint stereo, dual channel: from an edited
    // file) is kept on OK unless the user picks another item; -1 when there is none.
    int m_nUnlistedChannel = -1;
    int m_nUnlistedChannelShownAs = -1;
};

}  // namespace snipwell
