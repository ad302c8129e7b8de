#pragma once

#include "ui/Color.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace orvix {

// The whole recording's envelope as one row of thin bars: played bars in one colour, the rest in another,
// bars inside a speaker's time range in that speaker's colour; a click or drag anywhere seeks. This is the
// row's state and arithmetic; the painted item draws `bars()` and forwards the pointer.
class StaticWaveformScrubber {
public:
    struct SpeakerRegion {
        QString id;
        double startTime = 0;
        double endTime = 0; // a region that does not end after its start is ignored
        Color color;
        bool operator==(const SpeakerRegion&) const = default;
    };
    enum class SeekBoundary { start, end };

    // Bars at most 3 wide, at least 2 apart, the first at the left edge and the last ending at the right.
    struct Layout {
        double barWidth = 0;
        int barCount = 1;
        double spacing = 0;
        static Layout forWidth(double width); // a width that is not a finite number counts as 0
    };

    // The bars prepared for one bar count, rebuilt only when what they show changes.
    struct RenderModel {
        int barCount = 1;
        QList<float> normalizedSamples;
        QList<float> renderedSamples;
        QList<SpeakerRegion> renderedSpeakerRegions; // the valid regions by start time
        QList<std::optional<qsizetype>> renderedSpeakerRegionIndices; // per bar
        std::size_t signature = 0;
        static RenderModel build(const QList<float>& samples, double duration, const QList<SpeakerRegion>& regions,
            int barCount, double width);
        // Whether this model should take the place of the stored one.
        bool replaces(const std::optional<RenderModel>& stored) const;
    };

    struct Bar {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        Color color;
        bool played = false;
    };

    struct Callbacks {
        std::function<void(double seconds)> onSeek;
        std::function<void(bool dragging)> onDraggingChanged;
        std::function<void(SeekBoundary)> onSeekBoundaryReached;
    };

    StaticWaveformScrubber(
        QList<float> samples, double duration, Color played, Color unplayed, double height, double minimumBarHeight);

    // The row's height, which the painted item takes as its own.
    double height() const { return m_height; }

    // The playback position the row colours by and seeks write; `currentTimeWritten` follows each write.
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds) { m_currentTime = seconds; }
    std::function<void(double)> currentTimeWritten;
    Callbacks callbacks;

    // The rebuild triggers: first shown, the width's bar count, the samples' count, the duration, and the
    // regions' identities and times (not their colours).
    void appear(double width);
    void setWidth(double width);
    void setSamples(QList<float> samples);
    void setDuration(double duration);
    void setSpeakerRegions(QList<SpeakerRegion> regions);

    // The model in use at this width: none until the rebuild for its bar count has stored one.
    const RenderModel* modelInUse() const;
    const std::optional<RenderModel>& storedModel() const { return m_model; }
    QList<Bar> bars(double height) const;

    void dragChanged(double x);
    void dragEnded(double x);
    bool isDragging() const { return m_dragging; }

    static std::size_t speakerRegionsKey(const QList<SpeakerRegion>& regions);

private:
    void rebuild(int barCount);
    void seek(double x);

    QList<float> m_samples;
    double m_duration;
    Color m_played;
    Color m_unplayed;
    double m_height;
    double m_minimumBarHeight;
    QList<SpeakerRegion> m_regions;
    double m_width = 0;
    double m_currentTime = 0;
    bool m_dragging = false;
    std::optional<SeekBoundary> m_activeBoundary;
    std::optional<RenderModel> m_model;
};

} // namespace orvix
