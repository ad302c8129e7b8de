#include "HttpStreamRequest.h"

#include "BackgroundProxyLookup.h"
#include "HttpReplyChecks.h"
#include "TransportError.h"

#include <QMutex>
#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace orvix {

// What the reply's handlers tell the waiting request: the answer's head, or why none came.
struct HttpStreamHead {
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::exception_ptr failure;
};

// Shared with the cancellation handlers, which may run on another thread.
struct HttpStreamState {
    QMutex lock;
    QNetworkReply* reply = nullptr; // cleared, under the lock, once the reply has finished
    bool cancelled = false;
    // Only on the request's own thread:
    bool timedOut = false;
    bool headSettled = false;
};

namespace {

using BodySink = AsyncStream<QByteArray>::Continuation;
using HeadSink = AsyncStream<HttpStreamHead>::Continuation;

// Queued: an abort finishes the reply at once, and its handlers must not run inside whoever asked.
void abortHttpStreamLater(HttpStreamState& state)
{
    QMutexLocker locker(&state.lock);
    if (state.reply)
        QMetaObject::invokeMethod(state.reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// A redirect's head is not the answer: Qt goes on to the next address (or fails the request).
bool isHttpRedirectToFollow(const QNetworkReply& reply, int status)
{
    const bool redirect
        = status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
    if (!redirect || !reply.hasRawHeader("Location"))
        return false;
    const QVariant policy = reply.request().attribute(QNetworkRequest::RedirectPolicyAttribute);
    const int effective = policy.isValid() ? policy.toInt() : int(reply.manager()->redirectPolicy());
    return effective != QNetworkRequest::ManualRedirectPolicy;
}

void watchHttpStream(QNetworkReply* reply, std::shared_ptr<HttpStreamState> state, BodySink body, HeadSink head,
    std::chrono::milliseconds timeout, QUrl address)
{
    // Before the head it limits the whole wait for it; from then on, the silence between two chunks.
    auto* silence = new QTimer(reply);
    silence->setSingleShot(true);
    silence->setInterval(timeout);
    QObject::connect(silence, &QTimer::timeout, reply, [state] {
        state->timedOut = true;
        abortHttpStreamLater(*state);
    });

    auto settleHead = [state, head, silence](QNetworkReply* r, bool finished) {
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (state->headSettled || !status.isValid() || (!finished && isHttpRedirectToFollow(*r, status.toInt())))
            return;
        state->headSettled = true;
        head.yield(HttpStreamHead{status.toInt(), r->rawHeaderPairs(), nullptr});
        silence->start();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, settleHead] { settleHead(reply, false); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, body, silence, settleHead] {
        settleHead(reply, false);
        if (!state->headSettled)
            return;
        body.yield(reply->readAll());
        silence->start();
    });

    QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
        silence->stop();
        bool cancelled = false;
        {
            QMutexLocker locker(&state->lock);
            state->reply = nullptr;
            cancelled = state->cancelled;
        }
        reply->deleteLater();
        const QNetworkReply::NetworkError error = reply->error();
        std::exception_ptr failure;
        if (cancelled)
            failure = std::make_exception_ptr(CancellationError());
        else if (state->timedOut)
            failure = std::make_exception_ptr(
                TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."), address));
        else if (httpreply::isTransportFailure(error))
            failure = std::make_exception_ptr(
                TransportError(error, httpreply::describeTransportFailure(*reply, address), address));

        if (!state->headSettled) {
            if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !cancelled
                && !state->timedOut) {
                failure = error == QNetworkReply::NoError || httpreply::isUnreadableAnswer(error)
                    ? std::make_exception_ptr(NotHttpResponseError())
                    : std::make_exception_ptr(
                        TransportError(error, httpreply::describeTransportFailure(*reply, address), address));
            }
            if (failure) {
                head.yield(HttpStreamHead{0, {}, failure});
                body.finish();
                return;
            }
            settleHead(reply, true);
        }
        // An aborted reply is closed and has nothing left to read.
        const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
        if (!rest.isEmpty())
            body.yield(rest);
        if (failure)
            body.finish(failure);
        else
            body.finish();
    });

    // The session went away with the request still open: nothing more will come.
    QObject::connect(reply, &QObject::destroyed, [state, head, body, address] {
        {
            QMutexLocker locker(&state->lock);
            state->reply = nullptr;
        }
        const auto abandoned = std::make_exception_ptr(TransportError(
            QNetworkReply::OperationCanceledError, QStringLiteral("The request was abandoned."), address));
        head.yield(HttpStreamHead{0, {}, abandoned});
        body.finish(abandoned);
    });

    body.onTermination([state](AsyncStream<QByteArray>::Termination how) {
        if (how == AsyncStream<QByteArray>::Termination::cancelled)
            abortHttpStreamLater(*state);
    });
    silence->start();
}

} // namespace

QByteArray HttpStreamingResponse::header(QByteArrayView name) const
{
    return httpreply::headerNamed(headers, name);
}

QCoro::Task<HttpStreamingResponse> openHttpStream(QNetworkAccessManager& session, QNetworkRequest request,
    QByteArray method, QByteArray body, HttpRequestOptions options)
{
    options.cancellation.checkCancellation();
    if (options.carriesCredential)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QUrl address = request.url();
    // Qt asks the proxy factory on this thread as the request starts: the answer is looked up elsewhere first.
    QCoro::Task<void> proxies = prepareProxiesFor(session, address);
    co_await std::move(proxies);
    options.cancellation.checkCancellation();

    auto bodyChannel = AsyncStream<QByteArray>::makeStream();
    auto headChannel = AsyncStream<HttpStreamHead>::makeStream();
    auto state = std::make_shared<HttpStreamState>();
    httpreply::approveRedirectsOnceTheirProxiesAreKnown(request, session);
    QNetworkReply* reply = session.sendCustomRequest(request, method, body);
    httpreply::followRedirectsOnceTheirProxiesAreKnown(session, reply);
    reply->setReadBufferSize(options.readBufferSize);
    // Qt's HTTP thread hears of the limit only through a notice sent once the request has started there; the
    // request starts on the next turn of the event loop, so the limit is said again right after it.
    if (options.readBufferSize > 0)
        QTimer::singleShot(0, reply, [reply] { reply->setReadBufferSize(reply->readBufferSize()); });
    state->reply = reply;
    watchHttpStream(reply, state, bodyChannel.second, headChannel.second, options.timeout, address);
    options.cancellation.onCancel([state] {
        {
            QMutexLocker locker(&state->lock);
            state->cancelled = true;
        }
        abortHttpStreamLater(*state);
    });

    QCoro::Task<std::optional<HttpStreamHead>> arriving = headChannel.first.next();
    std::optional<HttpStreamHead> head = co_await std::move(arriving);
    if (!head)
        throw TransportError(
            QNetworkReply::OperationCanceledError, QStringLiteral("The request was abandoned."), address);
    if (head->failure)
        std::rethrow_exception(head->failure);
    co_return HttpStreamingResponse{head->statusCode, std::move(head->headers), std::move(bodyChannel.first)};
}

QCoro::Task<QByteArray> readAll(AsyncStream<QByteArray>& body)
{
    QByteArray all;
    while (true) {
        QCoro::Task<std::optional<QByteArray>> pending = body.next();
        std::optional<QByteArray> chunk = co_await std::move(pending);
        if (!chunk)
            co_return all;
        all += *chunk;
    }
}

} // namespace orvix
