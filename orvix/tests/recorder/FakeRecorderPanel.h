#pragma once

#include "recorder/MiniRecorderWindowManager.h"

#include <QList>

namespace orvix::test {

// A recorder window that goes where it is told at once and remembers how it was told.
class FakeRecorderPanel final : public MiniRecorderPanel {
public:
    QRectF currentFrame;
    bool visible = false;
    double alpha = 1;
    QList<RecorderWindowAnimation> animations;
    QSizeF fitting;
    QRectF frame() const override { return currentFrame; }
    bool isVisible() const override { return visible; }
    void setFrame(const QRectF& frame, const RecorderWindowAnimation& animation) override
    {
        currentFrame = frame;
        animations.append(animation);
    }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    void setAlpha(double value, const RecorderWindowAnimation&) override { alpha = value; }
    QSizeF fittingSize() const override { return fitting; }
};

} // namespace orvix::test
