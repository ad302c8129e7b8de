#include "KWinActiveWindow.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(kwinActiveWindowLog, "com.brentavox.orvix.KWinActiveWindow")

const QString kwinScriptingPath = QStringLiteral("/Scripting");
const QString kwinScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

// A JavaScript string literal of `text`.
QString kwinScriptLiteral(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // ["…"] without its brackets.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

KWinActiveWindow::KWinActiveWindow(QDBusConnection bus, QString service, QObject* parent)
    : FocusedWindowSource(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

KWinActiveWindow::~KWinActiveWindow()
{
    if (m_loaded)
        m_bus.asyncCall(QDBusMessage::createMethodCall(
                            m_service, kwinScriptingPath, kwinScriptingInterface, QStringLiteral("unloadScript"))
            << QString::fromLatin1(pluginName));
    if (m_started)
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
}

QString KWinActiveWindow::script(const QString& reportTo)
{
    return QStringLiteral(R"js(// Orvix: tells the Orvix that loaded this script which window is active.
(function () {
    var service = %1;
    function report(window) {
        var resourceClass = window ? String(window.resourceClass || "") : "";
        var resourceName = window ? String(window.resourceName || "") : "";
        var pid = window ? String(window.pid || 0) : "0";
        callDBus(service, %2, %3, "Report", resourceClass, resourceName, pid);
    }
    if (workspace.windowActivated !== undefined) {
        workspace.windowActivated.connect(report);
        report(workspace.activeWindow);
    } else {
        workspace.clientActivated.connect(report);
        report(workspace.activeClient);
    }
})();
)js")
        .arg(kwinScriptLiteral(reportTo), kwinScriptLiteral(QString::fromLatin1(objectPath)),
            kwinScriptLiteral(QStringLiteral("com.brentavox.orvix.KWinActiveWindow")));
}

void KWinActiveWindow::start()
{
    if (m_started)
        return;
    m_started = true;
    // Our unique name is what the script calls back; a connection without one has nobody to report to.
    const QString ours = m_bus.baseService();
    static const QRegularExpression uniqueName(QStringLiteral("^:[0-9]+\\.[0-9]+$"));
    if (!m_bus.isConnected() || !uniqueName.match(ours).hasMatch()
        || !m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        fail();
        return;
    }
    m_folder = std::make_unique<QTemporaryDir>();
    QFile file(m_folder->filePath(QStringLiteral("orvix-active-window.js")));
    if (!m_folder->isValid() || !file.open(QIODevice::WriteOnly) || file.write(script(ours).toUtf8()) < 0) {
        fail();
        return;
    }
    file.close();
    m_scriptPath = file.fileName();
    // A KWin that goes and comes back (restarted, replaced) runs none of our script.
    auto* watcher = new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& owner) { kwinOwnerChanged(owner); });
    // Who owns KWin's name is who may report.
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetNameOwner"));
    owner << m_service;
    auto* reply = new QDBusPendingCallWatcher(m_bus.asyncCall(owner, 5000), this);
    const int loads = m_loads;
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this, reply, loads] {
        reply->deleteLater();
        const QDBusPendingReply<QString> answer = *reply;
        // The owner's change came first and is acted on.
        if (loads != m_loads)
            return;
        if (answer.isError()) {
            qCInfo(kwinActiveWindowLog).noquote() << "No KWin on the session bus:" << answer.error().name();
            fail();
            return;
        }
        load(answer.value());
    });
}

void KWinActiveWindow::kwinOwnerChanged(const QString& owner)
{
    ++m_loads;
    m_loaded = false;
    m_kwinName.clear();
    if (owner.isEmpty()) {
        // Gone: nothing is known of the focus until a KWin comes back.
        const bool told = m_focused.has_value();
        fail();
        if (told)
            emit focusChanged();
        return;
    }
    load(owner);
}

void KWinActiveWindow::load(const QString& owner)
{
    const int loads = ++m_loads;
    m_kwinName = owner;
    // A script of ours left by an earlier run that ended without unloading it goes first.
    call(QStringLiteral("unloadScript"), {QString::fromLatin1(pluginName)}, [this, loads](bool) {
        if (loads != m_loads)
            return;
        call(QStringLiteral("loadScript"), {m_scriptPath, QString::fromLatin1(pluginName)}, [this, loads](bool loaded) {
            if (loads != m_loads)
                return;
            if (!loaded) {
                fail();
                return;
            }
            m_loaded = true;
            call(QStringLiteral("start"), {}, [this, loads](bool ok) {
                if (!ok && loads == m_loads)
                    fail();
            });
        });
    });
}

void KWinActiveWindow::call(const QString& method, const QList<QVariant>& arguments, std::function<void(bool)> done)
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, kwinScriptingPath, kwinScriptingInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, method, done = std::move(done)] {
        watcher->deleteLater();
        if (watcher->isError())
            qCInfo(kwinActiveWindowLog).noquote()
                << "KWin's scripting did not" << method << "our script:" << watcher->error().name();
        // loadScript answers the script's number, negative when KWin refused it.
        const QDBusMessage reply = watcher->reply();
        const bool refused = method == QLatin1String("loadScript") && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toInt() < 0;
        done(!watcher->isError() && !refused);
    });
}

void KWinActiveWindow::fail()
{
    m_focused.reset();
    setState(State::unavailable);
}

void KWinActiveWindow::Report(const QString& resourceClass, const QString& resourceName, const QString& pid)
{
    // Only KWin tells which window is active.
    if (!calledFromDBus() || m_kwinName.isEmpty() || message().service() != m_kwinName)
        return;
    std::optional<FocusedWindowIdentity> focused;
    if (!resourceClass.isEmpty() || !resourceName.isEmpty())
        focused = FocusedWindowIdentity{resourceClass, resourceName, pid.toLongLong()};
    setState(State::following);
    if (focused == m_focused)
        return;
    m_focused = focused;
    emit focusChanged();
}

} // namespace orvix
