#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <memory>

namespace orvix::test {

// What a KWin script's callDBus reaches: a call sent from the stand-in KWin's own connection, without waiting,
// as KWin sends it.
class StandInKWinCalls : public QObject {
    Q_OBJECT
public:
    explicit StandInKWinCalls(QDBusConnection bus) : m_bus(std::move(bus)) { }

    Q_INVOKABLE void call(const QVariantList& arguments)
    {
        if (arguments.size() < 4)
            return;
        QDBusMessage message = QDBusMessage::createMethodCall(
            arguments[0].toString(), arguments[1].toString(), arguments[2].toString(), arguments[3].toString());
        message.setArguments(arguments.mid(4));
        m_bus.asyncCall(message);
    }

private:
    QDBusConnection m_bus;
};

// KWin's scripting interface of the test's own (org.kde.kwin.Scripting at /Scripting), under a name of its own on
// a connection of its own to the private session bus. A loaded script runs at start() in a JavaScript engine with
// the workspace KWin 6 gives scripts (activeWindow, windowActivated) or KWin 5's (activeClient, clientActivated),
// and callDBus; activate() makes another window active.
class StandInKWin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    // `sameAs`: the id of a stand-in gone before, whose name this one takes as a restarted KWin does.
    explicit StandInKWin(bool kwin5 = false, const QString& sameAs = {})
        : m_kwin5(kwin5)
        , m_id(sameAs.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : sameAs)
        , m_bus(
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("orvix-stand-in-kwin-") + m_id))
        , m_calls(m_bus)
    {
        m_bus.registerObject(QStringLiteral("/Scripting"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(serviceName());
    }
    ~StandInKWin() override
    {
        m_bus.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool isServing() const { return m_registered; }
    QString id() const { return m_id; }
    QString serviceName() const { return QStringLiteral("com.brentavox.orvix.Test.KWin") + m_id; }

    // The window active when the script starts, as `{resourceClass, resourceName, pid}`; none when empty.
    QJsonObject activeAtStart;
    // What loadScript was given, and what it read of the file then.
    QString loadedPath;
    QString loadedPlugin;
    QString loadedScript;
    QStringList unloaded;
    int starts = 0;
    // The script's errors, if it threw.
    QString scriptError;

    void activate(const QJsonObject& window)
    {
        if (!m_engine)
            return;
        m_engine->evaluate(QStringLiteral("__activate(%1);").arg(literal(window)));
    }

public slots:
    int loadScript(const QString& path, const QString& plugin)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        loadedPath = path;
        loadedPlugin = plugin;
        loadedScript = QString::fromUtf8(file.readAll());
        return 0;
    }
    bool unloadScript(const QString& plugin)
    {
        unloaded.append(plugin);
        return plugin == loadedPlugin;
    }
    void start()
    {
        ++starts;
        if (loadedScript.isEmpty() || m_engine)
            return;
        m_engine = std::make_unique<QJSEngine>();
        m_engine->globalObject().setProperty(QStringLiteral("__calls"), m_engine->newQObject(&m_calls));
        QJSEngine::setObjectOwnership(&m_calls, QJSEngine::CppOwnership);
        const QString active = m_kwin5 ? QStringLiteral("activeClient") : QStringLiteral("activeWindow");
        const QString signal = m_kwin5 ? QStringLiteral("clientActivated") : QStringLiteral("windowActivated");
        m_engine->evaluate(QStringLiteral(R"js(
var __handlers = [];
var workspace = { %1: %3, %2: { connect: function (f) { __handlers.push(f); } } };
function callDBus() { __calls.call(Array.prototype.slice.call(arguments)); }
function __activate(w) { workspace.%1 = w; for (var i = 0; i < __handlers.length; ++i) __handlers[i](w); }
)js")
                               .arg(active, signal, literal(activeAtStart)));
        const QJSValue result = m_engine->evaluate(loadedScript, loadedPath);
        if (result.isError())
            scriptError = result.toString();
    }

private:
    static QString literal(const QJsonObject& window)
    {
        return window.isEmpty() ? QStringLiteral("null")
                                : QString::fromUtf8(QJsonDocument(window).toJson(QJsonDocument::Compact));
    }

    bool m_kwin5 = false;
    QString m_id;
    QDBusConnection m_bus;
    StandInKWinCalls m_calls;
    std::unique_ptr<QJSEngine> m_engine;
    bool m_registered = false;
};

} // namespace orvix::test
