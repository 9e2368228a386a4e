/*
 * Draws a file's peak envelope, a pause-and-split preview, and the attached trackbar's selection
 * and position, all placed along the pixel channel in which the trackbar's handle centre moves.
 * The envelope comes straight from the session cache, or grows under a WaveformScan that m_timer
 * polls; a decode that finishes is then inserted into the cache. Pause analysis runs on its own
 * std::thread, hands its result over through the done flag, and is picked up by m_pauseTimer. A
 * press or drag turns an x into a trackbar value and emits it, leaving whoever receives the signal
 * to move the trackbar.
 */
#include "ui/dialogs/waveform_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

#include "engine/pause_analysis.h"
#include "ui/framework/common_controls.h"

namespace snipwell {
namespace {

// How often a running decode is looked at; each look repaints what has grown.
constexpr int kPollMs = 40;

}  // namespace

// One pause analysis on its own thread; the window thread takes the result once done is set.
struct CWaveformCtrl::PauseJob {
    // Passed by address to AnalyseFilePauses and set by StopPauses just before the join, so a
    // running analysis can end early.
    std::atomic<bool> stop{false};
    // Stored with release after result is written, and loaded with acquire in PollPauses, so the
    // window thread sees the whole result once it sees true.
    std::atomic<bool> done{false};
    FilePauses result;
    std::thread thread;
};

CWaveformCtrl::CWaveformCtrl(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rectangle with the Base colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &CWaveformCtrl::Poll);
    m_pauseTimer.setInterval(kPollMs);
    connect(&m_pauseTimer, &QTimer::timeout, this, &CWaveformCtrl::PollPauses);
}

CWaveformCtrl::~CWaveformCtrl() { Stop(); }

// m_pTrack is a QPointer and becomes null if the trackbar is destroyed. The strip repaints
// whenever the trackbar's value or range changes.
void CWaveformCtrl::SetTrackBar(CTrackBarCtrl* track) {
    m_pTrack = track;
    if (track == nullptr) return;
    const auto repaint = [this] { update(); };
    connect(track, &QSlider::valueChanged, this, repaint);
    connect(track, &QSlider::rangeChanged, this, repaint);
    update();
}

void CWaveformCtrl::SetFile(const QString& path) {
    // Any earlier decode is stopped before its envelope is dropped. The poll counter is reset so
    // the new file's counts are not compared with the old file's.
    StopScan();
    m_envelope.reset();
    m_bFromCache = false;
    m_nPolledReady = -1;
    const std::string file = path.toStdString();
    // When no key can be made, the cache is neither searched now nor filled when the decode
    // finishes.
    m_bKeyed = WaveformCache::KeyOf(file, m_key);
    if (m_bKeyed) {
        if (auto cached = WaveformCache::Session().Find(m_key)) {
            // A cache hit draws at once, with no scan and no polling timer.
            m_envelope = std::move(cached);
            m_bFromCache = true;
            update();
            return;
        }
    }
    m_scan = std::make_unique<WaveformScan>(file);
    // The envelope is taken before Start so that paintEvent can draw it from the left while the
    // scan fills it.
    m_envelope = m_scan->Envelope();
    m_scan->Start();
    m_timer.start();
    update();
}

void CWaveformCtrl::Stop() {
    StopScan();
    StopPauses();
}

void CWaveformCtrl::StopScan() {
    m_timer.stop();
    if (m_scan) {
        m_scan->Stop();
        m_scan.reset();
    }
}

void CWaveformCtrl::StopPauses() {
    m_pauseTimer.stop();
    if (m_pPauseJob) {
        // The stop flag is set before the join so the worker can return early; the join still
        // blocks the window thread until the worker returns.
        m_pPauseJob->stop = true;
        m_pPauseJob->thread.join();
        m_pPauseJob.reset();
    }
}

void CWaveformCtrl::AnalysePauses(const QString& path, const Settings& settings) {
    // A new analysis ends any running one and clears the preview, so pauses found for an earlier
    // file or earlier settings are not left on screen.
    StopPauses();
    SetSplitPreview({});
    m_pPauseJob = std::make_unique<PauseJob>();
    PauseJob* job = m_pPauseJob.get();
    // The worker holds the raw job pointer. This works because every reset of m_pPauseJob comes
    // after a join, including the one the destructor reaches through Stop. settings is captured by
    // copy, so the caller's object need not outlive the thread.
    job->thread = std::thread([job, file = path.toStdString(), settings] {
        try {
            job->result = AnalyseFilePauses(file, settings, &job->stop);
        } catch (...) {
            // done is still set after a failure, so the poll ends instead of waiting for ever.
            job->result = FilePauses{};  // nothing to show; the waveform says what it can
        }
        job->done.store(true, std::memory_order_release);
    });
    m_pauseTimer.start();
}

void CWaveformCtrl::PollPauses() {
    // Until the worker sets done this returns at once, and the timer keeps firing.
    if (!m_pPauseJob || !m_pPauseJob->done.load(std::memory_order_acquire)) return;
    m_pauseTimer.stop();
    // The worker has already stored done, so this join only waits for the thread function to
    // return.
    m_pPauseJob->thread.join();
    const FilePauses result = std::move(m_pPauseJob->result);
    m_pPauseJob.reset();
    // On failure, or with no usable sample rate, the preview stays empty, as AnalysePauses left
    // it.
    if (!result.ok || result.rate <= 0) return;
    const double rate = result.rate;
    SplitPreview preview;
    // Positions are sample counts and are divided by the rate to give seconds. For example, at
    // rate 44100 a pause from 88200 to 132300 becomes 2.0 to 3.0 s.
    for (const Pause& pause : result.pauses) preview.pauses.push_back({pause.start / rate, pause.end / rate});
    for (const std::uint64_t point : result.split.points) preview.splits.push_back(point / rate);
    SetSplitPreview(std::move(preview));
}

void CWaveformCtrl::Poll() {
    if (!m_envelope) return;
    const auto state = m_envelope->GetState();
    const int ready = m_envelope->Ready();
    // A repaint happens only when the ready count has moved, or on failure so that the note
    // appears.
    if (ready != m_nPolledReady || state == WaveformEnvelope::State::Failed) update();
    m_nPolledReady = ready;
    if (state == WaveformEnvelope::State::Done || state == WaveformEnvelope::State::Failed) {
        StopScan();  // the thread has returned: joined at once
        // Only a complete decode is cached; a failed file is decoded again the next time it is
        // shown.
        if (state == WaveformEnvelope::State::Done && m_bKeyed)
            WaveformCache::Session().Insert(m_key, m_envelope);
        update();
    }
}

QString CWaveformCtrl::Note() const {
    if (m_envelope && m_envelope->GetState() == WaveformEnvelope::State::Failed) return UndecodableNote();
    return {};
}

CWaveformCtrl::Channel CWaveformCtrl::TrackChannel() const {
    Channel channel;
    // With no trackbar, the channel is the whole strip width starting at x 0.
    if (!m_pTrack) {
        channel.span = std::max(0, width() - 1);
        return channel;
    }
    // The geometry QSlider itself uses to turn a click into a value: the handle's centre
    // travels from the groove's left edge + (handle width - 1) / 2 over groove width - handle
    // width pixels.
    QStyleOptionSlider option;
    option.initFrom(m_pTrack);
    option.orientation = m_pTrack->orientation();
    option.minimum = m_pTrack->minimum();
    option.maximum = m_pTrack->maximum();
    option.sliderPosition = m_pTrack->sliderPosition();
    option.sliderValue = m_pTrack->value();
    option.tickPosition = m_pTrack->tickPosition();
    option.tickInterval = m_pTrack->tickInterval();
    option.upsideDown = m_pTrack->invertedAppearance();
    option.subControls = QStyle::SC_All;
    QStyle* style = m_pTrack->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, m_pTrack);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_pTrack);
    // For example, a groove at x 5 and 200 pixels wide with an 11-pixel handle gives trackLeft 10
    // and span 189.
    const int trackLeft = groove.x() + (handle.width() - 1) / 2;
    // Adding the trackbar's x and subtracting the strip's x turns trackbar coordinates into strip
    // coordinates; this holds only while both share a parent.
    channel.left = trackLeft + m_pTrack->x() - x();
    channel.span = std::max(0, groove.width() - handle.width());
    return channel;
}

void CWaveformCtrl::SetSplitPreview(SplitPreview preview) {
    m_preview = std::move(preview);
    update();
}

double CWaveformCtrl::XOfSeconds(double seconds, const Channel& channel) const {
    // An empty or inverted range puts every time at the channel's left end.
    if (!m_pTrack || m_pTrack->maximum() <= m_pTrack->minimum()) return channel.left;
    const double range = double(m_pTrack->maximum()) - m_pTrack->minimum();
    // For example, with range 0..100, a span of 189 and seconds 25, the fraction is 0.25 and x is
    // left + 47.25. Times outside the range are pinned to the ends.
    const double fraction = std::clamp((seconds - m_pTrack->minimum()) / range, 0.0, 1.0);
    return channel.left + fraction * channel.span;
}

int CWaveformCtrl::ValueAt(int x) const {
    if (!m_pTrack) return 0;
    const Channel channel = TrackChannel();
    // The same conversion QSlider uses, measured from the channel's left end; x outside the
    // channel clamps to the minimum or maximum.
    return QStyle::sliderValueFromPosition(m_pTrack->minimum(), m_pTrack->maximum(),
                                           x - channel.left, channel.span,
                                           m_pTrack->invertedAppearance());
}

int CWaveformCtrl::XOf(int value) const {
    if (!m_pTrack) return 0;
    const Channel channel = TrackChannel();
    return channel.left + QStyle::sliderPositionFromValue(m_pTrack->minimum(), m_pTrack->maximum(),
                                                          value, channel.span,
                                                          m_pTrack->invertedAppearance());
}

void CWaveformCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect();
    painter.fillRect(frame, palette().color(QPalette::Base));
    // The frame is drawn last, over this one-pixel border, so content stays inside it.
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    const Channel channel = TrackChannel();
    const int mid = inner.top() + inner.height() / 2;
    // A peak of 128 reaches half pixels from the centre. For example, an inner height of 42 gives
    // half 20, so a max of 64 draws 10 pixels above mid.
    const double half = (inner.height() - 2) / 2.0;

    QColor highlight = palette().color(QPalette::Highlight);
    // The selection is shaded only when it is enabled and not empty.
    if (m_pTrack && m_pTrack->SelectionEnabled() && m_pTrack->SelectionEnd() > m_pTrack->SelectionStart()) {
        QColor shade = highlight;
        shade.setAlpha(56);
        const int x1 = XOf(m_pTrack->SelectionStart());
        const int x2 = XOf(m_pTrack->SelectionEnd());
        painter.fillRect(QRect(QPoint(x1, inner.top()), QPoint(x2, inner.bottom())), shade);
    }

    // The pauses a whole-file cut would find, shaded under the envelope; at least a pixel
    // wide, so that a short pause in a long file still shows.
    if (!m_preview.pauses.empty() && channel.span > 0) {
        QColor pause = palette().color(QPalette::Link);
        pause.setAlpha(60);
        for (const SplitPreview::Span& span : m_preview.pauses) {
            const double x1 = XOfSeconds(span.start, channel);
            const double x2 = std::max(XOfSeconds(span.end, channel), x1 + 1.0);
            painter.fillRect(QRectF(x1, inner.top(), x2 - x1, inner.height()), pause);
        }
    }

    // The envelope, one column per pixel of the channel: column c covers the seconds
    // [c, c + 1) x duration / span (the whole file when the range is empty).
    if (m_envelope && channel.span > 0) {
        const double seconds = m_pTrack ? double(m_pTrack->maximum() - m_pTrack->minimum()) : 0.0;
        const auto columns = WaveformColumns(*m_envelope, channel.span, seconds);
        QColor ink = palette().color(QPalette::Text);
        ink.setAlpha(200);
        painter.setPen(ink);
        for (int c = 0; c < channel.span; ++c) {
            const WaveformColumn& column = columns[static_cast<std::size_t>(c)];
            // Columns not yet decoded, or with nothing to draw, are skipped, which leaves the
            // right part blank while a decode grows.
            if (!column.drawn) continue;
            const int top = mid - static_cast<int>(column.peak.max * half / 128.0 + 0.5);
            const int bottom = mid - static_cast<int>(column.peak.min * half / 128.0 - 0.5);
            const int x = channel.left + c;
            // Clamping both ends to mid makes every drawn column touch the centre line, even when
            // both peaks lie on one side of it.
            painter.drawLine(x, std::min(top, mid), x, std::max(bottom, mid));
        }
    }
    const QString note = Note();
    // The centre line is left out while a note is shown, so the note text is not crossed by it.
    if (note.isEmpty()) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(inner.left(), mid, inner.right(), mid);
    }

    // Where the sections of a whole-file cut would begin: ticks from the top and the bottom
    // edge, a quarter of the height each.
    if (!m_preview.splits.empty() && channel.span > 0) {
        painter.setPen(QPen(QColor(0xE0, 0x80, 0x10), 2));
        // Each tick is at least 3 pixels long, even on a very low strip.
        const int reach = std::max(3, inner.height() / 4);
        for (const double split : m_preview.splits) {
            const int x = static_cast<int>(std::lround(XOfSeconds(split, channel)));
            painter.drawLine(x, inner.top(), x, inner.top() + reach);
            painter.drawLine(x, inner.bottom() - reach, x, inner.bottom());
        }
    }

    // The selection markers and then the position line are drawn after the envelope and ticks, so
    // the position line lies on top.
    if (m_pTrack) {
        if (m_pTrack->SelectionEnabled()) {
            painter.setPen(QPen(highlight, 1));
            for (int value : {m_pTrack->SelectionStart(), m_pTrack->SelectionEnd()}) {
                const int x = XOf(value);
                painter.drawLine(x, inner.top(), x, inner.bottom());
            }
        }
        painter.setPen(QPen(QColor(0xD0, 0x30, 0x20), 1));
        const int x = XOf(m_pTrack->value());
        painter.drawLine(x, inner.top(), x, inner.bottom());
    }

    if (!note.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        // Long notes are cut with an ellipsis, keeping about 4 pixels clear at each side.
        const QString text = fontMetrics().elidedText(note, Qt::ElideRight, inner.width() - 8);
        painter.drawText(inner, Qt::AlignCenter, text);
    }

    // The sunken frame is drawn last so it lies over the edges of everything painted inside it.
    QStyleOption option;
    option.initFrom(this);
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
}

void CWaveformCtrl::mousePressEvent(QMouseEvent* event) {
    // Only a left press on an enabled trackbar picks a position; anything else goes to QWidget.
    if (event->button() != Qt::LeftButton || !m_pTrack || !m_pTrack->isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_bDragging = true;
    // The strip never moves the trackbar itself; it only reports the value through PositionPicked.
    emit PositionPicked(ValueAt(event->position().toPoint().x()));
}

void CWaveformCtrl::mouseMoveEvent(QMouseEvent* event) {
    // Mouse moves without a left press first are passed on.
    if (!m_bDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    emit PositionPicked(ValueAt(event->position().toPoint().x()));
}

void CWaveformCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button's release ends a drag.
    if (event->button() == Qt::LeftButton) m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace snipwell
