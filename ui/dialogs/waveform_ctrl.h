#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/waveform.h"
#include "settings/settings.h"

namespace snipwell {

class CTrackBarCtrl;

// What a whole-file cut of the file would do, in seconds of the source: the pauses it finds
// (shaded on the strip) and the points where its sections would split (ticks).
struct SplitPreview {
    struct Span {
        double start = 0;
        double end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    std::vector<Span> pauses;    // in order, not overlapping
    std::vector<double> splits;  // ascending; the start of every section but the first
};

// The waveform strip of the section dialog: the file's min/max peak envelope (both channels
// merged) laid over the channel of a trackbar, so that a point of the strip is the same
// second as the trackbar's handle at that point. It shows the trackbar's selection shaded
// with its start and end as marker lines, and the trackbar's position as a line. A click or a
// drag reports the second under the mouse, found exactly as the trackbar finds it.
//
// Over the envelope it shows a SplitPreview: the pauses shaded and the split points as ticks
// along the top and bottom edges. AnalysePauses finds them with a background pass of its own
// over the file, as a whole-file cut with those settings would.
//
// The envelope comes from the session's cache or from a background decode, drawn from the
// left while it grows. Stop() (also on destruction) ends the decode and joins its thread.
class CWaveformCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CWaveformCtrl(QWidget* parent = nullptr);
    ~CWaveformCtrl() override;

    // The trackbar whose channel, range, position and selection the strip shows. It must be
    // a sibling of the strip (the same parent) and outlive it.
    void SetTrackBar(CTrackBarCtrl* track);
    // Shows the file's envelope: at once when the cache has it, else decoded in the background.
    void SetFile(const QString& path);
    // Finds the file's pauses and the split points of a whole-file cut with these settings,
    // in the background, and shows them when found.
    void AnalysePauses(const QString& path, const Settings& settings);
    // Ends a running decode or pause analysis and joins its thread; what was decoded stays
    // drawn.
    void Stop();
    bool Analysing() const { return m_pPauseJob != nullptr; }

    bool Decoding() const { return m_scan != nullptr; }
    bool FromCache() const { return m_bFromCache; }
    std::shared_ptr<const WaveformEnvelope> Envelope() const { return m_envelope; }
    // The one-line note shown instead of the waveform, or empty.
    QString Note() const;

    // The pauses and split points shown over the waveform (none until set).
    void SetSplitPreview(SplitPreview preview);
    const SplitPreview& Preview() const { return m_preview; }

    // The trackbar value at x (strip coordinates), as the trackbar would pick it there, and
    // the x of a value's handle centre; both clamp to the range.
    int ValueAt(int x) const;
    int XOf(int value) const;

    static QString UndecodableNote() {
        return QStringLiteral("No waveform: this file cannot be decoded.");
    }

signals:
    // A click or drag on the strip chose this trackbar value.
    void PositionPicked(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Channel {
        int left = 0;  // x of the handle centre at the minimum, strip coordinates
        int span = 0;  // pixels from there to the handle centre at the maximum
    };
    struct PauseJob;
    Channel TrackChannel() const;
    void PollPauses();
    void StopScan();
    void StopPauses();
    // The x of a time in seconds along the channel (fractions of a second too).
    double XOfSeconds(double seconds, const Channel& channel) const;
    void Poll();

    QPointer<CTrackBarCtrl> m_pTrack;
    std::unique_ptr<WaveformScan> m_scan;
    std::shared_ptr<const WaveformEnvelope> m_envelope;
    WaveformCache::Key m_key;
    bool m_bKeyed = false;
    bool m_bFromCache = false;
    bool m_bDragging = false;
    int m_nPolledReady = -1;
    QTimer m_timer;
    SplitPreview m_preview;
    std::unique_ptr<PauseJob> m_pPauseJob;
    QTimer m_pauseTimer;
};

}  // namespace snipwell
