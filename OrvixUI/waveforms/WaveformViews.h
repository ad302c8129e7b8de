#pragma once

#include "waveforms/StaticWaveformScrubber.h"
#include "waveforms/WaveformScrubber.h"

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace orvix {

// The painted items of the three waveform views. Each draws its bars in one pass of one painter; the
// arithmetic and the gesture state live in the classes beside them, which the tests drive without a window.

// A scrolling level meter over the caller's ring buffer of levels.
class ScrollingWaveformView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<float> samples READ samples WRITE setSamples NOTIFY appearanceChanged)
    Q_PROPERTY(qsizetype ringStartIndex READ ringStartIndex WRITE setRingStartIndex NOTIFY appearanceChanged)
    Q_PROPERTY(double interpolationPhase READ interpolationPhase WRITE setInterpolationPhase NOTIFY appearanceChanged)
    Q_PROPERTY(double barWidth READ barWidth WRITE setBarWidth NOTIFY appearanceChanged)
    Q_PROPERTY(double barSpacing READ barSpacing WRITE setBarSpacing NOTIFY appearanceChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(double maxHeightScale READ maxHeightScale WRITE setMaxHeightScale NOTIFY appearanceChanged)
public:
    explicit ScrollingWaveformView(QQuickItem* parent = nullptr);

    QList<float> samples() const { return m_samples; }
    void setSamples(const QList<float>& samples);
    qsizetype ringStartIndex() const { return m_ringStartIndex; }
    void setRingStartIndex(qsizetype index);
    double interpolationPhase() const { return m_phase; }
    void setInterpolationPhase(double phase);
    double barWidth() const { return m_barWidth; }
    void setBarWidth(double width);
    double barSpacing() const { return m_barSpacing; }
    void setBarSpacing(double spacing);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double maxHeightScale() const { return m_maxHeightScale; }
    void setMaxHeightScale(double scale);

    void paint(QPainter* painter) override;

signals:
    void appearanceChanged();

private:
    void changed();

    QList<float> m_samples;
    qsizetype m_ringStartIndex = 0;
    double m_phase = 0;
    double m_barWidth = 2;
    double m_barSpacing = 1;
    double m_cornerRadius = 1;
    QColor m_color = Qt::black;
    double m_maxHeightScale = 1;
};

// The whole recording as one row of bars, coloured by what has been played and by speaker; a click or drag seeks.
// `currentTime` is written by every seek (and `currentTimeChanged` emitted), `seek` reports each one.
class StaticWaveformScrubberView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<float> waveformSamples READ waveformSamples WRITE setWaveformSamples NOTIFY waveformSamplesChanged)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(QColor playedColor READ playedColor WRITE setPlayedColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor unplayedColor READ unplayedColor WRITE setUnplayedColor NOTIFY appearanceChanged)
    Q_PROPERTY(double minimumBarHeight READ minimumBarHeight WRITE setMinimumBarHeight NOTIFY appearanceChanged)
    // Each region a map of "id" (text), "startTime", "endTime" (seconds) and "color".
    Q_PROPERTY(QVariantList speakerRegions READ speakerRegions WRITE setSpeakerRegions NOTIFY speakerRegionsChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)
public:
    enum class SeekBoundary { Start, End };
    Q_ENUM(SeekBoundary)

    explicit StaticWaveformScrubberView(QQuickItem* parent = nullptr);
    ~StaticWaveformScrubberView() override;

    QList<float> waveformSamples() const { return m_samples; }
    void setWaveformSamples(const QList<float>& samples);
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return m_duration; }
    void setDuration(double duration);
    QColor playedColor() const { return m_played; }
    void setPlayedColor(const QColor& color);
    QColor unplayedColor() const { return m_unplayed; }
    void setUnplayedColor(const QColor& color);
    double minimumBarHeight() const { return m_minimumBarHeight; }
    void setMinimumBarHeight(double height);
    QVariantList speakerRegions() const { return m_regionMaps; }
    void setSpeakerRegions(const QVariantList& regions);
    bool isDragging() const;

    // The row's state, for tests and benchmarks.
    const StaticWaveformScrubber& scrubber() const { return *m_scrubber; }

    void paint(QPainter* painter) override;

signals:
    void waveformSamplesChanged();
    void currentTimeChanged();
    void durationChanged();
    void appearanceChanged();
    void speakerRegionsChanged();
    void isDraggingChanged();
    void seek(double seconds);
    void draggingChanged(bool dragging);
    void seekBoundaryReached(orvix::StaticWaveformScrubberView::SeekBoundary boundary);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    // A new row for new colours or minimum height, which the state takes only when made.
    void remake();

    QList<float> m_samples;
    double m_duration = 0;
    QColor m_played = Qt::black;
    QColor m_unplayed = Qt::gray;
    double m_minimumBarHeight = 2;
    QVariantList m_regionMaps;
    QList<StaticWaveformScrubber::SpeakerRegion> m_regions;
    std::unique_ptr<StaticWaveformScrubber> m_scrubber;
    bool m_shown = false;
    double m_lastX = 0;
};

// A fixed playhead in the middle with the recording's bars scrolling under it; dragging moves the position.
class WaveformScrubberView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<float> waveformSamples READ waveformSamples WRITE setWaveformSamples NOTIFY waveformSamplesChanged)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(QColor primaryColor READ primaryColor WRITE setPrimaryColor NOTIFY appearanceChanged)
    // Kept as given; neither the drawing nor the gestures read them.
    Q_PROPERTY(QColor secondaryColor MEMBER m_secondary NOTIFY appearanceChanged)
    Q_PROPERTY(bool isPlaying MEMBER m_isPlaying NOTIFY appearanceChanged)
    Q_PROPERTY(QColor playheadColor READ playheadColor WRITE setPlayheadColor NOTIFY appearanceChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)
public:
    explicit WaveformScrubberView(QQuickItem* parent = nullptr);
    ~WaveformScrubberView() override;

    QList<float> waveformSamples() const { return m_samples; }
    void setWaveformSamples(const QList<float>& samples);
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return m_duration; }
    void setDuration(double duration);
    QColor primaryColor() const { return m_primary; }
    void setPrimaryColor(const QColor& color);
    QColor playheadColor() const { return m_playhead; }
    void setPlayheadColor(const QColor& color);
    bool isDragging() const;

    const WaveformScrubber& scrubber() const { return *m_scrubber; }

    void paint(QPainter* painter) override;

signals:
    void waveformSamplesChanged();
    void currentTimeChanged();
    void durationChanged();
    void appearanceChanged();
    void isDraggingChanged();
    void seek(double seconds);
    void draggingChanged(bool dragging);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void remake();

    QList<float> m_samples;
    double m_duration = 0;
    QColor m_primary = Qt::black;
    QColor m_secondary = Qt::gray;
    QColor m_playhead = Qt::blue;
    bool m_isPlaying = false;
    std::unique_ptr<WaveformScrubber> m_scrubber;
    bool m_shown = false;
    std::optional<double> m_pressX;
};

} // namespace orvix
