#pragma once

#include "FocusedWindowSource.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace orvix {

// The focused window on KDE Plasma, which lends no Wayland protocol for it: a small KWin script of ours, loaded
// through KWin's scripting interface (org.kde.KWin /Scripting: loadScript, then start), reports the active
// window's resource class, resource name and process to this object over the session bus at each activation
// (KWin 6's workspace.activeWindow and windowActivated, KWin 5's activeClient and clientActivated). The reports
// are taken from KWin's own connection alone. Where KWin does not answer, nothing is invented: the state is
// `unavailable` and no window is told. KWin's name is watched: a KWin that restarts (a crash, `kwin --replace`)
// has forgotten our script, which is loaded into the new one.
class KWinActiveWindow final : public FocusedWindowSource, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brentavox.orvix.KWinActiveWindow")
public:
    static constexpr const char* objectPath = "/com/brentavox/orvix/KWinActiveWindow";
    static constexpr const char* pluginName = "orvix-active-window";

    explicit KWinActiveWindow(QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = QStringLiteral("org.kde.KWin"), QObject* parent = nullptr);
    ~KWinActiveWindow() override;

    // Writes the script, loads it and starts it; once.
    void start();
    std::optional<FocusedWindowIdentity> focused() const override { return m_focused; }

    // The script as KWin runs it, reporting to the bus name `reportTo`.
    static QString script(const QString& reportTo);

public slots:
    // Called by the script: the active window's class, name and process (as text; empty when none is active).
    Q_SCRIPTABLE void Report(const QString& resourceClass, const QString& resourceName, const QString& pid);

private:
    void call(const QString& method, const QList<QVariant>& arguments, std::function<void(bool ok)> done);
    // Into the KWin that `owner` (its unique name) is.
    void load(const QString& owner);
    void kwinOwnerChanged(const QString& owner);
    void fail();

    QDBusConnection m_bus;
    QString m_service;
    // Who may report: KWin's unique name on the bus, once its scripting answered.
    QString m_kwinName;
    bool m_started = false;
    bool m_loaded = false;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_scriptPath;
    // Loads begun: an answer of a KWin that has gone since is not acted on.
    int m_loads = 0;
    std::optional<FocusedWindowIdentity> m_focused;
};

} // namespace orvix
