#include "recorder/QmlRecorderPanel.h"

#include <QGuiApplication>
#include <QVariant>

namespace orvix {

QmlRecorderPanel::QmlRecorderPanel(QQuickWindow* window, std::function<void()> moved) : m_window(window)
{
    if (!m_window)
        return;
    m_window->setFlags(floatingFlags());
    m_window->setColor(Qt::transparent);
    if (moved) {
        QObject::connect(m_window, &QWindow::xChanged, m_window, [moved] { moved(); });
        QObject::connect(m_window, &QWindow::yChanged, m_window, [moved] { moved(); });
    }
}

QmlRecorderPanel::~QmlRecorderPanel()
{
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
        m_window->setGeometry(frame.toAlignedRect());
        return;
    }
    QMetaObject::invokeMethod(m_window, "animateFrame", Q_ARG(QVariant, frame.x()), Q_ARG(QVariant, frame.y()),
        Q_ARG(QVariant, frame.width()), Q_ARG(QVariant, frame.height()),
        Q_ARG(QVariant, int(animation.duration * 1000)), Q_ARG(QVariant, animation.curveName()));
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
    QMetaObject::invokeMethod(m_window, "fadeTo", Q_ARG(QVariant, alpha),
        Q_ARG(QVariant, int(animation.duration * 1000)), Q_ARG(QVariant, animation.curveName()));
}

QSizeF QmlRecorderPanel::fittingSize() const
{
    if (!m_window)
        return {};
    return {m_window->property("fittingWidth").toDouble(), m_window->property("fittingHeight").toDouble()};
}

} // namespace orvix
