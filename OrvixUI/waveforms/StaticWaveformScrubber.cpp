/*
 * Prepares a recording's bars once per bar count and then colours and places them on each `bars()`
 * call. `appear()` must come first to store a width and build a model; later setters store their
 * input and rebuild only when their trigger changed. `bars()` combines that model with the live
 * width and playback position, so moving the position needs no rebuild. Pointer input goes through
 * `dragChanged()` and `dragEnded()` to `seek()`, which writes the position and notifies the
 * callbacks.
 */
#include "waveforms/StaticWaveformScrubber.h"

#include "waveforms/WaveformBarRenderer.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

// Folds one value into a running hash (order matters). Positive and negative zero hash alike. Qt's own
// qHash by its full name: the raw enumerations' qHash of namespace orvix would hide it in a unity batch.
template <class T>
std::size_t mix(std::size_t seed, const T& value)
{
    return seed ^ (::qHash(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t combine(std::size_t seed, double value)
{
    return mix(seed, value == 0 ? 0.0 : value);
}

} // namespace

StaticWaveformScrubber::Layout StaticWaveformScrubber::Layout::forWidth(double width)
{
    const double w = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    Layout layout;
    layout.barWidth = std::min(w, 3.0);
    // A row of n bars with gaps of at least 2 fits while n * barWidth + (n - 1) * 2 <= w, which
    // solves to this quotient. Width 100 gives 102 / 5, so 20 bars, and the 40 left over spread
    // across 19 gaps of about 2.1.
    const auto raw = static_cast<long long>((w + 2) / (layout.barWidth + 2));
    // Even a zero width keeps one bar, and that bar has no gap to divide by.
    layout.barCount = raw >= 2 ? static_cast<int>(raw) : 1;
    layout.spacing = raw < 2 ? 0.0 : std::max(0.0, (w - layout.barCount * layout.barWidth) / (layout.barCount - 1));
    return layout;
}

StaticWaveformScrubber::RenderModel StaticWaveformScrubber::RenderModel::build(
    const QList<float>& samples, double duration, const QList<SpeakerRegion>& regions, int barCount, double width)
{
    RenderModel model;
    const int n = std::max(1, barCount);
    model.barCount = n;
    // Normalizing comes before resampling, so the reference loudness is taken from the whole
    // recording and not from the peaks picked for the bars.
    model.normalizedSamples = WaveformBarRenderer::normalize(samples);
    model.renderedSamples = WaveformBarRenderer::resample(model.normalizedSamples, n);
    for (const SpeakerRegion& region : regions) {
        if (region.endTime > region.startTime)
            model.renderedSpeakerRegions.append(region);
    }
    // Stable, so regions starting together keep the caller's order and the same input yields the
    // same indices.
    std::stable_sort(model.renderedSpeakerRegions.begin(), model.renderedSpeakerRegions.end(),
        [](const SpeakerRegion& a, const SpeakerRegion& b) { return a.startTime < b.startTime; });

    model.renderedSpeakerRegionIndices.fill(std::nullopt, n);
    const QList<SpeakerRegion>& kept = model.renderedSpeakerRegions;
    if (duration > 0 && !kept.isEmpty()) {
        // Bar times only grow, so one cursor walks the regions forward and never back.
        const double denom = std::max(1, n - 1);
        qsizetype cursor = 0;
        for (int i = 0; i < n && cursor < kept.size(); ++i) {
            // The first bar stands for time 0 and the last for the full duration: 5 bars over 8 s
            // fall at 0, 2, 4, 6 and 8. A region lying wholly between two of these times colours
            // no bar.
            const double t = i / denom * duration;
            // Strictly less, so a region still owns a bar exactly at its end. With regions 0 to 4
            // and 4 to 8, the bar at 4 goes to the first; where regions overlap, the earlier one
            // keeps its bars until it ends.
            while (cursor < kept.size() && kept[cursor].endTime < t)
                ++cursor;
            if (cursor < kept.size() && kept[cursor].startTime <= t)
                model.renderedSpeakerRegionIndices[i] = cursor;
        }
    }

    // The signature covers the width, the prepared bars and the regions' ids and times. Colours
    // are not part of it.
    std::size_t h = combine(0, width);
    h = mix(h, n);
    h = combine(h, duration);
    for (const float s : model.renderedSamples)
        h = combine(h, s);
    for (const SpeakerRegion& region : kept) {
        h = mix(h, region.id);
        h = combine(h, region.startTime);
        h = combine(h, region.endTime);
    }
    for (const std::optional<qsizetype>& index : model.renderedSpeakerRegionIndices) {
        // The flag goes in ahead of the index, so a bar without a region differs from one in
        // region 0.
        h = mix(h, index ? 1 : 0);
        if (index)
            h = mix(h, *index);
    }
    model.signature = h;
    return model;
}

bool StaticWaveformScrubber::RenderModel::replaces(const std::optional<RenderModel>& stored) const
{
    // The missing model is tested first, because the later terms dereference it. The size checks
    // add a cheap second test beside the hash.
    return !stored || stored->signature != signature || stored->barCount != barCount
        || stored->renderedSamples.size() != renderedSamples.size()
        || stored->renderedSpeakerRegions.size() != renderedSpeakerRegions.size()
        || stored->renderedSpeakerRegionIndices.size() != renderedSpeakerRegionIndices.size();
}

std::size_t StaticWaveformScrubber::speakerRegionsKey(const QList<SpeakerRegion>& regions)
{
    std::size_t h = mix(0, regions.size());
    for (const SpeakerRegion& region : regions) {
        h = mix(h, region.id);
        h = combine(h, region.startTime);
        h = combine(h, region.endTime);
    }
    return h;
}

// Builds no model: `bars()` stays empty until one is stored.
StaticWaveformScrubber::StaticWaveformScrubber(
    QList<float> samples, double duration, Color played, Color unplayed, double height, double minimumBarHeight)
    : m_samples(std::move(samples))
    , m_duration(duration)
    , m_played(played)
    , m_unplayed(unplayed)
    , m_height(height)
    , m_minimumBarHeight(minimumBarHeight)
{
}

void StaticWaveformScrubber::rebuild(int barCount)
{
    // The model is built in full before the comparison, so an unchanged result saves the
    // replacement but not the work.
    RenderModel model = RenderModel::build(m_samples, m_duration, m_regions, barCount, m_width);
    if (model.replaces(m_model))
        m_model = std::move(model);
}

// Builds unconditionally. A fresh object's width of 0 already counts as one bar, so `setWidth()`
// with a very narrow width would see no change and build nothing.
void StaticWaveformScrubber::appear(double width)
{
    m_width = width;
    rebuild(Layout::forWidth(width).barCount);
}

void StaticWaveformScrubber::setWidth(double width)
{
    // Widths sharing a bar count share a model: 100 and 102 both give 20 bars, 103 gives 21. Only
    // the spacing differs, and `bars()` derives that from the current width.
    const int before = Layout::forWidth(m_width).barCount;
    m_width = width;
    const int after = Layout::forWidth(width).barCount;
    if (after != before)
        rebuild(after);
}

void StaticWaveformScrubber::setSamples(QList<float> samples)
{
    // Another array of the same length keeps the bars last prepared: only the count is a trigger.
    const bool countChanged = samples.size() != m_samples.size();
    m_samples = std::move(samples);
    if (countChanged)
        rebuild(Layout::forWidth(m_width).barCount);
}

void StaticWaveformScrubber::setDuration(double duration)
{
    const bool changed = duration != m_duration;
    m_duration = duration;
    if (changed)
        rebuild(Layout::forWidth(m_width).barCount);
}

void StaticWaveformScrubber::setSpeakerRegions(QList<SpeakerRegion> regions)
{
    // Compared before the move overwrites the old list. A change of colours alone is stored
    // without a rebuild, so the model keeps its earlier colours.
    const bool changed = speakerRegionsKey(regions) != speakerRegionsKey(m_regions);
    m_regions = std::move(regions);
    if (changed)
        rebuild(Layout::forWidth(m_width).barCount);
}

const StaticWaveformScrubber::RenderModel* StaticWaveformScrubber::modelInUse() const
{
    // A model made for another bar count is withheld, since its bars would not match the current
    // layout. The pointer refers to the stored model, whose contents a later rebuild may replace.
    if (m_model && m_model->barCount == Layout::forWidth(m_width).barCount)
        return &*m_model;
    return nullptr;
}

QList<StaticWaveformScrubber::Bar> StaticWaveformScrubber::bars(double height) const
{
    const RenderModel* model = modelInUse();
    const double w = m_width;
    if (!model || model->renderedSamples.isEmpty() || !(w > 0) || !(height > 0))
        return {};
    const Layout layout = Layout::forWidth(w);
    double progress = 0;
    if (m_duration > 0) {
        progress = m_currentTime / m_duration;
        // `std::clamp` would pass NaN through, so an undefined position is treated as fully
        // played.
        progress = std::isnan(progress) ? 1.0 : std::clamp(progress, 0.0, 1.0);
    }
    const double minH = std::max(m_minimumBarHeight, 1.0);
    // Leaves 2 free above and below the tallest bar: height 40 allows 36. In a very low row the
    // minimum height wins.
    const double maxH = std::max(height - 4, minH);
    const auto n = model->renderedSamples.size();
    QList<Bar> bars;
    bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        Bar bar;
        bar.x = static_cast<double>(i) * (layout.barWidth + layout.spacing);
        if (bar.x > w)
            continue;
        const double c = std::clamp(static_cast<double>(model->renderedSamples[i]), 0.0, 1.0);
        bar.width = layout.barWidth;
        bar.height = std::max(minH, c * maxH);
        bar.y = (height - bar.height) / 2;
        // A bar turns played once progress reaches its right-hand share: of 20 bars, the first
        // needs 0.05, and at 0.5 the first ten are played.
        bar.played = progress >= static_cast<double>(i + 1) / static_cast<double>(n);
        const std::optional<qsizetype> region
            = i < model->renderedSpeakerRegionIndices.size() ? model->renderedSpeakerRegionIndices[i] : std::nullopt;
        if (region && *region >= 0 && *region < model->renderedSpeakerRegions.size()) {
            bar.color = model->renderedSpeakerRegions[*region].color;
            // The hue is taken by the speaker here, so opacity tells unplayed bars from played
            // ones.
            if (!bar.played)
                bar.color = bar.color.withOpacity(0.35);
        } else {
            bar.color = bar.played ? m_played : m_unplayed;
        }
        bars.append(bar);
    }
    return bars;
}

void StaticWaveformScrubber::seek(double x)
{
    const double w = m_width;
    if (!(m_duration > 0) || !(w > 0))
        return;
    std::optional<SeekBoundary> boundary;
    if (x <= 0)
        boundary = SeekBoundary::start;
    else if (x >= w)
        boundary = SeekBoundary::end;
    // Remembering the edge reports it once per arrival, not on each move beyond it; coming back
    // inside clears it, so the next arrival counts again.
    if (boundary != m_activeBoundary) {
        m_activeBoundary = boundary;
        if (boundary && m_dragging && callbacks.onSeekBoundaryReached)
            callbacks.onSeekBoundaryReached(*boundary);
    }
    // Width 200 and duration 60 put x = 50 at 15 s; points outside the row land on 0 or the full
    // duration.
    const double t = std::clamp(x, 0.0, w) / w * m_duration;
    // The position is written only when it changes, whereas `onSeek` below also fires for a
    // repeated position.
    if (t != m_currentTime) {
        m_currentTime = t;
        if (currentTimeWritten)
            currentTimeWritten(t);
    }
    if (callbacks.onSeek)
        callbacks.onSeek(t);
}

void StaticWaveformScrubber::dragChanged(double x)
{
    if (!m_dragging) {
        // Set before seeking, so a drag that begins at an edge already reports that edge.
        m_dragging = true;
        if (callbacks.onDraggingChanged)
            callbacks.onDraggingChanged(true);
    }
    seek(x);
}

void StaticWaveformScrubber::dragEnded(double x)
{
    // Seeks while the drag is still active, so a release at an edge can report it. Clearing the
    // edge afterwards lets the next drag report it afresh.
    seek(x);
    if (m_dragging) {
        m_dragging = false;
        m_activeBoundary.reset();
        if (callbacks.onDraggingChanged)
            callbacks.onDraggingChanged(false);
    }
}

} // namespace orvix
