#pragma once

#include <functional>

#include <QList>

namespace orvix {

// Synthetic key presses sent to the application with keyboard focus.
class KeySynthesizer {
public:
    // Paste is Ctrl+V, or Ctrl+Shift+V when the focused window is a terminal; select all is Ctrl+A;
    // submit is Return.
    enum class Combination { paste, selectAll, submit };

    virtual ~KeySynthesizer() = default;

    // Whether the desktop accepts synthetic keys at all.
    virtual bool isAvailable() = 0;
    // Whether a modifier key (Shift, Ctrl, Alt, Super) is physically held: sent now, a paste would
    // become another combination.
    virtual bool modifiersHeld() = 0;
    // Presses and releases the combination; false when it could not be sent.
    virtual bool send(Combination combination) = 0;
};

class FakeKeySynthesizer final : public KeySynthesizer {
public:
    bool available = true;
    // False as a keyboard map without the keys: nothing is sent.
    bool keysInKeymap = true;
    // Answers of modifiersHeld(), one per query; false once used up.
    QList<bool> heldAnswers;
    int heldQueries = 0;
    QList<Combination> sent;
    // Called for each combination sent, as the application with the focus receives it.
    std::function<void(Combination)> onSend;

    bool isAvailable() override { return available; }
    bool modifiersHeld() override
    {
        ++heldQueries;
        return heldAnswers.isEmpty() ? false : heldAnswers.takeFirst();
    }
    bool send(Combination combination) override
    {
        if (!keysInKeymap)
            return false;
        sent.append(combination);
        if (onSend)
            onSend(combination);
        return available;
    }
};

} // namespace orvix
