#include "ui/dialogs/option_dlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <array>

#include "platform/known_folders.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"
#include "ui/framework/dialog_template.h"
#include "ui/framework/message_box.h"
#include "ui/framework/readable_text.h"

namespace snipwell {
namespace {

constexpr int kTemplateId = 172;
constexpr int kSecondsPerDay = 86400;

const std::array<const char*, 9> kFrequencyItems = {
    " Automatic (Fastest & Optimal, Recommended)",
    "   8000 Hertz",
    " 11025 Hertz",
    " 12000 Hertz",
    " 16000 Hertz",
    " 22050 Hertz",
    " 24000 Hertz",
    " 32000 Hertz",
    " 44100 Hertz",
};
const std::array<const char*, 3> kChannelItems = {
    " Automatic (Fastest & Optimal, Recommended)",
    " Mono",
    " Stereo",
};

const QDate kPickerDate(2000, 1, 1);

constexpr int kSplitRadioIds[3] = {1110, 1111, 1112};  // by SplitMode
constexpr int kTrimId = 1119;

// The number fields of "Where to Split", by COption::SplitField.
struct SplitFieldInfo {
    int edit, updown;
    int labels[2];  // greyed with the field; 0: none
    int lower, upper;
    const char* refusal;  // shown on OK when the field holds no number in range
};
const SplitFieldInfo kSplitFieldInfo[COption::kSplitFields] = {
    {1113, 1114, {1115, 0}, kMinAdjustWindow, kMaxAdjustWindow,
     "The pause window must be a whole number of seconds from 1 to 60."},
    {1116, 1117, {1118, 0}, 0, kMaxMinLength,
     "The shortest section must be a whole number of seconds from 0 to 86400."},
    {1121, 1122, {1120, 1123}, kMinPauseLevel, kMaxPauseLevel,
     "The pause level must be a whole number of dBFS from -90 to -10."},
    {1124, 1125, {1126, 0}, kMinPauseMs, kMaxPauseMs,
     "The shortest pause must be a whole number of milliseconds from 10 to 10000."},
};

// The item that shows a setting: its own position when the list has it, else the item that
// stands for what the program does with the value.
int ShownPosition(int value, int count, int fallback) {
    return value >= 0 && value < count ? value : fallback;
}

}  // namespace

COption::COption(QWidget* parent, Settings& settings) : QDialog(parent), m_settings(settings) {
    BuildDialog(this, kTemplateId);
    m_lblChannel = FindControl<QLabel>(this, 1085);
    m_lblBits = FindControl<QLabel>(this, 1086);
    m_cmbFreq = FindControl<QComboBox>(this, 1088);
    m_cmbChannel = FindControl<QComboBox>(this, 1089);
    m_cmbBits = FindControl<QComboBox>(this, 1090);
    m_dtpLength = FindControl<QDateTimeEdit>(this, 1092);
    m_edtFolder = FindControl<QLineEdit>(this, 1012);
    m_chkTags = FindControl<QCheckBox>(this, 1109);
    m_chkCopy = FindControl<QCheckBox>(this, 1128);
    m_lblCopy = FindControl<QLabel>(this, 1129);
    m_lblCopy->setWordWrap(true);
    connect(m_chkCopy, &QCheckBox::toggled, this, [this] { ShowCopyMode(); });
    for (int mode = 0; mode < 3; ++mode) {
        m_radSplit[mode] = FindControl<QRadioButton>(this, kSplitRadioIds[mode]);
        connect(m_radSplit[mode], &QRadioButton::toggled, this, &COption::OnSplitModeChanged);
    }
    m_chkTrim = FindControl<QCheckBox>(this, kTrimId);
    for (int field = 0; field < kSplitFields; ++field) {
        const SplitFieldInfo& info = kSplitFieldInfo[field];
        m_edtSplit[field] = FindControl<QLineEdit>(this, info.edit);
        m_spnSplit[field] = FindControl<CUpDownCtrl>(this, info.updown);
        // Digits (and a sign where the range is negative); whether the number is in range is
        // checked on OK, as the output folder is.
        const QString pattern = info.lower < 0 ? QStringLiteral("-?[0-9]{0,3}") : QStringLiteral("[0-9]{0,5}");
        m_edtSplit[field]->setValidator(
            new QRegularExpressionValidator(QRegularExpression(pattern), m_edtSplit[field]));
        KeepDisabledTextReadable(m_edtSplit[field]);
        m_spnSplit[field]->SetBuddy(m_edtSplit[field]);
        m_spnSplit[field]->SetRange(info.lower, info.upper);
    }

    // One day on the picker's fixed date: stepping past midnight goes nowhere.
    m_dtpLength->setDateTimeRange(QDateTime(kPickerDate, QTime(0, 0)),
                                  QDateTime(kPickerDate, QTime(23, 59, 59)));
    m_dtpLength->setCurrentSection(QDateTimeEdit::HourSection);

    connect(FindControl<QPushButton>(this, 1047), &QPushButton::clicked, this, &COption::OnBrowse);
    connect(FindControl<QPushButton>(this, 3), &QPushButton::clicked, this, &COption::OnReset);
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &COption::accept);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this, &COption::reject);
    FindControl<QPushButton>(this, IDOK)->setDefault(true);

    OnInitDialog();
}

bool COption::OnInitDialog() {
    m_edtFolder->setText(QString::fromStdString(m_settings.DesDir));
    m_edtFolder->setCursorPosition(0);

    m_cmbFreq->clear();
    m_cmbChannel->clear();
    m_cmbBits->clear();
    m_cmbFreq->view()->setMinimumWidth(kFrequencyDropWidth);
    FindControl<QLabel>(this, 1084)->setText(QStringLiteral("Sampling Frequency:"));
    m_lblBits->setText(QStringLiteral("Bits per Second:"));

    for (const char* item : kFrequencyItems) m_cmbFreq->addItem(QString::fromLatin1(item));
    for (const char* item : kChannelItems) m_cmbChannel->addItem(QString::fromLatin1(item));
    for (const int kbits : BitRateTable)
        m_cmbBits->addItem(QString::asprintf("%4d kbits per second", kbits));

    // Values from an edited settings file that the lists do not hold show as what the
    // program makes of them: an unknown frequency index cuts at the automatic rate, every
    // channel mode but automatic and mono gives two channels, and an unknown bit-rate index
    // shows the default rate, which is then stored on OK.
    m_cmbFreq->setCurrentIndex(ShownPosition(m_settings.Freq, m_cmbFreq->count(), 0));
    const int channel = m_settings.LameChannel;
    const int channelShown = ShownPosition(channel, m_cmbChannel->count(), ChannelMode::Stereo);
    m_cmbChannel->setCurrentIndex(channelShown);
    m_nUnlistedChannel = channel == ChannelMode::JointStereo || channel == ChannelMode::DualChannel
                             ? channel
                             : -1;
    m_nUnlistedChannelShownAs = channelShown;
    m_cmbBits->setCurrentIndex(ShownPosition(m_settings.LameBits, m_cmbBits->count(), 11));

    // A length the 24-hour clock cannot show is shown as the nearest it can: below one
    // second as 00:00:01, a day or more as 23:59:59.
    const int length = std::clamp(m_settings.Length, 1, kSecondsPerDay - 1);
    m_dtpLength->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_dtpLength->setDateTime(
        QDateTime(kPickerDate, QTime(length / 3600, (length % 3600) / 60, length % 60)));
    m_dtpLength->setEnabled(true);

    m_chkTags->setChecked(m_settings.Tags != 0);
    m_chkCopy->setChecked(m_settings.CopyAudio != 0);
    ShowCopyMode();

    // Where to split. Values the settings store would not have read (from a record set up
    // otherwise) show as the nearest the fields take; an unknown way shows as the default.
    m_radSplit[ShownPosition(m_settings.SplitMode, 3, SplitMode::EveryLength)]->setChecked(true);
    const int values[kSplitFields] = {m_settings.AdjustWindow, m_settings.MinLength, m_settings.PauseLevel,
                                      m_settings.MinPause};
    for (int field = 0; field < kSplitFields; ++field) m_spnSplit[field]->SetPos(values[field]);
    m_chkTrim->setChecked(m_settings.TrimSilence != 0);
    OnSplitModeChanged();

    FitCombosToText();
    return true;
}

void COption::FitCombosToText() {
    // The layout was drawn for a narrower font: when the longest item of a list would be
    // cut, the three lists grow to the right together, but stay inside the "Encoder
    // Settings" frame.
    const auto* frame = findChild<QGroupBox*>();
    if (frame == nullptr) return;
    const int limit = frame->geometry().right() - DialogUnitsFor(font()).X(7);
    const std::array<QComboBox*, 3> combos = {m_cmbFreq, m_cmbChannel, m_cmbBits};
    int wanted = 0;
    for (QComboBox* combo : combos) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        int text = 0;
        for (int i = 0; i < combo->count(); ++i)
            text = std::max(text, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
        const QSize needed = combo->style()->sizeFromContents(
            QStyle::CT_ComboBox, &option, QSize(text, combo->fontMetrics().height()), combo);
        wanted = std::max(wanted, std::min(needed.width(), limit - combo->x()));
    }
    for (QComboBox* combo : combos)
        if (wanted > combo->width()) combo->resize(wanted, combo->height());
}

void COption::ShowCopyMode() {
    const bool copy = m_chkCopy->isChecked();
    // The combos with their labels, and the note on the bit rate.
    for (QWidget* control : {FindControl(this, 1084), static_cast<QWidget*>(m_cmbFreq),
                             static_cast<QWidget*>(m_lblChannel), static_cast<QWidget*>(m_cmbChannel),
                             static_cast<QWidget*>(m_lblBits), static_cast<QWidget*>(m_cmbBits), FindControl(this, 1091)})
        control->setEnabled(!copy);
    m_lblCopy->setText(copy ? QStringLiteral("The sections keep the source's bit rate, channels and sampling "
                                             "frequency: the filters and the conversion do not apply.")
                            : QString());
}

int COption::SplitModeChosen() const {
    for (int mode = 0; mode < 3; ++mode)
        if (m_radSplit[mode]->isChecked()) return mode;
    return SplitMode::EveryLength;
}

bool COption::SplitFieldUsed(int field) const {
    switch (SplitModeChosen()) {
        case SplitMode::EveryLengthInPauses: return field != MinSection;
        case SplitMode::AtPauses: return field != PauseWindow;
        default: return false;
    }
}

void COption::OnSplitModeChanged() {
    for (int field = 0; field < kSplitFields; ++field) {
        const bool used = SplitFieldUsed(field);
        const SplitFieldInfo& info = kSplitFieldInfo[field];
        m_edtSplit[field]->setEnabled(used);
        m_spnSplit[field]->setEnabled(used);
        for (int label : info.labels)
            if (label != 0) FindControl(this, label)->setEnabled(used);
    }
    m_chkTrim->setEnabled(SplitModeChosen() == SplitMode::AtPauses);
    // A split at pauses has no cutting length.
    m_dtpLength->setEnabled(SplitModeChosen() != SplitMode::AtPauses);
}

bool COption::ReadSplitFields(int (&values)[kSplitFields]) {
    for (int field = 0; field < kSplitFields; ++field) {
        const SplitFieldInfo& info = kSplitFieldInfo[field];
        // A field the chosen way does not use keeps what it shows when that is a number in
        // range, else the last such number it showed.
        bool number = false;
        const int value = m_edtSplit[field]->text().toInt(&number);
        const bool good = number && value >= info.lower && value <= info.upper;
        if (good) {
            values[field] = value;
            continue;
        }
        if (!SplitFieldUsed(field)) {
            values[field] = m_spnSplit[field]->GetPos();
            continue;
        }
        ShowMessageBox(this, QString::fromLatin1(info.refusal), MessageButtons::Ok, MessageIcon::Error);
        m_edtSplit[field]->setFocus();
        m_edtSplit[field]->selectAll();
        return false;
    }
    return true;
}

void COption::OnBrowse() {
    // The stored folder is preselected, not the one just picked and not yet confirmed.
    CFolderDialog picker(QStringLiteral("Specify the Output Folder"),
                         QString::fromStdString(m_settings.DesDir), this,
                         BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
    if (picker.DoModal() != 1) return;
    // The settings file keeps at most kMaxDesDirChars characters, the separator included;
    // a longer path would come back cut and send the sections elsewhere.
    const bool needsSeparator = !picker.m_szSelected.endsWith(QLatin1Char(kPathSeparator));
    if (static_cast<std::size_t>(picker.m_szSelected.size() + (needsSeparator ? 1 : 0)) >
        kMaxDesDirChars) {
        ShowMessageBox(this, QStringLiteral("The path of the chosen folder is too long."),
                       MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    m_edtFolder->setText(picker.m_szSelected);
    m_edtFolder->setCursorPosition(0);
}

void COption::OnReset() {
    if (ShowMessageBox(this, QStringLiteral("Reset ALL Options, Are You Sure?"),
                       MessageButtons::YesNo, MessageIcon::Warning) != kAnswerYes)
        return;
    const QString file = QString::fromStdString(SettingsFilePath());
    QFile::remove(file);
    LoadSettings(m_settings);
    if (QFile::exists(file)) {
        // The file could not be deleted: the defaults go in directly, so the reset still
        // holds, and the file gets them when the program closes.
        m_settings = Settings{};
        m_settings.DesDir = DefaultOutputFolder();
    }
    OnInitDialog();
    emit settingsReset();
}

void COption::accept() {
    // Read as every output folder is read: a text that names no usable folder (empty, or
    // relative) is refused.
    const auto folder = NormalizeOutputFolder(m_edtFolder->text().toStdString());
    if (!folder) {
        ShowMessageBox(this, QStringLiteral("Invalidate Output Folder!"), MessageButtons::Ok,
                       MessageIcon::Error);
        return;
    }
    int split[kSplitFields] = {};
    if (!ReadSplitFields(split)) return;
    m_settings.DesDir = *folder;

    m_settings.Freq = static_cast<std::int16_t>(m_cmbFreq->currentIndex());
    const int channel = m_cmbChannel->currentIndex();
    m_settings.LameChannel = static_cast<std::int16_t>(
        m_nUnlistedChannel >= 0 && channel == m_nUnlistedChannelShownAs ? m_nUnlistedChannel
                                                                         : channel);
    m_settings.LameBits = static_cast<std::int16_t>(m_cmbBits->currentIndex());
    m_settings.Tags = m_chkTags->isChecked() ? 1 : 0;
    m_settings.CopyAudio = m_chkCopy->isChecked() ? 1 : 0;
    m_settings.SplitMode = static_cast<std::int16_t>(SplitModeChosen());
    m_settings.AdjustWindow = static_cast<std::int16_t>(split[PauseWindow]);
    m_settings.MinLength = split[MinSection];
    m_settings.PauseLevel = static_cast<std::int16_t>(split[PauseLevel]);
    m_settings.MinPause = split[MinPause];
    m_settings.TrimSilence = m_chkTrim->isChecked() ? 1 : 0;

    const QTime time = m_dtpLength->time();
    int length = time.hour() * 3600 + time.minute() * 60 + time.second();
    if (length > kSecondsPerDay) length = kSecondsPerDay;
    if (length == 0) length = 1;
    m_settings.Length = length;
    QDialog::accept();
}

}  // namespace snipwell
