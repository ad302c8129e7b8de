/*
 * Turns a builder's shared state into one HTTP exchange and, for downloads, into a file under the
 * cache folder. send() picks an encoding, has buildRequest() assemble the URL, headers and body,
 * then awaits the transport while RequestTask holds the token that can abort it. Failures to
 * build, to get an answer or to get a successful status leave as ErrorResponse with differing
 * codes. The answer goes back as a SentRequest, which saveDownload() needs whole: the URL path and
 * the response headers name the file, the body fills it.
 */
#include "RequestBuilder.h"

#include "StorageContainment.h"
#include "TransportError.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace orvix {

namespace {

struct HttpMethodName {
    HTTPMethod method;
    const char* name;
};
// Read in both directions, by rawValue() and httpMethod(), so one entry here serves both.
constexpr HttpMethodName kHttpMethodNames[] = {
    {HTTPMethod::options, "OPTIONS"},
    {HTTPMethod::get, "GET"},
    {HTTPMethod::head, "HEAD"},
    {HTTPMethod::post, "POST"},
    {HTTPMethod::put, "PUT"},
    {HTTPMethod::patch, "PATCH"},
    {HTTPMethod::delete_, "DELETE"},
    {HTTPMethod::trace, "TRACE"},
    {HTTPMethod::connect, "CONNECT"},
};

// A file of the download could not be written.
class FileWriteError : public Error {
public:
    explicit FileWriteError(QString reason) : reason(std::move(reason)) { }
    QString reason;
    QString errorDescription() const override { return QStringLiteral("The download was not saved: ") + reason; }
};

// Taken for an argument that already is an exception_ptr, since a plain function wins over the
// template below on an equal match; the stored exception is not wrapped a second time.
ErrorResponse notBuilt(std::exception_ptr error)
{
    return ErrorResponse(415, std::nullopt, std::nullopt, std::move(error));
}

// Keeps the concrete type E in the exception_ptr, so a handler that rethrows it can still catch
// that type.
template <class E>
ErrorResponse notBuilt(E error)
{
    return notBuilt(std::make_exception_ptr(std::move(error)));
}

// The encoding the request's method and Content-Type call for. An unknown family is a programming error:
// no operation sends one.
std::unique_ptr<ParameterEncoding> encodingFor(const RequestBuilderState& state)
{
    // Decided before the Content-Type is looked at: a GET uses URLEncoding even when its headers
    // say application/json.
    if (state.method == HTTPMethod::get || state.method == HTTPMethod::head)
        return std::make_unique<URLEncoding>();
    // A request without a Content-Type counts as JSON. The tests below compare prefixes, so
    // parameters may follow, as in "application/json; charset=utf-8".
    const QString contentType = state.headers.value(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    if (contentType.startsWith(u"application/json"))
        return std::make_unique<JSONDataEncoding>();
    if (contentType.startsWith(u"multipart/form-data"))
        return std::make_unique<FormDataEncoding>([](const QUrl&) { return std::optional<QString>(); });
    if (contentType.startsWith(u"application/x-www-form-urlencoded"))
        return std::make_unique<FormURLEncoding>();
    if (contentType.startsWith(u"application/octet-stream"))
        return std::make_unique<OctetStreamEncoding>();
    // Ends the process, which is why no return follows.
    qFatal("Unsupported Media Type - %s", qPrintable(contentType));
}

// The request as it goes out; throws the ErrorResponse of a request that cannot be built.
URLRequest buildRequest(const RequestBuilderState& state, const ParameterEncoding& encoding)
{
    // Comes first, so the operation's own reason is reported even when the address is unusable
    // too.
    if (state.buildError)
        throw notBuilt(state.buildError);
    if (state.client->basePath().isEmpty())
        throw notBuilt(RequestNotBuiltError(QStringLiteral("No backend is configured.")));
    URLRequest request;
    request.url = QUrl(state.URLString, QUrl::StrictMode);
    // A text such as "/v1/jobs" parses as a valid URL but has no scheme, so the relative test is
    // what turns it away.
    if (state.URLString.isEmpty() || !request.url.isValid() || request.url.isRelative())
        throw notBuilt(DownloadException(DownloadException::Kind::requestMissingURL));
    request.method = rawValue(state.method);

    // The custom headers as they are now, then the builder's over them; none of them for another address.
    QHash<QString, QString> headers;
    // Asked again at sending, because the backend may have been configured differently when the
    // builder was made.
    const bool toBackend = state.client->isConfiguredBackend(request.url);
    if (toBackend)
        headers = state.client->customHeaders();
    // For another address, a name still listed in customHeaderNames is skipped; one set later
    // through addHeader() has left that set and is sent. For the backend, the builder's value
    // replaces the current custom one of the same name.
    for (auto it = state.headers.begin(); it != state.headers.end(); ++it) {
        if (toBackend || !state.customHeaderNames.contains(it.key()))
            headers.insert(it.key(), it.value());
    }
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setHeader(it.key(), it.value());
    try {
        return encoding.encode(std::move(request), state.parameters);
    } catch (const Error&) {
        // Wraps the encoder's exception unchanged, so the 415 response still carries the cause.
        throw notBuilt(std::current_exception());
    }
}

ResponseHead headOf(const HttpResponse& response)
{
    ResponseHead head;
    head.statusCode = response.statusCode;
    // The first of several headers with the same name is kept; later ones are ignored.
    for (const auto& [name, value] : response.headers) {
        const QString key = QString::fromLatin1(name);
        if (!head.headers.contains(key))
            head.headers.insert(key, QString::fromUtf8(value));
    }
    return head;
}

// The name a Content-Disposition value gives, reduced to its last path component.
std::optional<QString> fileNameFromContentDisposition(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    // For attachment; filename="a/b.wav" the second piece matches, loses the nine characters of
    // filename= and its quotes, and is cut after the last slash, giving b.wav. Without a slash
    // lastIndexOf() gives -1, so the cut starts at 0 and keeps the whole name.
    for (const QString& piece : value->split(u';')) {
        if (!piece.contains(u"filename="))
            continue;
        QString name = piece;
        name.remove(name.indexOf(u"filename="), 9);
        name.remove(u'"');
        name = name.trimmed();
        name = name.mid(name.lastIndexOf(u'/') + 1);
        // These would name a folder instead of a file, so the caller falls back to a generated
        // name.
        if (name.isEmpty() || name == u"." || name == u"..")
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

} // namespace

QByteArray rawValue(HTTPMethod method)
{
    for (const HttpMethodName& entry : kHttpMethodNames) {
        if (entry.method == method)
            return entry.name;
    }
    return {};
}

std::optional<HTTPMethod> httpMethod(QStringView rawValue)
{
    for (const HttpMethodName& entry : kHttpMethodNames) {
        if (rawValue == QLatin1StringView(entry.name))
            return entry.method;
    }
    return std::nullopt;
}

// The mutex is recursive, so a finish() reached on this thread while the token is being cancelled
// can lock it again.
void RequestTask::cancel()
{
    QMutexLocker locker(&m_lock);
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

void RequestTask::start(CancellationToken running)
{
    QMutexLocker locker(&m_lock);
    m_task = std::move(running);
}

void RequestTask::finish()
{
    QMutexLocker locker(&m_lock);
    m_task.reset();
}

namespace request_builder_detail {

QCoro::Task<SentRequest> send(std::shared_ptr<RequestBuilderState> state, CancellationToken cancellation)
{
    // Checked before anything is built, so an early cancellation surfaces as CancellationError and
    // not as a 415.
    cancellation.checkCancellation();
    const std::unique_ptr<ParameterEncoding> encoding = encodingFor(*state);
    URLRequest request = buildRequest(*state, *encoding);

    // Held by raw pointer in the state: the client must outlive the call, including the time it is
    // suspended.
    OrvixAPIClientAPI& client = *state->client;
    const OrvixAPIClientAPI::Timeouts timeouts = client.timeouts();
    QNetworkRequest outgoing(request.url);
    for (const auto& [name, value] : request.headers) {
        // An empty value is still sent: Qt drops a header only for a null one.
        const QByteArray bytes = value.isEmpty() ? QByteArray("") : value.toUtf8();
        outgoing.setRawHeader(name.toUtf8(), bytes);
    }
    outgoing.setTransferTimeout(int(timeouts.inactivityTimeout.count()));
    // The id travels with the request as an attribute and links it to the credential registered
    // here; forgetChallengeCredential() ends that link after the exchange.
    const quint64 challengeId = client.registerChallengeCredential(state->credential);
    outgoing.setAttribute(OrvixAPIClientAPI::challengeTag(), challengeId);

    // The caller's cancellation and the task handle both end the running request.
    CancellationToken running;
    // Stored before the hook is attached, because RequestTask::cancel() does nothing without a
    // token. The hook owns the handle, and after finish() a late cancellation finds no token.
    state->requestTask->start(running);
    cancellation.onCancel([task = state->requestTask] { task->cancel(); });

    HttpRequestOptions options;
    options.timeout = timeouts.timeout;
    options.cancellation = running;
    options.carriesCredential = true;
    // Errors are kept here instead of leaving from the handlers, so the credential and the task
    // handle are released before the failure is rethrown.
    std::exception_ptr failure;
    std::optional<HttpResponse> answer;
    try {
        QCoro::Task<HttpResponse> exchange
            = sendHttpRequest(client.session(), outgoing, request.method, request.body.value_or(UploadBody()), options);
        answer = co_await std::move(exchange);
    } catch (const NotHttpResponseError&) {
        failure = std::make_exception_ptr(ErrorResponse(-2, std::nullopt, std::nullopt,
            std::make_exception_ptr(
                DecodableRequestBuilderError(DecodableRequestBuilderError::Kind::nilHTTPResponse))));
    } catch (const Error&) {
        // A transport failure, a time-out, or the request cancelled while it ran.
        failure = std::make_exception_ptr(ErrorResponse(-1, std::nullopt, std::nullopt, std::current_exception()));
    }
    client.forgetChallengeCredential(challengeId);
    state->requestTask->finish();
    if (failure)
        std::rethrow_exception(failure);

    SentRequest sent{std::move(request), std::move(*answer), {}};
    sent.head = headOf(sent.response);
    // The client decides which statuses count as success. Any other throws with the body and
    // headers attached, so callers can read the server's explanation.
    if (!client.successfulStatusCodeRange().contains(sent.response.statusCode)) {
        throw ErrorResponse(sent.response.statusCode, sent.response.body, sent.head,
            std::make_exception_ptr(
                DecodableRequestBuilderError(DecodableRequestBuilderError::Kind::unsuccessfulHTTPStatusCode)));
    }
    co_return sent;
}

QUrl saveDownload(const SentRequest& sent)
{
    using Kind = DownloadException::Kind;
    if (sent.response.body.isEmpty())
        throw DownloadException(Kind::responseDataMissing);
    const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cacheFolder.isEmpty() || !QDir().mkpath(cacheFolder))
        throw DownloadException(Kind::responseFailed);
    if (!sent.request.url.isValid())
        throw DownloadException(Kind::requestMissingURL);
    // Decoded before the path is cleaned, so an encoded %2e%2e is treated like a plain "..".
    QString relativePath = sent.request.url.path(QUrl::FullyDecoded);
    if (relativePath.startsWith(u'/'))
        relativePath.remove(0, 1);
    const std::optional<QString> name
        = fileNameFromContentDisposition(sent.head.headers.contains(QStringLiteral("Content-Disposition"))
                ? std::optional(sent.head.headers.value(QStringLiteral("Content-Disposition")))
                : std::nullopt);
    // A generated name is new each time, so unnamed downloads do not replace each other; a named
    // one from the same URL path replaces the earlier file.
    const QString suffix = name
        ? u'/' + *name
        : QStringLiteral("/tmp.OrvixAPIClient.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    // The server's path and name decide where the file goes: never outside the cache folder, whatever
    // "..", slashes or links they hold.
    const QString root = QDir::cleanPath(cacheFolder);
    // With the root /c, the path v1/files/7 and the name a.wav this gives /c/v1/files/7/a.wav,
    // while ../x with the same name gives /x/a.wav and is refused below. The slash in the prefix
    // test keeps a sibling such as /cache2 from passing for /cache.
    const QString target = QDir::cleanPath(root + u'/' + relativePath + suffix);
    if (!target.startsWith(root + u'/'))
        throw DownloadException(Kind::requestMissingPath);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw FileWriteError(QStringLiteral("its folder could not be made"));
    if (!StorageContainment({root}).contains(target) || QFileInfo(target).isDir())
        throw DownloadException(Kind::requestMissingPath);

    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // existing target as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(sent.response.body) != sent.response.body.size()
        || !file.commit())
        throw FileWriteError(file.errorString());
    return QUrl::fromLocalFile(target);
}

// Queued even when called on the main thread, so the work runs from the event loop after the
// caller has returned. The application object must exist.
void postToMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace request_builder_detail

} // namespace orvix
