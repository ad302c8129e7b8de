#include "recorder/QmlRecorderPanel.h"

#include <QGuiApplication>
#include <QVariant>

#include <algorithm>

namespace orvix {

namespace {

// One frame of a 60 Hz display.
constexpr int kRecorderFrameMilliseconds = 16;

void startRecorderMotion(
    QVariantAnimation& motion, const QVariant& from, const QVariant& to, const RecorderWindowAnimation& animation)
{
    motion.stop();
    motion.setStartValue(from);
    motion.setEndValue(to);
    motion.setDuration(std::max(0, int(animation.duration * 1000)));
    motion.setEasingCurve(animation.easingCurve());
    motion.start();
    // The timer continues from here: the change shows in the frame being drawn.
    motion.setCurrentTime(std::min(motion.duration(), kRecorderFrameMilliseconds));
}

} // namespace

QmlRecorderPanel::QmlRecorderPanel(QQuickWindow* window, std::function<void()> moved) : m_window(window)
{
    if (!m_window)
        return;
    m_window->setFlags(floatingFlags());
    m_window->setColor(Qt::transparent);
    QObject::connect(&m_frameMotion, &QVariantAnimation::valueChanged, m_window, [this](const QVariant& value) {
        const QRectF frame = value.toRectF();
        m_window->setGeometry(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height()));
    });
    QObject::connect(&m_fade, &QVariantAnimation::valueChanged, m_window,
        [this](const QVariant& value) { m_window->setOpacity(value.toDouble()); });
    if (moved) {
        QObject::connect(m_window, &QWindow::xChanged, m_window, [moved] { moved(); });
        QObject::connect(m_window, &QWindow::yChanged, m_window, [moved] { moved(); });
    }
}

QmlRecorderPanel::~QmlRecorderPanel()
{
    m_frameMotion.stop();
    m_fade.stop();
    delete m_window.data();
}

Qt::WindowFlags QmlRecorderPanel::floatingFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
}

QRectF QmlRecorderPanel::frame() const
{
    return m_window ? QRectF(m_window->geometry()) : QRectF();
}

bool QmlRecorderPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

void QmlRecorderPanel::setFrame(const QRectF& frame, const RecorderWindowAnimation& animation)
{
    if (!m_window)
        return;
    if (animation.duration <= 0 || !m_window->isVisible()) {
        m_frameMotion.stop();
        m_window->setGeometry(frame.toAlignedRect());
        return;
    }
    startRecorderMotion(m_frameMotion, QRectF(m_window->geometry()), frame, animation);
}

void QmlRecorderPanel::orderFront()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
}

void QmlRecorderPanel::orderOut()
{
    if (m_window)
        m_window->hide();
}

void QmlRecorderPanel::setAlpha(double alpha, const RecorderWindowAnimation& animation)
{
    if (!m_window)
        return;
    if (animation.duration <= 0) {
        m_fade.stop();
        m_window->setOpacity(alpha);
        return;
    }
    startRecorderMotion(m_fade, m_window->opacity(), alpha, animation);
}

QSizeF QmlRecorderPanel::fittingSize() const
{
    if (!m_window)
        return {};
    return {m_window->property("fittingWidth").toDouble(), m_window->property("fittingHeight").toDouble()};
}

} // namespace orvix
