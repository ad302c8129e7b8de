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
    // The paste line follows the desktop's consent to the keys, where it asks for one.
    Q_PROPERTY(QVariantMap desktopSupport READ desktopSupport NOTIFY desktopSupportChanged)
public:
    explicit ShortcutsSettingsModel(Settings& settings, DesktopSupport desktopSupport = DesktopSupport::describe({}),
        KeyboardConsent* keyboardConsent = nullptr, QObject* parent = nullptr);

    static const QList<GlobalShortcutActionID>& pageActions();
    QVariantList keyboardRows() const;
    QVariant mouseButtonNumber() const;
    QVariantMap desktopSupport() const;

    // A recorded shortcut (the recorder's value), or null to clear the action's key.
    Q_INVOKABLE void setShortcut(const QString& action, const QVariant& shortcut);
    Q_INVOKABLE void setMouseButtonNumber(const QVariant& number);

signals:
    void keyboardRowsChanged();
    void mouseButtonNumberChanged();
    void desktopSupportChanged();

private:
    Settings& m_settings;
    DesktopSupport m_desktopSupport;
    QPointer<KeyboardConsent> m_keyboardConsent;
};

} // namespace orvix
