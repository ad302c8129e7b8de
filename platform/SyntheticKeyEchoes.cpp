#include "SyntheticKeyEchoes.h"

namespace orvix {

void SyntheticKeyEchoes::expect(const QList<quint32>& keysyms)
{
    const std::chrono::steady_clock::time_point now = m_now();
    // While nobody listens, nothing else would ever drop the presses that went unheard.
    dropUnheard(now);
    for (quint32 keysym : keysyms)
        m_expected.append(Expected{keysym, now, false});
}

bool SyntheticKeyEchoes::isOwn(quint32 keysym, bool down)
{
    dropUnheard(m_now());
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        Expected& expected = m_expected[i];
        // A press is awaited until heard, then its release.
        const bool awaited = down ? !expected.pressHeard : expected.pressHeard;
        if (expected.keysym != keysym || !awaited)
            continue;
        if (down)
            expected.pressHeard = true;
        else
            m_expected.removeAt(i);
        return true;
    }
    return false;
}

void SyntheticKeyEchoes::dropUnheard(std::chrono::steady_clock::time_point now)
{
    m_expected.removeIf(
        [&](const Expected& expected) { return !expected.pressHeard && now - expected.since > unheardLimit; });
}

} // namespace orvix
