#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "engine/waveform.h"

namespace snipwell {

class CTrackBarCtrl;

// The waveform strip of the section dialog: the file's min/max peak envelope (both channels
// merged) laid over the channel of a trackbar, so that a point of the strip is the same
// second as the trackbar's handle at that point. It shows the trackbar's selection shaded
// with its start and end as marker lines, and the trackbar's position as a line. A click or a
// drag reports the second under the mouse, found exactly as the trackbar finds it.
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
    // Ends a running decode and joins its thread; what was decoded stays drawn.
    void Stop();

    bool Decoding() const { return m_scan != nullptr; }
    bool FromCache() const { return m_bFromCache; }
    std::shared_ptr<const WaveformEnvelope> Envelope() const { return m_envelope; }
    // The one-line note shown instead of the waveform, or empty.
    QString Note() const;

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
    Channel TrackChannel() const;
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
};

}  // namespace snipwell
