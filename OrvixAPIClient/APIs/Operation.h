#pragma once

#include "APIHelper.h"
#include "Coding.h"
#include "RequestBuilder.h"

#include <QString>

#include <exception>
#include <optional>

namespace orvix {

// What an operation puts into its request: the path (with "{name}" placeholders), its path values, query,
// header parameters and body. Absent values are never sent.
struct OperationRequest {
    HTTPMethod method = HTTPMethod::get;
    QString path;
    QList<std::pair<QString, QString>> pathParameters;
    QueryParameters query;
    OptionalParameters headers;
    std::optional<Parameters> parameters;
    bool requiresAuthentication = false;
    // Why the request must not go out (a path value that is not one segment, a body that is not JSON).
    std::exception_ptr buildError;

    // The record as the JSON body, with "Content-Type: application/json". A record that cannot be written
    // (a number that is not finite) fails the call before sending; nothing of it is printed.
    template <class Body>
    void setJsonBody(const std::optional<Body>& body)
    {
        headers.append({QStringLiteral("Content-Type"), parameter(QStringLiteral("application/json"))});
        if (!body)
            return;
        try {
            parameters = JSONDataEncoding::encodingParameters(encodeJson(*body));
        } catch (const EncodingError&) {
            buildError = std::current_exception();
        }
    }
    // The fields as a multipart form, with "Content-Type: multipart/form-data"; absent fields are dropped.
    void setMultipartForm(const OptionalParameters& fields);
};

namespace operation_detail {
struct Prepared {
    QString URLString;
    QHash<QString, QString> headers;
};
Prepared prepare(const OrvixAPIClientAPI& client, OperationRequest& operation);
} // namespace operation_detail

// The unsent builder of an operation's request.
template <class T>
RequestBuilder<T> makeRequestBuilder(OrvixAPIClientAPI& client, OperationRequest operation)
{
    operation_detail::Prepared prepared = operation_detail::prepare(client, operation);
    RequestBuilder<T> builder(client, operation.method, std::move(prepared.URLString), std::move(operation.parameters),
        std::move(prepared.headers), operation.requiresAuthentication);
    if (operation.buildError)
        builder.failBeforeSending(operation.buildError);
    return builder;
}

// Sends the request and gives the decoded body.
template <class T>
QCoro::Task<T> executeForBody(RequestBuilder<T> builder)
{
    QCoro::Task<Response<T>> running = builder.execute();
    Response<T> response = co_await std::move(running);
    co_return std::move(response.body);
}

// Sends the request of an operation that answers no body.
QCoro::Task<> executeWithoutBody(RequestBuilder<Empty> builder);

} // namespace orvix
