#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class LaunchAtLogin;
class Settings;

// Whether Orvix starts when the user logs in: asked once, in the main window, after the first run — never from
// the tray's menu, whose chosen item must run undisturbed. The question shows while onboarding is complete, it
// was never answered ("hasInitializedDefaults") and launch at login is off. Either answer ends it for good;
// "Start at Login" switches launch at login on, and a switch that fails says so and keeps the question.
class LaunchAtLoginQuestion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)
    Q_PROPERTY(QString question READ question CONSTANT)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
public:
    LaunchAtLoginQuestion(Settings& settings, LaunchAtLogin& launchAtLogin, QObject* parent = nullptr);

    bool isShown() const;
    static QString question() { return QStringLiteral("Start Orvix when you log in?"); }
    // Why the last "Start at Login" did not take; blank otherwise.
    QString failure() const { return m_failure; }

    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();

signals:
    void isShownChanged();
    void failureChanged();

private:
    void answered();

    Settings& m_settings;
    LaunchAtLogin& m_launchAtLogin;
    QString m_failure;
};

} // namespace orvix
