/*
 * Lets the user pick the start and end second of a sound file on a trackbar, with a waveform strip
 * above it, and shows every time as hh:mm:ss. The caller sets m_strFilePath and m_nLengthSec (the
 * file's length in seconds) before OnInitDialog runs. From then on m_nStartSec, m_nEndSec and
 * m_nLengthSec hold the chosen section, and the handlers change them before calling RefreshTexts
 * to redraw. The tick interval comes from the up-down and its edit box. OK refuses an empty
 * section and stores that interval in the settings, and the window placement is restored at init
 * and saved on destroy.
 */
#include "ui/dialogs/section_dlg.h"

#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <climits>

#include "ui/dialogs/shell_open.h"
#include "ui/dialogs/waveform_ctrl.h"
#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"
#include "ui/framework/message_box.h"
#include "ui/framework/resize_layout.h"

namespace snipwell {
namespace {

constexpr int kTemplateId = 175;
constexpr int kMinTick = 1;
constexpr int kMaxTick = 120;
constexpr int kWaveformId = 1109;

// The waveform strip takes the place of the template's frame 1109.
QWidget* SectionControl(const ControlTemplate& control, QWidget* parent) {
    return control.id == kWaveformId ? new CWaveformCtrl(parent) : nullptr;
}

}  // namespace

// Hours do not wrap at 24: 3725 gives 01:02:05, and 90000 gives 25:00:00.
QString CSection::TimeText(std::uint32_t seconds) {
    return QString::asprintf("%02u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60,
                             seconds % 60);
}

// Only finds controls and wires signals here; the values are filled in by OnInitDialog.
CSection::CSection(QWidget* parent, Settings& settings)
    : CResizeDlg(kTemplateId, parent, SectionControl), m_settings(settings) {
    m_wndTrack = FindControl<CTrackBarCtrl>(this, 1096);
    m_wndWave = FindControl<CWaveformCtrl>(this, kWaveformId);
    m_wndWave->SetTrackBar(m_wndTrack);
    // A click or drag on the strip sets the position as the trackbar would.
    connect(m_wndWave, &CWaveformCtrl::PositionPicked, m_wndTrack, &QSlider::setValue);
    m_wndSpin = FindControl<CUpDownCtrl>(this, 1095);
    m_edtTick = FindControl<QLineEdit>(this, 1094);
    // Digits only; what is not a number from 1 to 120 leaves the last good interval in
    // force, and leaving the box writes that interval back into it.
    m_edtTick->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_edtTick));

    // Button id and the seconds it moves the position: back or forward by a minute or by a second.
    const std::pair<int, int> steps[] = {{1099, -60}, {1100, -1}, {1098, +1}, {1097, +60}};
    for (const auto& [id, seconds] : steps)
        connect(FindControl<QPushButton>(this, id), &QPushButton::clicked, this,
                [this, s = seconds] { OnStep(s); });
    connect(FindControl<QPushButton>(this, 1101), &QPushButton::clicked, this, &CSection::OnSetStart);
    connect(FindControl<QPushButton>(this, 1102), &QPushButton::clicked, this, &CSection::OnSetEnd);
    connect(FindControl<QPushButton>(this, 3), &QPushButton::clicked, this, &CSection::OnPlay);
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &CSection::accept);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this, &CSection::reject);
    FindControl<QPushButton>(this, IDOK)->setDefault(true);

    connect(m_wndTrack, &QSlider::valueChanged, this, &CSection::OnScroll);
    connect(m_edtTick, &QLineEdit::textChanged, this, &CSection::OnTickTextChanged);
    connect(m_edtTick, &QLineEdit::editingFinished, this,
            [this] { m_wndSpin->SetPos(m_wndSpin->GetPos()); });
}

CSection::~CSection() = default;

// The smallest size the window can take is the size the template gives it after the base init.
bool CSection::OnInitDialog() {
    CResizeDlg::OnInitDialog();
    SetMinTrackSize(width(), height());

    setWindowIcon(LoadIconResource(128));

    // The waveform strip takes the room a larger window gives, in both directions; the
    // trackbar stretches with it and every control below moves down with the bottom edge.
    AddLayoutControl(kWaveformId, kModeStretch, kModeStretch, kModeFixed, kModeStretch);
    AddLayoutControl(1096, kModeStretch, kModeStretch, kModeMove, kModeMove);
    for (int id : {3, IDOK, IDCANCEL, 1097, 1098, 1100, 1099, 1101, 1102, 1103, 1104, 1106, 1105})
        AddLayoutControl(id, kModeCentre, kModeCentre, kModeMove, kModeMove);
    for (int id : {1107, 1094, 1095, 1108}) AddLayoutControl(id, kModeFixed, kModeFixed, kModeMove, kModeMove);

    SetPlacementEntry(PlacementKey());
    // When the stored placement cannot be restored (RestorePlacement throws), the default
    // placement is used instead.
    try {
        PlacementStore().RestorePlacement(this, PlacementKey());
    } catch (...) {
        PlacementStore().ApplyDefaultPlacement(this);
    }

    // Tooltips: the trackbar's shows its position, the other controls' come from the string
    // table under their ids.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (ControlId(control) != kStaticControlId) control->installEventFilter(this);

    m_wndSpin->SetBuddy(m_edtTick);
    m_wndSpin->SetRange(kMinTick, kMaxTick);
    m_wndSpin->SetPos(m_settings.TickFreq);  // a value from the file outside 1..120 is clamped

    // The trackbar counts in int; no sound file comes near that many seconds.
    m_nDuration = std::min<std::uint32_t>(m_nLengthSec, INT_MAX);
    setWindowTitle(QStringLiteral("Select Cutting Section:  %1    Length: %2")
                       .arg(m_strFilePath, TimeText(m_nDuration)));

    m_wndTrack->setRange(0, static_cast<int>(m_nDuration));
    // At first the selection band covers the whole file.
    m_wndTrack->SetSelection(0, static_cast<int>(m_nDuration), false);
    SetTickInterval(m_wndSpin->GetPos());

    // From here m_nLengthSec no longer holds the file's length: it holds the section's length,
    // which starts out as the whole file.
    m_nStartSec = 0;
    m_nEndSec = m_nDuration;
    m_nLengthSec = m_nDuration;
    RefreshTexts();
    m_wndWave->SetFile(m_strFilePath);
    // The pauses and where a whole-file cut with the current settings would split.
    m_wndWave->AnalysePauses(m_strFilePath, m_settings);
    return true;
}

// Stops the waveform strip, drops any tooltip, and saves the placement under the same key that
// OnInitDialog restored it from.
void CSection::OnDestroy() {
    CResizeDlg::OnDestroy();
    m_wndWave->Stop();
    QToolTip::hideText();
    m_bTrackTip = false;
    PlacementStore().SavePlacement(this, PlacementKey());
}

// A negative trackbar value counts as second 0.
std::uint32_t CSection::Position() const {
    return static_cast<std::uint32_t>(std::max(0, m_wndTrack->value()));
}

void CSection::OnSize(SizeType type) {
    CResizeDlg::OnSize(type);
    // A wider trackbar has room for denser ticks, a narrower one thins them.
    if (m_nDuration > 0) SetTickInterval(m_wndSpin->GetPos());
}

// The ticks are drawn at the chosen interval rounded up to a multiple of it. For example, with an
// interval of 10 and a thinning need of 25, needed is 25 and drawn is 30. The page step always
// stays at the chosen interval, even when the ticks are thinned.
void CSection::SetTickInterval(int seconds) {
    seconds = std::max(1, seconds);
    // Ticks closer than kMinTickSpacing pixels would merge into a dotted line: they are
    // thinned to the least multiple of the interval that leaves that room. And never more
    // than kMaxTicks over the duration, so that a very long file cannot stall the painting.
    const int handle = m_wndTrack->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, m_wndTrack);
    const std::uint64_t groove = static_cast<std::uint64_t>(std::max(1, m_wndTrack->width() - handle));
    const std::uint64_t duration = m_nDuration;
    // Both divisions round up. They are done in 64-bit so that the duration times the spacing
    // cannot overflow.
    const std::uint64_t byWidth = (duration * kMinTickSpacing + groove - 1) / groove;
    const std::uint64_t byCount = (duration + kMaxTicks - 1) / kMaxTicks;
    const std::uint64_t step = static_cast<std::uint64_t>(seconds);
    const std::uint64_t needed = std::max<std::uint64_t>({step, byWidth, byCount});
    const std::uint64_t drawn = (needed + step - 1) / step * step;
    // Held to INT_MAX, since the slider takes an int.
    m_wndTrack->setTickInterval(static_cast<int>(std::min<std::uint64_t>(drawn, INT_MAX)));
    m_wndTrack->setPageStep(seconds);
}

// Redraws everything that depends on the section: the selection band, the trackbar, the waveform
// strip and the four time labels.
void CSection::RefreshTexts() {
    const std::uint32_t position = Position();
    m_wndTrack->SetSelection(static_cast<int>(m_nStartSec), static_cast<int>(m_nEndSec), false);
    m_wndTrack->repaint();
    m_wndWave->update();
    FindControl<QLabel>(this, 1103)->setText(QStringLiteral("Starting Position: ") % TimeText(m_nStartSec));
    FindControl<QLabel>(this, 1104)->setText(QStringLiteral("End Position: ") % TimeText(m_nEndSec));
    FindControl<QLabel>(this, 1105)->setText(QStringLiteral("Cutting Length: ") % TimeText(m_nLengthSec));
    FindControl<QLabel>(this, 1106)->setText(QStringLiteral("Current Position: ") % TimeText(position));
}

void CSection::OnStep(int seconds) {
    // The sum is clamped in 64-bit so that it cannot overflow, and it stays within the file: at
    // second 30, a step of -60 lands on 0.
    const qint64 target = std::clamp<qint64>(qint64{m_wndTrack->value()} + seconds, 0, m_nDuration);
    m_wndTrack->setValue(static_cast<int>(target));
    RefreshTexts();
}

// Start never passes end: when the position lies beyond the end, the old end becomes the start and
// the position becomes the end. For example, start 10, end 50 and position 70 give start 50, end
// 70 and length 20.
void CSection::OnSetStart() {
    const std::uint32_t p = Position();
    if (p > m_nEndSec) {
        m_nStartSec = m_nEndSec;
        m_nEndSec = p;
    } else {
        m_nStartSec = p;
    }
    m_nLengthSec = m_nEndSec - m_nStartSec;
    RefreshTexts();
}

// The mirror of OnSetStart: a position before the start makes the old start the end and the
// position the start.
void CSection::OnSetEnd() {
    const std::uint32_t p = Position();
    if (p < m_nStartSec) {
        m_nEndSec = m_nStartSec;
        m_nStartSec = p;
    } else {
        m_nEndSec = p;
    }
    m_nLengthSec = m_nEndSec - m_nStartSec;
    RefreshTexts();
}

// Updates only the current-position label. The tip follows while the handle is dragged, or once it
// is already showing.
void CSection::OnScroll(int position) {
    FindControl<QLabel>(this, 1106)->setText(QStringLiteral("Current Position: ") %
                                             TimeText(static_cast<std::uint32_t>(std::max(0, position))));
    if (m_wndTrack->isSliderDown() || m_bTrackTip) ShowTrackTip();
}

// Builds a style option that matches the slider, so the style can work out where the handle is;
// the tip appears under the handle's centre.
void CSection::ShowTrackTip() {
    QStyleOptionSlider option;
    option.initFrom(m_wndTrack);
    option.orientation = m_wndTrack->orientation();
    option.minimum = m_wndTrack->minimum();
    option.maximum = m_wndTrack->maximum();
    option.sliderPosition = m_wndTrack->sliderPosition();
    option.sliderValue = m_wndTrack->value();
    option.tickPosition = m_wndTrack->tickPosition();
    option.tickInterval = m_wndTrack->tickInterval();
    const QRect handle = m_wndTrack->style()->subControlRect(QStyle::CC_Slider, &option,
                                                             QStyle::SC_SliderHandle, m_wndTrack);
    const QPoint at = m_wndTrack->mapToGlobal(QPoint(handle.center().x(), handle.bottom()));
    QToolTip::showText(at, TimeText(Position()), m_wndTrack);
    m_bTrackTip = true;
}

// Works the ticks out again from the up-down's position on each edit.
void CSection::OnTickTextChanged() { SetTickInterval(m_wndSpin->GetPos()); }

void CSection::OnPlay() { ShellOpenOrWarn(this, QUrl::fromLocalFile(m_strFilePath)); }

void CSection::accept() {
    // A section of zero length (start equal to end) is also refused.
    if (m_nStartSec >= m_nEndSec) {
        ShowMessageBox(this, QStringLiteral("Invalid Cutting Section!"), MessageButtons::Ok,
                       MessageIcon::Error, QStringLiteral("Error!"));
        return;
    }
    // The tick interval is stored only on OK; Cancel leaves the setting as it was.
    m_settings.TickFreq = static_cast<std::int16_t>(m_wndSpin->GetPos() & 0xFFFF);
    CResizeDlg::accept();
}

// Handles tooltip events of the direct children it was installed on. Returning true keeps the
// default tooltip from showing.
bool CSection::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* control = qobject_cast<QWidget*>(watched);
        const auto* help = static_cast<QHelpEvent*>(event);
        if (control == m_wndTrack) {
            QToolTip::showText(help->globalPos(), TimeText(Position()), m_wndTrack);
            m_bTrackTip = true;
            return true;
        }
        if (control != nullptr) {
            // A control with no string under its id hides whatever tip is showing.
            if (const auto text = LoadResourceString(ControlId(control), 256)) {
                QToolTip::showText(help->globalPos(), *text, control);
            } else {
                QToolTip::hideText();
            }
            return true;
        }
    }
    // Once the pointer leaves the trackbar, scrolling no longer brings the position tip back.
    if (watched == m_wndTrack && event->type() == QEvent::Leave) m_bTrackTip = false;
    return CResizeDlg::eventFilter(watched, event);
}

}  // namespace snipwell
