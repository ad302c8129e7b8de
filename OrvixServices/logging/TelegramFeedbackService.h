#pragma once

#include "Coding.h"
#include "Error.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>

namespace orvix {

class FeedbackServiceError : public Error {
public:
    enum Kind { serverError, invalidURL, invalidResponse, notConfigured };
    explicit FeedbackServiceError(Kind kind, int statusCode = 0) : kind(kind), statusCode(statusCode) { }
    Kind kind;
    int statusCode; // serverError only
    QString errorDescription() const override;
};

struct TelegramMessagePayload {
    QString chatId;
    QString text;
    bool operator==(const TelegramMessagePayload&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("chat_id", &TelegramMessagePayload::chatId), field("text", &TelegramMessagePayload::text)};
    }
};

// Delivers a user's feedback as one chat message, posted by a bot into one
// channel through the Bot API. The bot's token is a credential: it is never
// logged or shown, and neither is the request's address, which carries it.
class TelegramFeedbackService {
public:
    static constexpr const char* defaultApiBaseURL = "https://api.telegram.org";
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);

    // Where the deployment supplies the bot and the channel: the environment
    // variables ORVIX_FEEDBACK_BOT_TOKEN and ORVIX_FEEDBACK_CHANNEL, and
    // ORVIX_FEEDBACK_API_BASE_URL to reach another Bot API server.
    struct Configuration {
        QString botToken;
        QString channelUsername;
        QUrl apiBaseURL = QUrl(QString::fromLatin1(defaultApiBaseURL));
        static Configuration fromEnvironment(const QProcessEnvironment& environment);
    };

    TelegramFeedbackService(QNetworkAccessManager& session, QString botToken, QString channelUsername,
        QUrl apiBaseURL = QUrl(QString::fromLatin1(defaultApiBaseURL)),
        std::chrono::milliseconds timeout = defaultTimeout);
    TelegramFeedbackService(QNetworkAccessManager& session, const Configuration& configuration,
        std::chrono::milliseconds timeout = defaultTimeout);

    bool isConfigured() const;

    // Returns once the Bot API accepted the message (any 2xx status). Throws
    // FeedbackServiceError (notConfigured without a token or channel), or
    // TransportError when no HTTP answer came.
    QCoro::Task<> sendFeedback(QString message) const;

private:
    QNetworkAccessManager& m_session;
    QString m_botToken;
    QString m_channelUsername;
    QUrl m_apiBaseURL;
    std::chrono::milliseconds m_timeout;
};

} // namespace orvix
