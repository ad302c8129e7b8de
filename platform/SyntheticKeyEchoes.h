#pragma once

#include <QList>

#include <chrono>
#include <functional>

namespace orvix {

// Our own synthetic keys as the session's key listener hears them come back. A modifier we press (the Ctrl of our
// Ctrl+V) is no key of the user's: taken for one, it would start a dictation bound to that lone modifier (Left Ctrl)
// and the letter after it would cancel it again. A synthesizer tells each modifier it is about to press; the
// listener's first press of that key from then on is ours, and so is the release that follows it, however late.
// A press never heard (keys that went to a window the listener does not hear) lapses after `unheardLimit`, so that
// the user's own press of that key after it is theirs again. Main thread only.
class SyntheticKeyEchoes {
public:
    static constexpr std::chrono::milliseconds unheardLimit{1000};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit SyntheticKeyEchoes(Clock now = &std::chrono::steady_clock::now) : m_now(std::move(now)) { }

    // A sequence is about to press and release these keys (X keysyms), once each.
    void expect(const QList<quint32>& keysyms);
    // Whether a key's press or release the listener heard is one of ours, and so not the user's.
    bool isOwn(quint32 keysym, bool down);

private:
    struct Expected {
        quint32 keysym = 0;
        std::chrono::steady_clock::time_point since;
        bool pressHeard = false;
    };
    void dropUnheard(std::chrono::steady_clock::time_point now);

    Clock m_now;
    QList<Expected> m_expected;
};

} // namespace orvix
