/*
 * Backs a feedback form: it checks the typed message and address, builds one text from them plus
 * diagnostic lines, and hands it to the Telegram service in a coroutine. State moves from idle to
 * sending and then to sent or failed, and each change goes through setState so that the sheet's
 * bindings follow. The same composing function serves the length check and the send, so what is
 * measured is what goes out. A generation number, raised whenever the sheet opens, ties a running
 * send and its delayed close to the opening that started them.
 */
#include "settings/FeedbackSheetModel.h"

#include "Error.h"
#include "account/UserProfile.h"
#include "constants/ApplicationIdentifiers.h"
#include "logging/TelegramFeedbackService.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QHostInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>
#include <QTimer>

namespace orvix {

namespace {

QString feedbackOrUnknown(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("Unknown") : value;
}

QString feedbackOrNotAvailable(const QString& value)
{
    return value.trimmed().isEmpty() ? QStringLiteral("N/A") : value.trimmed();
}

} // namespace

FeedbackFacts FeedbackFacts::current(const QString& appVersion)
{
    // The build version is left empty here, so the composed line reads, for example, "appVersion:
    // 1.2 (Unknown)".
    return {
        .device = QSysInfo::machineHostName().isEmpty() ? QHostInfo::localHostName() : QSysInfo::machineHostName(),
        .operatingSystem = QSysInfo::prettyProductName(),
        .appVersion = appVersion,
        .buildVersion = {},
        .bundleId = QString(OrvixBundleIdentifiers::mainApp),
        .locale = QLocale().name(),
        .timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId()),
        .now = QDateTime::currentDateTimeUtc(),
    };
}

FeedbackSheetModel::FeedbackSheetModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void FeedbackSheetModel::open()
{
    // Raised before anything else, so a send still running from an earlier opening finds a
    // different number and leaves this fresh state alone. The request itself is not cancelled.
    ++m_generation;
    setState(State::idle);
    // An address already in the field is kept; the profile's only fills an empty one.
    if (m_email.isEmpty()) {
        if (const std::optional<QString> stored = m_services.settings.value(SettingsKeys::userProfile).email)
            setEmail(*stored);
    }
}

void FeedbackSheetModel::setMessage(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
    editedAfterFailure();
    emit canSendChanged();
}

void FeedbackSheetModel::setEmail(const QString& email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit emailChanged();
    editedAfterFailure();
    emit canSendChanged();
}

// Called by both setters: the first edit after a failure removes the error line. Other states
// stay, which lets a successful send clear the message without losing its confirmation.
void FeedbackSheetModel::editedAfterFailure()
{
    if (m_state == State::failed)
        setState(State::idle);
}

QString FeedbackSheetModel::sendState() const
{
    switch (m_state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::sending:
        return QStringLiteral("sending");
    case State::sent:
        return QStringLiteral("sent");
    case State::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString FeedbackSheetModel::statusText() const
{
    if (m_state == State::sent)
        return tr("Thanks! Your feedback was sent.");
    if (m_state == State::failed)
        return m_failure;
    return {};
}

bool FeedbackSheetModel::isConfigured() const
{
    return m_services.service.isConfigured();
}

QString FeedbackSheetModel::messageProblem() const
{
    const QString trimmed = m_message.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Measures the whole composed text in UTF-16 units, not the message alone. If the diagnostics
    // take 394 units and the separator 6, a message of 3600 just fits the limit of 4000.
    const int length = int(composeFeedbackText(trimmed, m_email, m_services.settings, m_services.facts()).size());
    if (length > maximumTextLength)
        return tr("%1 of %2 characters, diagnostics included: shorten the message.")
            .arg(QLocale().toString(length), QLocale().toString(maximumTextLength));
    return {};
}

QString FeedbackSheetModel::emailProblem() const
{
    const QString address = m_email.trimmed();
    if (address.isEmpty())
        return {};
    if (address.size() > maximumEmailLength)
        return tr("An email address has at most %1 characters.").arg(maximumEmailLength);
    static const QRegularExpression shape(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    if (!shape.match(address).hasMatch())
        return tr("Enter an email address or leave this empty.");
    return {};
}

bool FeedbackSheetModel::canSend() const
{
    // An empty message blocks sending although messageProblem() reports nothing for it, so an
    // untouched form shows no complaint.
    return isConfigured() && !m_message.trimmed().isEmpty() && m_state != State::sending && messageProblem().isEmpty()
        && emailProblem().isEmpty();
}

void FeedbackSheetModel::send()
{
    // Checked here too, so a second call while one send is running does nothing.
    if (!canSend())
        return;
    const QString body = m_message.trimmed();
    const QString text = composeFeedbackText(body, m_email, m_services.settings, m_services.facts());
    setState(State::sending);
    const int generation = m_generation;
    QPointer<FeedbackSheetModel> self(this);
    // The lambda captures nothing and takes everything as parameters, because those live in the
    // coroutine's frame while captures would vanish with the temporary lambda at the first
    // suspension. The service is held by reference and must outlive the send.
    [](QPointer<FeedbackSheetModel> self, TelegramFeedbackService& service, QString text,
        int generation) -> QCoro::Task<> {
        QString failure;
        try {
            co_await service.sendFeedback(text);
        } catch (const Error& error) {
            failure = error.errorDescription();
            if (failure.isEmpty())
                failure = FeedbackSheetModel::tr("Unable to send feedback.");
        } catch (const std::exception&) {
            failure = FeedbackSheetModel::tr("Unable to send feedback.");
        }
        // The model may have been destroyed or the sheet reopened during the wait, so this check
        // must come before any use of self.
        if (!self || self->m_generation != generation)
            co_return;
        if (!failure.isEmpty()) {
            self->m_log.error(QStringLiteral("Feedback could not be sent"));
            self->setState(State::failed, failure);
            co_return;
        }
        self->setState(State::sent);
        self->setMessage(QString());
        // The generation is compared again, so a sheet reopened within the 600 ms is not closed by
        // the earlier send.
        QTimer::singleShot(600, self.data(), [self, generation] {
            if (self && self->m_generation == generation)
                emit self->closeRequested();
        });
    }(self, m_services.service, text, generation);
}

void FeedbackSheetModel::setState(State state, QString failure)
{
    // The failure text is compared as well, since a new text in the same state still changes the
    // status line. Leaving out the argument clears the old text.
    if (state == m_state && failure == m_failure)
        return;
    m_state = state;
    m_failure = std::move(failure);
    emit sendStateChanged();
    emit canSendChanged();
}

QString FeedbackSheetModel::composeFeedbackText(
    const QString& body, const QString& email, const Settings& settings, const FeedbackFacts& facts)
{
    const UserProfile profile = settings.value(SettingsKeys::userProfile);
    const auto upper = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    const QStringList lines{
        QStringLiteral("contactEmail: ") + feedbackOrNotAvailable(email),
        QStringLiteral("profileEmail: ") + feedbackOrNotAvailable(profile.email.value_or(QString())),
        QStringLiteral("userId: ") + upper(profile.userId),
        QStringLiteral("deviceId: ") + upper(profile.deviceId),
        QStringLiteral("device: ") + (facts.device.isEmpty() ? QStringLiteral("Computer") : facts.device),
        QStringLiteral("os: ") + facts.operatingSystem,
        QStringLiteral("appVersion: ") + feedbackOrUnknown(facts.appVersion) + QStringLiteral(" (")
            + feedbackOrUnknown(facts.buildVersion) + QLatin1Char(')'),
        QStringLiteral("bundleId: ") + feedbackOrUnknown(facts.bundleId),
        QStringLiteral("locale: ") + facts.locale,
        QStringLiteral("timeZone: ") + facts.timeZone,
        QStringLiteral("timestamp: ") + facts.now.toUTC().toString(Qt::ISODate),
    };
    // The body comes first, then a "---" line, then one "name: value" line per fact.
    return body.trimmed() + QStringLiteral("\n\n---\n") + lines.join(QLatin1Char('\n'));
}

} // namespace orvix
