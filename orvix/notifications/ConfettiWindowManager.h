#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

class QPropertyAnimation;

namespace orvix {

// A short confetti celebration over one window: a transparent, click-through panel over that window's
// whole screen, in which the confetti bursts around the window's frame; it goes away by itself.
class ConfettiWindowManager : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Makes the panel window; the application's loads the confetti view from QML. The panel reads
        // the properties targetFrame, screenFrame, confettiCount, confettiRadius, edgeOffset, emitters
        // (their places and directions, WindowConfettiLayout.h) and colours, and has a trigger() method.
        std::function<QWindow*()> makePanel;
        int triggerDelayMs = 100;
        int autoDismissDelayMs = 3000;
        int fadeDurationMs = 300;
        // Puts the shown panel on every workspace, so that switching leaves it in view.
        std::function<void(QWindow*)> showOnAllWorkspaces = {};
        // Whether a transparent window shows what lies under it (a compositing manager runs). Without one the
        // screen-sized panel would paint the whole screen black: the confetti is skipped. None: always.
        std::function<bool()> canDrawTranslucent = {};
        // Shown past the window manager (override-redirect), where our windows are X clients of a compositor with
        // overlay surfaces (sway): it gives the keyboard to every X window it maps, whatever the window asks, and
        // the confetti took it from the field it celebrates until it went. None: an ordinary window.
        std::function<bool()> bypassesWindowManager = {};
    };

    explicit ConfettiWindowManager(Options options, QObject* parent = nullptr);
    ~ConfettiWindowManager() override;

    static constexpr int confettiCount = 60;
    static constexpr double confettiRadius = 230;
    static constexpr double edgeOffset = 90;

    // Shows confetti around `window`, on its screen (the primary screen when it has none). Showing again
    // while confetti is up reuses the panel and starts the countdown afresh.
    void showConfetti(QWindow* window);
    // Fades the confetti out, then tears it down.
    void dismissConfetti();
    // Removes everything at once.
    void tearDownConfettiPanel();

    QWindow* panel() const { return m_panel; }
    bool isDismissPending() const { return m_dismissTimer.isActive(); }
    int dismissRemainingMs() const { return m_dismissTimer.remainingTime(); }

signals:
    // The confetti was fired in the panel.
    void triggered();

private:
    void makeConfettiPanel(const QRectF& screenFrame, const QRectF& targetWindowFrame);

    Options m_options;
    QPointer<QWindow> m_panel;
    QTimer m_dismissTimer;
    QTimer m_triggerTimer;
    QPointer<QPropertyAnimation> m_fade;
};

} // namespace orvix
