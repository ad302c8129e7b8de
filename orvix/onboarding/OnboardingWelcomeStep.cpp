#include "onboarding/OnboardingWelcomeStep.h"

#include "dictation/DelayScheduler.h"

#include <algorithm>
#include <chrono>

namespace orvix {

OnboardingWelcomeStep::OnboardingWelcomeStep(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

QString OnboardingWelcomeStep::demoText()
{
    return QStringLiteral(
        "Voice makes writing effortless. Ideas become words instantly. No typing, no delay, just pure flow from "
        "thought to text. Speak freely and let every sentence shape itself perfectly. Voice makes writing "
        "effortless. Ideas become words instantly.");
}

void OnboardingWelcomeStep::reset()
{
    m_showTyping = true;
    m_wpm = 45;
    m_title = QStringLiteral("Typing");
    m_scrollSpeed = 15;
    m_showWaveform = false;
    emit cardChanged();
}

void OnboardingWelcomeStep::started()
{
    ++m_generation;
    m_running = true;
    reset();
    scheduleCard();
    scheduleMeter();
}

void OnboardingWelcomeStep::stopped()
{
    ++m_generation;
    m_running = false;
}

void OnboardingWelcomeStep::scheduleCard()
{
    const quint64 generation = m_generation;
    m_deps.scheduler.after(std::chrono::milliseconds(cardIntervalMs), this, [this, generation] {
        if (generation != m_generation)
            return;
        advanceCardCycle();
        scheduleCard();
    });
}

void OnboardingWelcomeStep::scheduleMeter()
{
    const quint64 generation = m_generation;
    m_deps.scheduler.after(std::chrono::milliseconds(meterIntervalMs), this, [this, generation] {
        if (generation != m_generation)
            return;
        m_barHeights = randomBarHeights(barCount, m_deps.random);
        emit barHeightsChanged();
        scheduleMeter();
    });
}

void OnboardingWelcomeStep::advanceCardCycle()
{
    m_showTyping = !m_showTyping;
    m_title = m_showTyping ? QStringLiteral("Your Keyboard") : QStringLiteral("Orvix");
    m_scrollSpeed = m_showTyping ? 18 : 4.5;
    m_showWaveform = !m_showTyping;
    m_wpm = m_showTyping ? 45 : 150;
    emit cardChanged();
}

QList<qreal> OnboardingWelcomeStep::randomBarHeights(int count, const std::function<double()>& random)
{
    QList<qreal> heights;
    heights.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double r = 0.15 + 0.85 * std::clamp(random(), 0.0, 1.0);
        const double c = count > 1 ? double(i) / double(count - 1) - 0.5 : 0.0;
        const double envelope = std::max(0.2, 1.0 - 4.0 * 0.7 * c * c);
        heights.append(r * envelope);
    }
    return heights;
}

} // namespace orvix
