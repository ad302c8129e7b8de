#pragma once

#include "KeyboardConsent.h"
#include "SyntheticKeyEchoes.h"

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

namespace orvix {

// Synthetic key presses sent to the application with keyboard focus.
class KeySynthesizer {
public:
    // Paste is Ctrl+V, or Ctrl+Shift+V when the focused window is a terminal, or Shift+Insert in a terminal
    // that has no key for the clipboard (xterm); select all is Ctrl+A; submit is Return.
    enum class Combination { paste, selectAll, submit };

    virtual ~KeySynthesizer() = default;

    // Whether the desktop accepts synthetic keys at all.
    virtual bool isAvailable() = 0;
    // Whether a modifier key (Shift, Ctrl, Alt, Super) is physically held: sent now, a paste would
    // become another combination.
    virtual bool modifiersHeld() = 0;
    // Presses and releases the combination; false when it could not be sent.
    virtual bool send(Combination combination) = 0;
    // Whether the paste key of the window with the focus inserts the primary selection, not the clipboard
    // (xterm's Shift+Insert; its Ctrl+Shift+V types a Ctrl+V): the text must be the primary selection too.
    virtual bool pastesPrimarySelection() { return false; }
    // Whether this text is pasted by typing it key by key (`type`) instead of the clipboard and Ctrl+V: where the
    // compositor gives other applications no clipboard of ours. Text the layout cannot type may go through the
    // clipboard all the same where one of ours reaches them by another way (mutter's XWayland bridge).
    virtual bool typesText(const QString& text)
    {
        Q_UNUSED(text);
        return false;
    }
    // Types the text one character at a time; false when nothing could be sent.
    virtual bool type(const QString& text)
    {
        Q_UNUSED(text);
        return false;
    }
    // Whether keys sent are still on their way (a typed text's keys the desktop has not answered yet).
    virtual bool keysPending() { return false; }
    // The desktop's consent to these keys, where it asks for one; none where it does not.
    virtual KeyboardConsent* consent() { return nullptr; }

    // Where the modifiers a combination presses are told before they go, for the session's key listener to know
    // them for ours (nowhere by default).
    void setEchoes(SyntheticKeyEchoes* echoes) { m_echoes = echoes; }

protected:
    void expectEchoes(const QList<quint32>& keysyms)
    {
        if (m_echoes)
            m_echoes->expect(keysyms);
    }

private:
    SyntheticKeyEchoes* m_echoes = nullptr;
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
    // As a focused xterm, whose paste key inserts the primary selection.
    bool primaryPaste = false;
    // Called for each combination sent, as the application with the focus receives it.
    std::function<void(Combination)> onSend;
    // Typing instead of pasting, as where no clipboard reaches other applications; what was typed.
    bool typing = false;
    QStringList typed;
    // Typed keys the desktop has not answered yet, as long as the test says.
    bool pending = false;
    // A desktop that asks for its consent to the keys, in the state the test sets.
    bool asksConsent = false;
    KeyboardConsent keyboardConsent;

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
    bool pastesPrimarySelection() override { return primaryPaste; }
    bool typesText(const QString&) override { return typing; }
    bool type(const QString& text) override
    {
        if (!available)
            return false;
        typed.append(text);
        return true;
    }
    bool keysPending() override { return pending; }
    KeyboardConsent* consent() override { return asksConsent ? &keyboardConsent : nullptr; }
};

} // namespace orvix
