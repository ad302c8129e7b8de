/*
 * Posts a feedback message to a chat channel over HTTP and sorts the outcome into a few error
 * kinds. The configuration comes from environment variables, and sendFeedback() checks it before
 * it touches the network. It then builds the address around the bot token, posts a JSON body and
 * judges the answer by its status code alone. As the address contains the token, error texts have
 * it cut out before they leave here.
 */
#include "logging/TelegramFeedbackService.h"

#include "BackgroundProxyLookup.h"
#include "TransportError.h"
#include "logging/AppLogger.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

namespace orvix {

namespace {

const Logger& telegramFeedbackLog()
{
    // A plain Logger, not an AppLogger, so a failed send is logged but not handed to the crash
    // reporter.
    static const Logger logger(QStringLiteral("TelegramFeedback"));
    return logger;
}

// A token may only hold what a Bot API token holds, so that it cannot change
// the path, query or host of the request it is placed in.
bool isWellFormedToken(const QString& token)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9:_-]+$"));
    return shape.match(token).hasMatch();
}

// Qt's error texts can quote the request's address, which holds the token.
QString describeTransportFailure(const QNetworkReply& reply, const QUrl& address)
{
    switch (reply.error()) {
    // A transfer timeout makes Qt abort the request, which shows up as a cancelled operation.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The feedback service did not answer in time.");
    default:
        break;
    }
    QString text = reply.errorString();
    // The full forms go before the bare path: with the path replaced first, the full address would
    // no longer match and its host would stay in the text.
    for (const QString& form : {address.toString(), QString::fromUtf8(address.toEncoded()), address.path()})
        text.replace(form, QStringLiteral("the feedback service"));
    return redactSecrets(text);
}

// Qt ends a request whose answer it cannot parse as HTTP by closing the
// connection, so a connection closed before any answer counts as one.
bool isMalformedAnswer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ProtocolFailure
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolInvalidOperationError;
}

} // namespace

QString FeedbackServiceError::errorDescription() const
{
    switch (kind) {
    case serverError:
        return QStringLiteral("The feedback service failed with status code %1.").arg(statusCode);
    case invalidURL:
        return QStringLiteral("The feedback service URL is invalid.");
    case invalidResponse:
        return QStringLiteral("The feedback service returned an invalid response.");
    case notConfigured:
        return QStringLiteral("Sending feedback is not configured.");
    }
    return {};
}

TelegramFeedbackService::Configuration TelegramFeedbackService::Configuration::fromEnvironment(
    const QProcessEnvironment& environment)
{
    Configuration configuration;
    // An unset variable reads as empty and one of blanks is trimmed to empty, so both make
    // isConfigured() false.
    configuration.botToken = environment.value(QStringLiteral("ORVIX_FEEDBACK_BOT_TOKEN")).trimmed();
    configuration.channelUsername = environment.value(QStringLiteral("ORVIX_FEEDBACK_CHANNEL")).trimmed();
    const QString base = environment.value(QStringLiteral("ORVIX_FEEDBACK_API_BASE_URL")).trimmed();
    // An empty value keeps the default server. A malformed one yields an invalid URL, which
    // sendFeedback() rejects with invalidURL instead of turning to the default.
    if (!base.isEmpty())
        configuration.apiBaseURL = QUrl(base, QUrl::StrictMode);
    return configuration;
}

// The session is held by reference and must outlive the service.
TelegramFeedbackService::TelegramFeedbackService(QNetworkAccessManager& session, QString botToken,
    QString channelUsername, QUrl apiBaseURL, std::chrono::milliseconds timeout)
    : m_session(session)
    , m_botToken(std::move(botToken))
    , m_channelUsername(std::move(channelUsername))
    , m_apiBaseURL(std::move(apiBaseURL))
    , m_timeout(timeout)
{
}

TelegramFeedbackService::TelegramFeedbackService(
    QNetworkAccessManager& session, const Configuration& configuration, std::chrono::milliseconds timeout)
    : TelegramFeedbackService(
        session, configuration.botToken, configuration.channelUsername, configuration.apiBaseURL, timeout)
{
}

bool TelegramFeedbackService::isConfigured() const
{
    return !m_botToken.isEmpty() && !m_channelUsername.isEmpty();
}

// The message is taken by value because the coroutine outlives the call expression. The service
// itself is not copied and must live until the task is done. Even the early errors reach the
// caller only when it awaits the task.
QCoro::Task<> TelegramFeedbackService::sendFeedback(QString message) const
{
    if (!isConfigured())
        throw FeedbackServiceError(FeedbackServiceError::notConfigured);

    // <base>/bot<token>/sendMessage
    QUrl address = m_apiBaseURL;
    // A query in the base address is refused because setPath() below would leave it in place
    // behind the method's name.
    const bool usableBase = address.isValid() && !address.host().isEmpty() && address.query().isEmpty()
        && (address.scheme() == u"https" || address.scheme() == u"http");
    if (!usableBase || !isWellFormedToken(m_botToken))
        throw FeedbackServiceError(FeedbackServiceError::invalidURL);
    QString path = address.path();
    // An empty path becomes "/" and then "/bot<token>/sendMessage"; "/api" becomes
    // "/api/bot<token>/sendMessage".
    if (!path.endsWith(u'/'))
        path += u'/';
    address.setPath(path + QStringLiteral("bot") + m_botToken + QStringLiteral("/sendMessage"));
    if (!address.isValid())
        throw FeedbackServiceError(FeedbackServiceError::invalidURL);

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Given in milliseconds, 60000 by default. The limit is on time without any bytes moving, not
    // on the whole request.
    request.setTransferTimeout(int(m_timeout.count()));
    const QByteArray body = encodeJson(TelegramMessagePayload{m_channelUsername, message});

    QCoro::Task<void> proxies = prepareProxiesFor(m_session, address);
    co_await std::move(proxies);
    // deleteLater() instead of delete, because the coroutine can resume from within a signal of
    // this very reply. As the deleter, it also runs when an exception is thrown below.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_session.post(request, body), [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();

    // The status is looked at before the error, since Qt reports answers such as 404 as errors
    // too. Without a status no usable HTTP answer came.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::NoError || isMalformedAnswer(reply->error()))
            throw FeedbackServiceError(FeedbackServiceError::invalidResponse);
        throw TransportError(reply->error(), describeTransportFailure(*reply, address));
    }
    const int code = status.toInt();
    // 204 succeeds like 200; 404 is logged and thrown as serverError with code 404.
    if (code >= 200 && code <= 299)
        co_return;

    // The body may echo what the user wrote: it stays out of the log.
    telegramFeedbackLog().error(QStringLiteral("Feedback send failed with status %1, body: <private>").arg(code));
    throw FeedbackServiceError(FeedbackServiceError::serverError, code);
}

} // namespace orvix
