#pragma once

#include "StandInPortalRequests.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include <cstdlib>
#include <optional>

#include <xkbcommon/xkbcommon.h>

namespace orvix::test {

// The desktop portal's remote desktop of the test's own, served under a name of its own on a connection of its own
// to the (private) session bus, as xdg-desktop-portal serves org.freedesktop.portal.RemoteDesktop: CreateSession,
// SelectDevices and Start answered through Request objects' Response, Start as the portal's dialog would (a
// refusal with `startResponse` 1), unless SelectDevices brought a restore token this portal issued, which then
// restores the consent without a dialog. Keys are recorded in the order they come; a key for another session
// than the started one is refused as the portal refuses it.
//
// Given a layout (`useLayout`), it also does with the keys what GNOME's compositor does: a keysym is looked up
// exactly in the keymap's active group, pressed on the first key that holds it with Shift or AltGr for its second
// or third level, and dropped without a word (the call still succeeds) where the group does not hold it; a keycode
// is pressed as it is. What the focused application then receives is `typed` (the characters of presses without
// Ctrl) and `shortcuts` (a press with Ctrl, named by the Latin letter that key carries in the first group, as
// applications match shortcuts whatever group is active).
class StandInRemoteDesktopPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
public:
    struct Key {
        qint32 keysym = 0;
        bool pressed = false;
        bool operator==(const Key&) const = default;
    };

    StandInRemoteDesktopPortal()
        : m_bus(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("orvix-stand-in-remote-desktop-") + m_id))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(serviceName());
    }
    ~StandInRemoteDesktopPortal() override
    {
        dropLayout();
        m_bus.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool isServing() const { return m_registered; }
    QString serviceName() const { return QStringLiteral("com.brentavox.orvix.Test.RemoteDesktopPortal") + m_id; }

    // The answer of the dialog Start shows: 0 granted, 1 refused by the user, 2 failed.
    uint startResponse = 0;
    // The devices the dialog grants.
    uint grantedDevices = 1;
    int sessionsCreated = 0;
    int dialogsShown = 0;
    // What the last SelectDevices asked for.
    QVariantMap selectOptions;
    QString session;
    bool started = false;
    QList<Key> keys;

    // Keycodes sent (evdev codes), in order.
    QList<Key> keycodes;
    // With a layout: what the focused application received, and the keysyms the compositor could not find.
    QString typed;
    QStringList shortcuts;
    QList<qint32> dropped;

    // The compositor's keymap from layout names ("us,ru"), `group` active.
    bool useLayout(const QString& layouts, uint group)
    {
        dropLayout();
        m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const QByteArray layout = layouts.toUtf8();
        const xkb_rule_names names{nullptr, nullptr, layout.constData(), nullptr, nullptr};
        m_keymap = m_context ? xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!m_keymap)
            return false;
        m_state = xkb_state_new(m_keymap);
        m_group = group;
        xkb_state_update_mask(m_state, 0, 0, 0, 0, 0, group);
        return true;
    }
    // The keymap as the compositor hands it to its clients.
    QByteArray keymapText() const
    {
        char* text = m_keymap ? xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        const QByteArray result(text ? text : "");
        std::free(text);
        return result;
    }

    // The desktop ends the session, as the user does from its remote desktop indicator.
    void closeSession()
    {
        started = false;
        QDBusMessage signal = QDBusMessage::createSignal(
            session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        signal << QVariantMap();
        m_bus.send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        ++sessionsCreated;
        started = false;
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(standInPortalSenderPart(message),
                          options.value(QStringLiteral("session_handle_token")).toString());
        const QString request = standInPortalRequestPath(message, options);
        respond(request, 0, {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath SelectDevices(
        const QDBusObjectPath& sessionHandle, const QVariantMap& options, const QDBusMessage& message)
    {
        const QString request = standInPortalRequestPath(message, options);
        selectOptions = options;
        respond(request, sessionHandle.path() == session ? 0 : 2, {});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath Start(
        const QDBusObjectPath& sessionHandle, const QString&, const QVariantMap& options, const QDBusMessage& message)
    {
        const QString request = standInPortalRequestPath(message, options);
        if (sessionHandle.path() != session) {
            respond(request, 2, {});
            return QDBusObjectPath(request);
        }
        // A token is good for one start only.
        const QString restore = selectOptions.value(QStringLiteral("restore_token")).toString();
        const bool restored = m_issuedTokens.remove(restore);
        if (!restored)
            ++dialogsShown;
        const uint code = restored ? 0 : startResponse;
        if (code != 0) {
            respond(request, code, {});
            return QDBusObjectPath(request);
        }
        started = true;
        QVariantMap results{{QStringLiteral("devices"), grantedDevices}};
        if (selectOptions.value(QStringLiteral("persist_mode")).toUInt() == 2) {
            const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_issuedTokens.insert(token);
            results.insert(QStringLiteral("restore_token"), token);
        }
        respond(request, 0, results);
        return QDBusObjectPath(request);
    }
    void NotifyKeyboardKeysym(
        const QDBusObjectPath& sessionHandle, const QVariantMap&, int keysym, uint state, const QDBusMessage& message)
    {
        if (refusedOutsideTheSession(sessionHandle, message))
            return;
        keys.append({keysym, state == 1});
        if (m_keymap)
            typeKeysym(xkb_keysym_t(keysym), state == 1);
    }
    void NotifyKeyboardKeycode(
        const QDBusObjectPath& sessionHandle, const QVariantMap&, int keycode, uint state, const QDBusMessage& message)
    {
        if (refusedOutsideTheSession(sessionHandle, message))
            return;
        keycodes.append({keycode, state == 1});
        if (m_keymap)
            pressKey(xkb_keycode_t(keycode + 8), state == 1);
    }

    // Whether the token is one this portal issued and has not restored yet.
    bool holdsToken(const QString& token) const { return m_issuedTokens.contains(token); }

private:
    // A key for another session than the started one is refused, as the portal refuses it.
    bool refusedOutsideTheSession(const QDBusObjectPath& sessionHandle, const QDBusMessage& message)
    {
        if (sessionHandle.path() == session && started)
            return false;
        message.setDelayedReply(true);
        m_bus.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.portal.Error.NotAllowed"), QStringLiteral("No started session")));
        return true;
    }
    struct Place {
        xkb_keycode_t keycode = 0;
        xkb_level_index_t level = 0;
    };
    // The first key of the active group holding the keysym, at which level.
    std::optional<Place> placeOf(xkb_keysym_t keysym) const
    {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap); ++code) {
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(m_keymap, code, m_group); ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, m_group, level, &syms);
                for (int i = 0; i < count; ++i) {
                    if (syms[i] == keysym)
                        return Place{code, level};
                }
            }
        }
        return std::nullopt;
    }
    void typeKeysym(xkb_keysym_t keysym, bool pressed)
    {
        const std::optional<Place> place = placeOf(keysym);
        if (!place) {
            if (pressed)
                dropped.append(qint32(keysym));
            return;
        }
        // The level's modifier goes down before the key and up after it; a fourth level gets none.
        std::optional<Place> modifier;
        if (place->level == 1 || place->level == 2)
            modifier = placeOf(place->level == 1 ? XKB_KEY_Shift_L : XKB_KEY_ISO_Level3_Shift);
        if (modifier && pressed)
            pressKey(modifier->keycode, true);
        pressKey(place->keycode, pressed);
        if (modifier && !pressed)
            pressKey(modifier->keycode, false);
    }
    void pressKey(xkb_keycode_t code, bool pressed)
    {
        if (pressed) {
            if (xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &syms);
                char name[64] = {};
                const bool shift
                    = xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
                // A modifier pressed while Ctrl is down is no shortcut of its own.
                const bool modifierKey = count > 0
                    && ((syms[0] >= XKB_KEY_Shift_L && syms[0] <= XKB_KEY_Hyper_R)
                        || (syms[0] >= XKB_KEY_ISO_Lock && syms[0] <= XKB_KEY_ISO_Level5_Lock));
                if (count > 0 && !modifierKey && xkb_keysym_get_name(syms[0], name, sizeof name) > 0)
                    shortcuts.append(QLatin1String(shift ? "Ctrl+Shift+" : "Ctrl+") + QString::fromUtf8(name));
            } else {
                char text[64] = {};
                const int length = xkb_state_key_get_utf8(m_state, code, text, sizeof text);
                if (length > 0 && size_t(length) < sizeof text)
                    typed += QString::fromUtf8(text, length);
            }
        }
        xkb_state_update_key(m_state, code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
    void dropLayout()
    {
        if (m_state)
            xkb_state_unref(m_state);
        if (m_keymap)
            xkb_keymap_unref(m_keymap);
        if (m_context)
            xkb_context_unref(m_context);
        m_state = nullptr;
        m_keymap = nullptr;
        m_context = nullptr;
    }

    void respond(const QString& request, uint code, const QVariantMap& results)
    {
        standInPortalRespond(this, m_bus, request, code, results);
    }

    QString m_id = QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection m_bus;
    bool m_registered = false;
    QSet<QString> m_issuedTokens;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    xkb_layout_index_t m_group = 0;
};

} // namespace orvix::test
