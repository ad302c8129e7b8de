#pragma once

#include "APIHelper.h"
#include "Cancellation.h"
#include "Coding.h"
#include "ErrorResponse.h"
#include "HttpRequest.h"
#include "OrvixAPIClientAPI.h"
#include "ParameterEncoding.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace orvix {

enum class HTTPMethod { options, get, head, post, put, patch, delete_, trace, connect };
QByteArray rawValue(HTTPMethod method);
// Exactly the nine method names, in capitals.
std::optional<HTTPMethod> httpMethod(QStringView rawValue);

// The result of a call that answers no body.
struct Empty {
    bool operator==(const Empty&) const = default;
};

template <class T>
struct Response {
    int statusCode = 0;
    QHash<QString, QString> header;
    T body;
    std::optional<QByteArray> bodyData;
};

// The handle of one call: cancelling it aborts the request while it runs, which then ends with code -1.
// Before the request is sent and after it ended, cancelling does nothing.
class RequestTask {
public:
    void cancel();

    // The transport's side: the token of the running request, until it ends.
    void start(CancellationToken running);
    void finish();

private:
    QRecursiveMutex m_lock;
    std::optional<CancellationToken> m_task;
};

// What a builder holds; shared by the copies of one builder and by the call while it runs.
struct RequestBuilderState {
    OrvixAPIClientAPI* client = nullptr;
    HTTPMethod method = HTTPMethod::get;
    QString URLString;
    std::optional<Parameters> parameters;
    QHash<QString, QString> headers;
    // The names whose value in `headers` is a custom header's: dropped when the request goes elsewhere.
    QSet<QString> customHeaderNames;
    bool requiresAuthentication = false;
    std::optional<URLCredential> credential;
    std::shared_ptr<RequestTask> requestTask = std::make_shared<RequestTask>();
    // Why the operation could not build the request; the call fails with 415 before sending.
    std::exception_ptr buildError;
};

// One sent request and its complete answer, checked for a successful status.
struct SentRequest {
    URLRequest request;
    HttpResponse response;
    ResponseHead head;
};

namespace request_builder_detail {
// Sends the request; throws CancellationError when cancelled before sending, ErrorResponse for every failure
// (415 not built, -1 no answer, -2 not HTTP, the status when it is unsuccessful).
QCoro::Task<SentRequest> send(std::shared_ptr<RequestBuilderState> state, CancellationToken cancellation);
// Saves a downloaded body under the cache folder; throws DownloadException or FileWriteError.
QUrl saveDownload(const SentRequest& sent);
void postToMainThread(std::function<void()> work);

template <class T>
struct IsOptionalBody : std::false_type {
};
template <class T>
struct IsOptionalBody<std::optional<T>> : std::true_type {
};

template <class T>
Response<T> process(const SentRequest& sent)
{
    const HttpResponse& r = sent.response;
    auto respond = [&](T body) { return Response<T>{r.statusCode, sent.head.headers, std::move(body), r.body}; };
    if constexpr (std::is_same_v<T, Empty>) {
        return respond(Empty{});
    } else if constexpr (std::is_same_v<T, QString>) {
        return respond(r.utf8Body().value_or(QString()));
    } else if constexpr (std::is_same_v<T, QUrl>) {
        try {
            return respond(saveDownload(sent));
        } catch (const DownloadException& e) {
            const bool noBody = e.kind == DownloadException::Kind::responseDataMissing;
            throw ErrorResponse(
                400, noBody ? std::nullopt : std::optional(r.body), sent.head, std::current_exception());
        } catch (const Error&) {
            throw ErrorResponse(400, r.body, sent.head, std::current_exception());
        }
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        return respond(r.body);
    } else {
        if (r.body.isEmpty()) {
            if constexpr (IsOptionalBody<T>::value)
                return respond(std::nullopt);
            throw ErrorResponse(r.statusCode, std::nullopt, sent.head,
                std::make_exception_ptr(
                    DecodableRequestBuilderError(DecodableRequestBuilderError::Kind::emptyDataResponse)));
        }
        try {
            return respond(decodeJson<T>(r.body));
        } catch (const DecodingError&) {
            throw ErrorResponse(r.statusCode, r.body, sent.head, std::current_exception());
        }
    }
}

template <class T>
QCoro::Task<Response<T>> execute(std::shared_ptr<RequestBuilderState> state, CancellationToken cancellation)
{
    QCoro::Task<SentRequest> sending = send(state, cancellation);
    const SentRequest sent = co_await std::move(sending);
    co_return process<T>(sent);
}
} // namespace request_builder_detail

// The request of one call, made by an operation and not yet sent. Copies share one request. T is what the
// answer's body becomes: Empty (not read), QString (UTF-8, empty when it is not), QByteArray, QUrl (saved to
// the cache folder), or a record, JSON object or list decoded from JSON (an optional one is absent for an
// empty body).
template <class T>
class RequestBuilder {
public:
    using Result = std::variant<Response<T>, ErrorResponse>;

    // The custom headers are merged in when the URL is the configured backend: they replace the operation's
    // headers of the same name.
    RequestBuilder(OrvixAPIClientAPI& client, HTTPMethod method, QString URLString,
        std::optional<Parameters> parameters, QHash<QString, QString> headers, bool requiresAuthentication)
        : m_state(std::make_shared<RequestBuilderState>())
    {
        m_state->client = &client;
        m_state->method = method;
        m_state->URLString = std::move(URLString);
        m_state->parameters = std::move(parameters);
        m_state->headers = std::move(headers);
        m_state->requiresAuthentication = requiresAuthentication;
        if (client.isConfiguredBackend(QUrl(m_state->URLString, QUrl::StrictMode))) {
            const QHash<QString, QString> custom = client.customHeaders();
            for (auto it = custom.begin(); it != custom.end(); ++it) {
                m_state->headers.insert(it.key(), it.value());
                m_state->customHeaderNames.insert(it.key());
            }
        }
    }

    HTTPMethod method() const { return m_state->method; }
    const QString& URLString() const { return m_state->URLString; }
    const std::optional<Parameters>& parameters() const { return m_state->parameters; }
    const QHash<QString, QString>& headers() const { return m_state->headers; }
    bool requiresAuthentication() const { return m_state->requiresAuthentication; }
    const std::optional<URLCredential>& credential() const { return m_state->credential; }
    std::shared_ptr<RequestTask> requestTask() const { return m_state->requestTask; }

    void addHeaders(const QHash<QString, QString>& headers)
    {
        for (auto it = headers.begin(); it != headers.end(); ++it)
            setHeader(it.key(), it.value());
    }
    // An empty value changes nothing.
    RequestBuilder& addHeader(const QString& name, const QString& value)
    {
        if (!value.isEmpty())
            setHeader(name, value);
        return *this;
    }
    // Offers the client's credential when the backend asks this request to authenticate.
    RequestBuilder& addCredential()
    {
        m_state->credential = m_state->client->credential();
        return *this;
    }
    // The operation's reason not to send, reported with code 415.
    void failBeforeSending(std::exception_ptr error) { m_state->buildError = std::move(error); }

    // Sends the request. Throws ErrorResponse, or CancellationError when `cancellation` came before sending;
    // cancelling while the request runs ends it with the ErrorResponse of code -1.
    QCoro::Task<Response<T>> execute(CancellationToken cancellation = CancellationToken::none()) const
    {
        return request_builder_detail::execute<T>(m_state, std::move(cancellation));
    }

    // Sends the request and calls `completion` once, on the main thread, never before this returns.
    std::shared_ptr<RequestTask> execute(std::function<void(Result)> completion) const
    {
        auto run = [](std::shared_ptr<RequestBuilderState> state, std::function<void(Result)> done) -> QCoro::Task<> {
            std::optional<Result> result;
            try {
                QCoro::Task<Response<T>> running = request_builder_detail::execute<T>(state, CancellationToken::none());
                Response<T> response = co_await std::move(running);
                result.emplace(std::in_place_index<0>, std::move(response));
            } catch (const ErrorResponse& error) {
                result.emplace(std::in_place_index<1>, error);
            }
            request_builder_detail::postToMainThread(
                [done = std::move(done), value = std::move(*result)]() mutable { done(std::move(value)); });
        };
        run(m_state, std::move(completion));
        return m_state->requestTask;
    }

private:
    void setHeader(const QString& name, const QString& value)
    {
        m_state->headers.insert(name, value);
        m_state->customHeaderNames.remove(name);
    }

    std::shared_ptr<RequestBuilderState> m_state;
};

} // namespace orvix
