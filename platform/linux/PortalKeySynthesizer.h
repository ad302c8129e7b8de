#pragma once

#include "KeySynthesizer.h"
#include "KeyboardConsent.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace orvix {

class UserDefaults;
class XkbTypingLayout;

// Synthetic keys through the desktop portal's remote desktop (org.freedesktop.portal.RemoteDesktop), where the
// compositor offers no virtual keyboard (GNOME, KDE Plasma): a session with the keyboard alone, whose keys the
// compositor delivers to the focused window as the user's own. Typed text goes as keysyms, which the compositor
// looks up exactly in the active group of the user's layout and drops, the call still succeeding, where it finds
// none: each character goes as the keysym the layouts hold for it, and text the active group cannot type is not
// typed at all (the caller offers it in the fallback panel). The paste keys go by the keys that carry Ctrl and the
// letter, which applications take as the shortcut whatever group is active.
//
// The session asks the user once: the portal's dialog, kept until the user revokes it (persist mode 2), its
// restore token kept in the defaults and passed back at the next start, which the portal then grants without
// asking. A refusal, a portal without a remote desktop and a session the desktop ended are told through
// `consent()`; no key is sent then, and the paste falls back to its panel. Every call is asynchronous: the main
// thread never waits for the portal.
class PortalKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    struct Options {
        // A paste is typed key by key: the compositor gives other applications no clipboard of ours.
        bool typesText = false;
        // While pastes are typed, text the active group cannot type goes through the clipboard and the paste keys
        // instead: the clipboard is an X one that the compositor hands its Wayland clients (GNOME's mutter bridges
        // XWayland's CLIPBOARD selection), which reaches every application, whatever the layout.
        bool pastesUntypableText = false;
        // Whether the window with the focus is a terminal, whose paste key is Ctrl+Shift+V (the X11 path tells
        // for an X client's window; a Wayland client's is not known here).
        std::function<bool()> focusIsTerminal;
        // Whether an X client's window has the keyboard, where the session's key listener hears the keys too (their
        // modifiers are then told to the echoes as ours); unset, they are told whatever has the keyboard.
        std::function<bool()> focusIsXWindow;
        // Whether a modifier is held, where the desktop tells (an X client's focus).
        std::function<bool()> modifiersHeld;
        // The compositor's keyboard layout and its active group, where known; without it the keys go as keysyms
        // unchecked.
        std::function<std::shared_ptr<const XkbTypingLayout>()> layout;
    };
    // The defaults key of the restore token. Not a secret, yet never logged.
    static constexpr const char* restoreTokenKey = "remoteDesktopRestoreToken";

    PortalKeySynthesizer(UserDefaults& defaults, Options options, QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = QStringLiteral("org.freedesktop.portal.Desktop"), QObject* parent = nullptr);
    ~PortalKeySynthesizer() override;

    // Makes the session, selects the keyboard and starts it (the portal's dialog, unless the kept token restores
    // the consent). Once; again only after the desktop ended the session.
    void start();
    // After a refusal, an end, or a consent the portal could not restore: the kept restore token forgotten and a
    // new session asked for (the desktop's dialog again). `consent()->askAgain()` reaches it.
    void askAgain();

    // True while the session is started with the keyboard. A session the desktop ended is asked for again here,
    // which the next paste reaches first.
    bool isAvailable() override;
    bool modifiersHeld() override;
    bool send(Combination combination) override;
    bool typesText(const QString& text) override;
    bool type(const QString& text) override;
    // Until the portal has answered every key sent.
    bool keysPending() override { return m_unansweredKeys > 0; }
    KeyboardConsent* consent() override { return &m_consent; }

private slots:
    void response(uint code, const QVariantMap& results);
    void sessionClosed(const QVariantMap& details);

private:
    enum class Step { none, creating, selecting, starting };
    bool call(Step step, const QString& method, const QList<QVariant>& arguments, const QString& token);
    void stopListening();
    void begin();
    void fail(uint code);
    void endSession();
    bool sendKeysyms(const QList<qint32>& modifiers, const QList<qint32>& keys);
    bool sendKeys(const QString& method, const QList<qint32>& modifiers, const QList<qint32>& keys);
    void notifyKey(const QString& method, qint32 key, bool pressed);
    void sendNextKey();
    std::shared_ptr<const XkbTypingLayout> layout() const;

    UserDefaults& m_defaults;
    Options m_options;
    QDBusConnection m_bus;
    QString m_service;
    KeyboardConsent m_consent;
    Step m_step = Step::none;
    QString m_requestPath;
    QString m_session;
    // The keys not yet answered by the portal: the one in flight and those waiting for it.
    struct QueuedKey {
        // NotifyKeyboardKeysym or NotifyKeyboardKeycode.
        QString method;
        qint32 key = 0;
        bool pressed = false;
    };
    QList<QueuedKey> m_queuedKeys;
    bool m_keyInFlight = false;
    int m_unansweredKeys = 0;
    // The portal has answered a request: a failure then is its own, which asking again may mend.
    bool m_portalAnswered = false;
};

} // namespace orvix
