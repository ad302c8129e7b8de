#include "APIs/Operation.h"

namespace orvix {

namespace {

bool isSingleSegment(const QString& value)
{
    return !value.isEmpty() && value != u"." && value != u"..";
}

} // namespace

void OperationRequest::setMultipartForm(const OptionalParameters& fields)
{
    headers.append({QStringLiteral("Content-Type"), parameter(QStringLiteral("multipart/form-data"))});
    parameters = APIHelper::convertBoolToString(APIHelper::rejectNil(fields));
}

operation_detail::Prepared operation_detail::prepare(const OrvixAPIClientAPI& client, OperationRequest& operation)
{
    // Each value is exactly one segment: "/" and "%" are escaped like every other reserved character, and a
    // value that would name no segment or a parent ("", ".", "..") is refused, so no value moves the path.
    QString path = operation.path;
    for (const auto& [name, value] : operation.pathParameters) {
        if (!isSingleSegment(value) && !operation.buildError) {
            operation.buildError = std::make_exception_ptr(
                RequestNotBuiltError(QStringLiteral("The value of %1 is not one path segment.").arg(name)));
        }
        path.replace(u'{' + name + u'}', QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    Prepared prepared;
    prepared.URLString = client.basePath() + path;
    if (!operation.query.isEmpty()) {
        QUrl url(prepared.URLString, QUrl::StrictMode);
        // An address that does not parse is refused when the request is sent, so it never goes out without
        // its query.
        if (url.isValid()) {
            const std::optional<QList<QueryItem>> items = APIHelper::mapValuesToQueryItems(operation.query);
            if (items)
                url.setQuery(encodedQuery(*items), QUrl::TolerantMode);
            else
                url.setQuery(QString());
            prepared.URLString = url.toString(QUrl::FullyEncoded);
        }
    }
    prepared.headers = APIHelper::rejectNilHeaders(operation.headers);
    return prepared;
}

QCoro::Task<> executeWithoutBody(RequestBuilder<Empty> builder)
{
    QCoro::Task<Response<Empty>> running = builder.execute();
    co_await std::move(running);
}

} // namespace orvix
