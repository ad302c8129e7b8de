#pragma once

#include "logging/AppLogger.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

class Settings;
class TelegramFeedbackService;

// What a feedback message says about where it came from, beside the user's profile.
struct FeedbackFacts {
    QString device;
    QString operatingSystem;
    QString appVersion; // empty when unknown
    QString buildVersion; // empty when unknown
    QString bundleId;
    QString locale;
    QString timeZone;
    QDateTime now;

    // This computer's, this build's and this moment's.
    static FeedbackFacts current(const QString& appVersion);
};

// The feedback sheet: the message and contact address the user types, their checks, the text that is sent
// (the trimmed body and the diagnostic lines) and the send's progress, success and failure. A successful send
// clears the message and asks the sheet to close 0.6 s later; a failure keeps everything typed.
class FeedbackSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    // "idle", "sending", "sent" or "failed".
    Q_PROPERTY(QString sendState READ sendState NOTIFY sendStateChanged)
    // The line under the fields: the confirmation, the failure's text, or empty.
    Q_PROPERTY(QString statusText READ statusText NOTIFY sendStateChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    // Why the typed text cannot be sent as it is, or empty.
    Q_PROPERTY(QString messageProblem READ messageProblem NOTIFY messageChanged)
    Q_PROPERTY(QString emailProblem READ emailProblem NOTIFY emailChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
public:
    static constexpr int maximumTextLength = 4000;
    static constexpr int maximumEmailLength = 254;

    struct Services {
        Settings& settings;
        TelegramFeedbackService& service;
        std::function<FeedbackFacts()> facts;
    };

    explicit FeedbackSheetModel(Services services, QObject* parent = nullptr);

    // The sheet is shown: a fresh state, the profile's address in an empty email field.
    Q_INVOKABLE void open();

    QString message() const { return m_message; }
    void setMessage(const QString& message);
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString sendState() const;
    QString statusText() const;
    bool isConfigured() const;
    QString messageProblem() const;
    QString emailProblem() const;
    bool canSend() const;

    Q_INVOKABLE void send();

    static QString composeFeedbackText(
        const QString& body, const QString& email, const Settings& settings, const FeedbackFacts& facts);

signals:
    void messageChanged();
    void emailChanged();
    void sendStateChanged();
    void canSendChanged();
    // 0.6 s after a successful send.
    void closeRequested();

private:
    enum class State { idle, sending, sent, failed };
    void setState(State state, QString failure = {});
    void editedAfterFailure();

    Services m_services;
    QString m_message;
    QString m_email;
    State m_state = State::idle;
    QString m_failure;
    // Each send's own generation: a send whose sheet was opened again since shows nothing.
    int m_generation = 0;
    Logger m_log{QStringLiteral("Settings")};
};

} // namespace orvix
