#pragma once

#include "ui/Color.h"

#include <QList>
#include <QRectF>

#include <functional>

namespace orvix {

// A scrubber with a fixed playhead: one 3-point bar per sample at a pitch of 5 scrolls under a line in the
// middle, the bar at the playback position starting at the line; dragging moves the waveform with the pointer
// and so the position. This is its state and arithmetic; the painted item draws `bars()` and the line.
class WaveformScrubber {
public:
    static constexpr double barWidth = 3;
    static constexpr double barPitch = 5;

    WaveformScrubber(QList<float> samples, double duration, Color primary);

    double currentTime() const { return m_currentTime; }
    // A new position from outside; followed by the drag anchor unless a drag runs.
    void setCurrentTime(double seconds);
    std::function<void(double)> currentTimeWritten;
    std::function<void(double seconds)> onSeek;
    std::function<void(bool dragging)> onDraggingChanged;

    void appear(double width);
    void setWidth(double width) { m_width = width; }

    // How far the waveform is scrolled: the playback position's bar starts at the middle.
    double scrollOffset() const;
    // The bars that fall in a view of width × height, in the primary colour at 0.6; each sample's value is
    // over the largest magnitude, sign kept (negative values stand at the minimum height).
    struct Bar {
        qsizetype sample = 0;
        QRectF rect;
    };
    QList<Bar> bars(double width, double height) const;
    Color barColor() const { return m_primary.withOpacity(0.6); }

    // `translation` is the drag's whole horizontal movement since it began; right goes back in time.
    void dragChanged(double translation);
    void dragEnded();
    bool isDragging() const { return m_dragging; }

private:
    double progress() const;

    QList<float> m_samples;
    double m_duration;
    Color m_primary;
    double m_currentTime = 0;
    double m_width = 0;
    double m_localProgress = 0;
    bool m_dragging = false;
};

} // namespace orvix
