#include "HttpRequest.h"

#include "BackgroundProxyLookup.h"
#include "HttpReplyChecks.h"
#include "TransportError.h"

#include <QCoroSignal>
#include <QMutex>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace orvix {

// Shared with a cancellation handler, which may run on another thread after the request is over. Outside
// the anonymous namespace because the coroutine's frame holds it.
struct HttpExchangeState {
    QMutex lock;
    QNetworkReply* reply = nullptr; // cleared, under the lock, before the reply is deleted
    bool cancelled = false;
    bool timedOut = false; // only on the request's own thread
};

namespace httpreply {

void approveRedirectsOnceTheirProxiesAreKnown(QNetworkRequest& request, const QNetworkAccessManager& session)
{
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    const int effective = policy.isValid() ? policy.toInt() : int(session.redirectPolicy());
    if (effective == QNetworkRequest::NoLessSafeRedirectPolicy && BackgroundProxyFactory::installed())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

namespace {

QCoro::Task<void> followOnceProxiesAreKnown(QNetworkAccessManager& session, QPointer<QNetworkReply> reply, QUrl to)
{
    try {
        QCoro::Task<void> proxies = prepareProxiesFor(session, to);
        co_await std::move(proxies);
    } catch (const TransportError&) {
        co_return;
    }
    if (reply && !reply->isFinished())
        emit reply->redirectAllowed();
}

} // namespace

void followRedirectsOnceTheirProxiesAreKnown(QNetworkAccessManager& session, QNetworkReply* reply)
{
    if (reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
        != QNetworkRequest::UserVerifiedRedirectPolicy)
        return;
    auto at = std::make_shared<QUrl>(reply->request().url());
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&session, reply, at](const QUrl& to) {
        // The default rule, which Qt leaves to whoever approves: no secure address goes on to a plain one.
        if (at->scheme() == u"https" && to.scheme() == u"http") {
            reply->abort();
            return;
        }
        *at = to;
        QCoro::Task<void> following = followOnceProxiesAreKnown(session, reply, to);
    });
}

QString describeTransportFailure(const QNetworkReply& reply, const QUrl& address)
{
    QString text = reply.errorString();
    const QUrl bare = address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    for (const QString& form : {address.toString(), QString::fromUtf8(address.toEncoded()),
             QString::fromUtf8(address.toEncoded(QUrl::FullyEncoded)), bare.toString(), address.query(),
             address.query(QUrl::FullyEncoded)}) {
        if (!form.isEmpty())
            text.replace(form, QStringLiteral("the server"));
    }
    return text;
}

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolFailure;
}

bool isUnreadableAnswer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ProtocolFailure
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolInvalidOperationError;
}

QByteArray headerNamed(const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace httpreply

QByteArray HttpResponse::header(QByteArrayView name) const
{
    return httpreply::headerNamed(headers, name);
}

std::optional<QString> HttpResponse::utf8Body() const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {

// A body of one array goes to Qt as it is. Any other is a random-access device over its pieces, which Qt reads a
// block at a time as the socket takes them, without gathering it first; the reply owns the device, so it lives
// as long as Qt may read it.
QNetworkReply* startHttpExchange(
    QNetworkAccessManager& session, QNetworkRequest& request, const QByteArray& method, const UploadBody& body)
{
    if (body.isContiguous())
        return session.sendCustomRequest(request, method, body.toByteArray());
    std::unique_ptr<QIODevice> device = body.openDevice();
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    QNetworkReply* reply = session.sendCustomRequest(request, method, device.get());
    device.release()->setParent(reply);
    return reply;
}

} // namespace

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager& session, QNetworkRequest request, QByteArray method,
    UploadBody body, HttpRequestOptions options)
{
    options.cancellation.checkCancellation();
    if (options.carriesCredential)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QUrl address = request.url();
    // Qt asks the proxy factory on this thread as the request starts: the answer is looked up elsewhere first.
    QCoro::Task<void> proxies = prepareProxiesFor(session, address);
    co_await std::move(proxies);
    options.cancellation.checkCancellation();

    httpreply::approveRedirectsOnceTheirProxiesAreKnown(request, session);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        startHttpExchange(session, request, method, body), [](QNetworkReply* r) { r->deleteLater(); });
    httpreply::followRedirectsOnceTheirProxiesAreKnown(session, reply.get());
    auto state = std::make_shared<HttpExchangeState>();
    state->reply = reply.get();
    options.cancellation.onCancel([state] {
        QMutexLocker locker(&state->lock);
        state->cancelled = true;
        if (state->reply)
            QMetaObject::invokeMethod(state->reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    // The abort is queued: it resumes this coroutine, which must not end inside the timer's own signal.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [state, r = reply.get()] {
        state->timedOut = true;
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    deadline.start(options.timeout);

    if (!reply->isFinished()) {
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await std::move(finished);
    }
    deadline.stop();
    {
        QMutexLocker locker(&state->lock);
        state->reply = nullptr;
        if (state->cancelled)
            throw CancellationError();
    }
    if (state->timedOut)
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."), address);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::NoError || httpreply::isUnreadableAnswer(reply->error()))
            throw NotHttpResponseError();
        throw TransportError(reply->error(), httpreply::describeTransportFailure(*reply, address), address);
    }
    // A connection that breaks after the status line leaves part of a body: no answer to trust.
    if (httpreply::isTransportFailure(reply->error()))
        throw TransportError(reply->error(), httpreply::describeTransportFailure(*reply, address), address);

    HttpResponse response;
    response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}

} // namespace orvix
