/*
 * Filters and coalesces frame changes into queued reports, and holds the tolerance rules by which
 * a panel's frame and its owner's rectangle follow each other.
 */
#include "panels/FloatingPanelFrameReporter.h"

#include "panels/FloatingPanelConfiguration.h"

#include <utility>

namespace orvix {

FloatingPanelFrameReporter::FloatingPanelFrameReporter(std::function<QRectF()> currentFrame, QObject* parent)
    : QObject(parent)
    , currentFrame_(std::move(currentFrame))
{
}

void FloatingPanelFrameReporter::handleFrameChange()
{
    if (!onFrameChange)
        return;
    const QRectF frame = currentFrame_();
    // Compared with the last accepted frame, not the previous call, so slow drift adds up: from x
    // 10, a move to 10.3 is dropped and one to 10.6 reported.
    if (lastReportedFrame_ && !framesDiffer(frame, *lastReportedFrame_, frameChangeThreshold))
        return;
    lastReportedFrame_ = frame;
    if (pending_)
        return;
    pending_ = true;
    // Queued on this object, so a reporter destroyed first drops the call.
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_] {
            if (generation == generation_)
                deliver();
        },
        Qt::QueuedConnection);
}

void FloatingPanelFrameReporter::cancel()
{
    pending_ = false;
    // A queued call cannot be withdrawn; it finds its generation outdated and does nothing, while
    // a later change queues a call of its own.
    ++generation_;
}

void FloatingPanelFrameReporter::deliver()
{
    pending_ = false;
    if (onFrameChange)
        onFrameChange(currentFrame_());
}

QRectF floatingPanelInitialRect(const QRectF& contentRect)
{
    if (contentRect.width() == 0 && contentRect.height() == 0)
        return QRectF(0, 0, 100, 50);
    return contentRect;
}

std::optional<QRectF> floatingPanelUpdateTarget(const QRectF& frame, const QRectF& contentRect, bool hugContentSize)
{
    // When hugging, the size is compared with itself, so just x and y can trigger a move.
    const QRectF target = hugContentSize ? QRectF(contentRect.topLeft(), frame.size()) : contentRect;
    if (!framesDiffer(frame, target, 1.0))
        return std::nullopt;
    return target;
}

std::optional<QRectF> floatingPanelWriteBack(const QRectF& reported, const QRectF& contentRect)
{
    if (!framesDiffer(reported, contentRect, 0.5))
        return std::nullopt;
    return reported;
}

} // namespace orvix
