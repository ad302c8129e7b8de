#pragma once

#include "shortcuts/DesktopSupport.h"
#include "shortcuts/GlobalShortcutManager.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class Settings;

// The Shortcuts page: the six keyboard shortcuts a user sets and the mouse-button shortcut, each read from its
// settings key and written there the moment a recorder accepts it; the shortcut managers follow the keys.
class ShortcutsSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    // One row per keyboard shortcut, in page order: "action" (its owner), "title", "description", "shortcut"
    // (as the recorder takes it, null for none).
    Q_PROPERTY(QVariantList keyboardRows READ keyboardRows NOTIFY keyboardRowsChanged)
    Q_PROPERTY(QVariant mouseButtonNumber READ mouseButtonNumber NOTIFY mouseButtonNumberChanged)
    // What the running session allows (DesktopSupport::toVariantMap): the page tells it above the shortcuts.
    // The paste line follows the desktop's consent to the keys, and the shortcut line the desktop's shortcut, where
    // a portal asks for them; the applications line who names the focused window.
    Q_PROPERTY(QVariantMap desktopSupport READ desktopSupport NOTIFY desktopSupportChanged)
public:
    explicit ShortcutsSettingsModel(Settings& settings, DesktopSupport desktopSupport = DesktopSupport::describe({}),
        KeyboardConsent* keyboardConsent = nullptr, ShortcutsConsent* shortcutsConsent = nullptr,
        FocusedWindowSource* focusedWindow = nullptr, QObject* parent = nullptr);

    static const QList<GlobalShortcutActionID>& pageActions();
    QVariantList keyboardRows() const;
    QVariant mouseButtonNumber() const;
    QVariantMap desktopSupport() const;

    // A recorded shortcut (the recorder's value), or null to clear the action's key.
    Q_INVOKABLE void setShortcut(const QString& action, const QVariant& shortcut);
    Q_INVOKABLE void setMouseButtonNumber(const QVariant& number);
    // A facility's "Ask Again" ("paste" or "shortcut"): the desktop asks the user once more.
    Q_INVOKABLE void askAgain(const QString& facility);
    // The shortcut line's "Change Shortcut": the desktop's own dialog for the key.
    Q_INVOKABLE void changeShortcut();

signals:
    void keyboardRowsChanged();
    void mouseButtonNumberChanged();
    void desktopSupportChanged();

private:
    Settings& m_settings;
    DesktopSupport m_desktopSupport;
    QPointer<KeyboardConsent> m_keyboardConsent;
    QPointer<ShortcutsConsent> m_shortcutsConsent;
    QPointer<FocusedWindowSource> m_focusedWindow;
};

} // namespace orvix
