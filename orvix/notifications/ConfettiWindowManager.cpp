/*
 * Shows a burst of confetti in one panel window that is made on demand and reused while it is up.
 * `showConfetti()` places the panel, then starts two single-shot timers: one fires the burst, the
 * other starts the fade, whose end tears the panel down. With the default delays the burst comes
 * 100 ms after the show, the fade starts at 3000 ms and the panel is gone at about 3300 ms. Panel
 * and fade are held by `QPointer`, so the steps check whether they still exist.
 */
#include "notifications/ConfettiWindowManager.h"

#include "logging/AppLogger.h"
#include "notifications/WindowConfettiLayout.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

namespace orvix {

namespace {

const Logger& confettiLog()
{
    static const Logger logger(QStringLiteral("Confetti"));
    return logger;
}

} // namespace

ConfettiWindowManager::ConfettiWindowManager(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_dismissTimer.setSingleShot(true);
    connect(&m_dismissTimer, &QTimer::timeout, this, &ConfettiWindowManager::dismissConfetti);
    m_triggerTimer.setSingleShot(true);
    connect(&m_triggerTimer, &QTimer::timeout, this, [this] {
        // The panel can be gone by the time the delay ends; then neither the burst nor the signal
        // happens.
        if (!m_panel)
            return;
        QMetaObject::invokeMethod(m_panel, "trigger");
        emit triggered();
    });
}

ConfettiWindowManager::~ConfettiWindowManager()
{
    // The panel is not a child of this object and has to be deleted here; a running fade is a
    // child and goes with it.
    tearDownConfettiPanel();
}

void ConfettiWindowManager::showConfetti(QWindow* window)
{
    if (m_options.canDrawTranslucent && !m_options.canDrawTranslucent()) {
        confettiLog().info(QStringLiteral("No compositing manager: the confetti is skipped"));
        return;
    }
    confettiLog().info(QStringLiteral("🎉 Showing confetti"));
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        confettiLog().error(QStringLiteral("❌ Could not determine screen for confetti"));
        return;
    }
    const QRectF targetFrame = window ? QRectF(window->frameGeometry()) : QRectF();
    // Runs for a reused panel too, so a second show moves it to the new window's screen and frame.
    makeConfettiPanel(QRectF(screen->geometry()), targetFrame);
    if (!m_panel)
        return;
    if (m_fade) {
        // A new show during the fade keeps the panel up.
        m_fade->stop();
        // Stopping a fade midway does not emit `finished`, so its teardown does not run. Deleting
        // it at once clears `m_fade`; otherwise the next `dismissConfetti()` would take the fade
        // as still running and return, leaving the panel up.
        delete m_fade;
        m_panel->setOpacity(1);
    }
    m_panel->show();
    m_panel->raise();
    if (m_options.showOnAllWorkspaces)
        m_options.showOnAllWorkspaces(m_panel);
    m_triggerTimer.start(m_options.triggerDelayMs);
    m_dismissTimer.start(m_options.autoDismissDelayMs);
}

void ConfettiWindowManager::makeConfettiPanel(const QRectF& screenFrame, const QRectF& targetWindowFrame)
{
    if (!m_panel) {
        // The manager owns the window it gets here. On null `m_panel` stays null, which
        // `showConfetti()` checks before going on.
        QWindow* panel = m_options.makePanel ? m_options.makePanel() : nullptr;
        if (!panel) {
            confettiLog().error(QStringLiteral("❌ The confetti panel could not be made"));
            return;
        }
        // Floating above other windows, without a frame, never focused, and every click falls through.
        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
        if (m_options.bypassesWindowManager && m_options.bypassesWindowManager())
            flags |= Qt::BypassWindowManagerHint;
        panel->setFlags(flags);
        m_panel = panel;
    }
    m_panel->setGeometry(screenFrame.toRect());
    // The view works in the panel's own coordinates.
    m_panel->setProperty("targetFrame", targetWindowFrame.translated(-screenFrame.topLeft()));
    // The origin becomes zero to match the shifted target: on a screen at (1920, 0), a window at
    // (2020, 100) is passed as (100, 100). The emitter list below is computed from the unshifted
    // frames.
    m_panel->setProperty("screenFrame", QRectF(QPointF(0, 0), screenFrame.size()));
    m_panel->setProperty("confettiCount", confettiCount);
    m_panel->setProperty("confettiRadius", confettiRadius);
    m_panel->setProperty("edgeOffset", edgeOffset);
    m_panel->setProperty("colours", confettiColorList());
    m_panel->setProperty("emitters", confettiEmitterList(targetWindowFrame, screenFrame, edgeOffset));
}

void ConfettiWindowManager::dismissConfetti()
{
    m_dismissTimer.stop();
    if (!m_panel)
        return;
    // A second dismissal during the fade must not start another animation on the same opacity.
    if (m_fade)
        return;
    auto* fade = new QPropertyAnimation(m_panel, "opacity", this);
    fade->setDuration(m_options.fadeDurationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QPropertyAnimation::finished, this, [this, fade] {
        if (m_panel) {
            m_panel->hide();
            m_panel->setOpacity(1);
        }
        // Deferred, because the animation is still emitting the signal that runs this handler.
        fade->deleteLater();
        tearDownConfettiPanel();
    });
    m_fade = fade;
    fade->start();
}

void ConfettiWindowManager::tearDownConfettiPanel()
{
    m_dismissTimer.stop();
    m_triggerTimer.stop();
    if (m_panel) {
        QWindow* panel = m_panel;
        // Cleared before closing, so code that runs during `close()` already finds no panel.
        m_panel = nullptr;
        panel->close();
        delete panel;
    }
}

} // namespace orvix
