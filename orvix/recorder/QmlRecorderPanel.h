#pragma once

#include "recorder/MiniRecorderWindowManager.h"

#include <QPointer>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <functional>

namespace orvix {

// A recorder window made from QML: frameless, above every window, never taking the focus, transparent
// where a compositor runs. Its moves and fades run with the durations and curves it is given, and their
// first step shows at once: waiting for the animation timer's next tick would put the first visible change
// of a dictation's state more than a frame after it. Each move it reports through `moved`.
class QmlRecorderPanel final : public MiniRecorderPanel {
public:
    QmlRecorderPanel(QQuickWindow* window, std::function<void()> moved);
    ~QmlRecorderPanel() override;

    QQuickWindow* window() const { return m_window; }
    QRectF frame() const override;
    bool isVisible() const override;
    void setFrame(const QRectF& frame, const RecorderWindowAnimation& animation) override;
    void orderFront() override;
    void orderOut() override;
    void setAlpha(double alpha, const RecorderWindowAnimation& animation) override;
    QSizeF fittingSize() const override;

    // The window flags of every floating recorder window.
    static Qt::WindowFlags floatingFlags();

private:
    QPointer<QQuickWindow> m_window;
    QVariantAnimation m_frameMotion;
    QVariantAnimation m_fade;
};

} // namespace orvix
