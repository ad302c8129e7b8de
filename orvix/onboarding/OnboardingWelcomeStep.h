#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

class DelayScheduler;

// The onboarding's welcome step: its card alternates every 4 s between manual typing and live dictation of the
// same text, and on the dictation side a level meter of 32 bars moves every 0.2 s. Both timers run from
// started() to stopped().
class OnboardingWelcomeStep : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(bool showTyping READ showTyping NOTIFY cardChanged)
    Q_PROPERTY(double currentWPM READ currentWPM NOTIFY cardChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY cardChanged)
    Q_PROPERTY(double currentScrollSpeed READ currentScrollSpeed NOTIFY cardChanged)
    Q_PROPERTY(bool currentShowWaveform READ currentShowWaveform NOTIFY cardChanged)
    Q_PROPERTY(QString demoText READ demoText CONSTANT)
    Q_PROPERTY(QList<qreal> barHeights READ barHeights NOTIFY barHeightsChanged)
public:
    static constexpr int cardIntervalMs = 4000;
    static constexpr int meterIntervalMs = 200;
    static constexpr int barCount = 32;

    struct Dependencies {
        DelayScheduler& scheduler;
        // A uniform fraction in [0, 1].
        std::function<double()> random;
    };

    explicit OnboardingWelcomeStep(Dependencies dependencies, QObject* parent = nullptr);

    bool showTyping() const { return m_showTyping; }
    double currentWPM() const { return m_wpm; }
    QString currentTitle() const { return m_title; }
    double currentScrollSpeed() const { return m_scrollSpeed; }
    bool currentShowWaveform() const { return m_showWaveform; }
    static QString demoText();
    QList<qreal> barHeights() const { return m_barHeights; }
    bool isRunning() const { return m_running; }

    // The card's first state again, and both timers.
    Q_INVOKABLE void started();
    Q_INVOKABLE void stopped();
    void advanceCardCycle();
    // New meter heights from fractions `random` gives: a random height in [0.15, 1] under an envelope that is
    // highest in the middle (at least 0.2, 0.3 at both ends of 32 bars).
    static QList<qreal> randomBarHeights(int count, const std::function<double()>& random);

signals:
    void cardChanged();
    void barHeightsChanged();

private:
    void scheduleCard();
    void scheduleMeter();
    void reset();

    Dependencies m_deps;
    bool m_showTyping = true;
    double m_wpm = 45;
    QString m_title = QStringLiteral("Typing");
    double m_scrollSpeed = 15;
    bool m_showWaveform = false;
    QList<qreal> m_barHeights = QList<qreal>(barCount, 0.3);
    bool m_running = false;
    quint64 m_generation = 0;
};

} // namespace orvix
