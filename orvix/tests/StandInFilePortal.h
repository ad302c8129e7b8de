#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

namespace orvix::test {

// A desktop portal's file chooser of the test's own, served under a name of its own on a connection of its own
// to the session bus, as xdg-desktop-portal serves org.freedesktop.portal.Desktop. It keeps each question and
// answers when the test says, with the Response signal of the question's request object.
class StandInFilePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Question {
        QString method;
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString requestPath;
        QString caller;
    };

    StandInFilePortal()
        : m_bus(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("orvix-stand-in-portal-") + m_id))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(serviceName());
    }
    ~StandInFilePortal() override
    {
        m_bus.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool isServing() const { return m_registered; }
    QString serviceName() const { return QStringLiteral("com.brentavox.orvix.Test.Portal") + m_id; }

    QList<Question> questions;

    // Answers question `index`: 0 with the chosen URIs, 1 cancelled, 2 ended otherwise. Like the real portal, it
    // sends the signal to the caller alone.
    void answer(int index, uint code, const QStringList& uris = {})
    {
        const Question& question = questions.at(index);
        QDBusMessage response = QDBusMessage::createTargetedSignal(question.caller, question.requestPath,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        if (!uris.isEmpty())
            results.insert(QStringLiteral("uris"), uris);
        response << code << results;
        m_bus.send(response);
    }

public slots:
    QDBusObjectPath SaveFile(
        const QString& parentWindow, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        return ask(QStringLiteral("SaveFile"), parentWindow, title, options, message);
    }
    QDBusObjectPath OpenFile(
        const QString& parentWindow, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        return ask(QStringLiteral("OpenFile"), parentWindow, title, options, message);
    }

private:
    QDBusObjectPath ask(const QString& method, const QString& parentWindow, const QString& title,
        const QVariantMap& options, const QDBusMessage& message)
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString path
            = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
        questions.append({method, parentWindow, title, options, path, message.service()});
        return QDBusObjectPath(path);
    }

    QString m_id = QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace orvix::test
