#pragma once

#include <QDialog>
#include <QString>

#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace snipwell {

class CUpDownCtrl;

// The options dialog (template 172): cutting length, output folder, the encoder choices,
// whether sections get the source's tags, whether they copy the source's frames instead of
// encoding them again, and where a whole-file split cuts (every cutting length; every
// cutting length moved into a pause nearby; at every pause) with what counts as a pause.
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

    // The number fields of "Where to Split": edit box, its up-down, the setting's range.
    enum SplitField { PauseWindow, MinSection, PauseLevel, MinPause, kSplitFields };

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
    // A "Where to Split" choice changed: only the fields of the chosen way take input.
    void OnSplitModeChanged();

    QLabel* m_lblChannel;         // 1085
    QLabel* m_lblBits;            // 1086
    QComboBox* m_cmbFreq;         // 1088, position = Freq
    QComboBox* m_cmbChannel;      // 1089, position = LameChannel
    QComboBox* m_cmbBits;         // 1090, position = LameBits
    QDateTimeEdit* m_dtpLength;   // 1092
    QLineEdit* m_edtFolder;       // 1012
    QCheckBox* m_chkTags;         // 1109, checked = Tags
    QCheckBox* m_chkCopy;         // 1128, checked = CopyAudio
    QLabel* m_lblCopy;            // 1129, what copying leaves out, shown while it is on
    QRadioButton* m_radSplit[3];  // 1110 to 1112, by SplitMode
    QLineEdit* m_edtSplit[kSplitFields];     // 1113, 1116, 1121, 1124
    CUpDownCtrl* m_spnSplit[kSplitFields];   // 1114, 1117, 1122, 1125
    QCheckBox* m_chkTrim;         // 1119, checked = TrimSilence

private:
    void FitCombosToText();
    // The encoder's controls are of no use while the sections copy the source's frames.
    void ShowCopyMode();
    int SplitModeChosen() const;
    bool SplitFieldUsed(int field) const;
    // The numbers of the "Where to Split" fields in use, each within its range; false (with
    // the message shown and the field focused) at the first that is not.
    bool ReadSplitFields(int (&values)[kSplitFields]);

    Settings& m_settings;
    // A channel mode the list does not offer (joint stereo, dual channel: from an edited
    // file) is kept on OK unless the user picks another item; -1 when there is none.
    int m_nUnlistedChannel = -1;
    int m_nUnlistedChannelShownAs = -1;
};

}  // namespace snipwell
