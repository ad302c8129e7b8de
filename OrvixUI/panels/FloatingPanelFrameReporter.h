#pragma once

#include <QObject>
#include <QRectF>

#include <functional>
#include <optional>

namespace orvix {

// Reports a panel's frame to its owner: changes of half a point or less are dropped, and every change
// within one turn of the event loop comes as one queued call carrying the frame at that moment.
class FloatingPanelFrameReporter : public QObject {
    Q_OBJECT
public:
    static constexpr double frameChangeThreshold = 0.5;

    // `currentFrame` reads the panel's frame when the report is made.
    explicit FloatingPanelFrameReporter(std::function<QRectF()> currentFrame, QObject* parent = nullptr);

    // The owner's callback; none reports nothing and leaves the last reported frame alone.
    std::function<void(const QRectF&)> onFrameChange;

    // A move or resize happened.
    void handleFrameChange();
    // Drops a pending report (the panel closes).
    void cancel();

    std::optional<QRectF> lastReportedFrame() const { return lastReportedFrame_; }
    bool hasPendingReport() const { return pending_; }

private:
    void deliver();

    std::function<QRectF()> currentFrame_;
    std::optional<QRectF> lastReportedFrame_;
    bool pending_ = false;
    quint64 generation_ = 0;
};

// The rectangle a presented panel is made with: the owner's, or 100 × 50 at the origin when the
// owner's is empty in both directions (the owner's rectangle itself is not changed by that).
QRectF floatingPanelInitialRect(const QRectF& contentRect);

// Where an update of the owner's rectangle moves a shown panel: none when every component is within
// one point of its frame. A hugging panel keeps its own size.
std::optional<QRectF> floatingPanelUpdateTarget(const QRectF& frame, const QRectF& contentRect, bool hugContentSize);

// The owner's new rectangle after the panel reported its frame: none when within half a point.
std::optional<QRectF> floatingPanelWriteBack(const QRectF& reported, const QRectF& contentRect);

} // namespace orvix
