#pragma once

#include "recorder/MiniRecorderWindowManager.h"

#include <QPointer>
#include <QQuickWindow>

#include <functional>

namespace orvix {

// A recorder window made from QML: frameless, above every window, never taking the focus, transparent
// where a compositor runs. The QML window moves and fades itself (its `animateFrame` and `fadeTo`
// functions), with the durations and curves it is given; each move it reports through `moved`.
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
};

} // namespace orvix
