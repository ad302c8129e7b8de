#pragma once

#include "APIHelper.h"
#include "Error.h"
#include "UploadBody.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace orvix {

// A request about to be sent: the encodings put the parameters into its URL or its body.
struct URLRequest {
    QUrl url;
    QByteArray method;
    // In the order they were set; a name is one header whatever its case, as in HTTP.
    QList<std::pair<QString, QString>> headers;
    // A file's bytes stay in the file until the request is sent.
    std::optional<UploadBody> body;

    std::optional<QString> header(const QString& name) const;
    void setHeader(const QString& name, const QString& value);
};

// Query items as the percent-encoded text of a URL's query.
QString encodedQuery(const QList<QueryItem>& items);

// Puts a request's parameters into it. Throws what keeps the request from being built (a file that cannot
// be opened or read from its start); the builder then reports it without sending. A file is read as the
// request goes out.
class ParameterEncoding {
public:
    virtual ~ParameterEncoding() = default;
    virtual URLRequest encode(URLRequest request, const std::optional<Parameters>& parameters) const = 0;
};

// The parameters as the URL's query, replacing any query it had (GET and HEAD).
class URLEncoding : public ParameterEncoding {
public:
    URLRequest encode(URLRequest request, const std::optional<Parameters>& parameters) const override;
};

// The bytes under "jsonData" as the body, with "Content-Type: application/json" unless one is set.
class JSONDataEncoding : public ParameterEncoding {
public:
    URLRequest encode(URLRequest request, const std::optional<Parameters>& parameters) const override;
    // {"jsonData": bytes}; none for absent or empty bytes.
    static std::optional<Parameters> encodingParameters(const std::optional<QByteArray>& jsonData);
};

// application/x-www-form-urlencoded: name=value pairs joined by "&".
class FormURLEncoding : public ParameterEncoding {
public:
    URLRequest encode(URLRequest request, const std::optional<Parameters>& parameters) const override;
};

// multipart/form-data: a part per value (a list gives a part per element), a file part per URL.
class FormDataEncoding : public ParameterEncoding {
public:
    using ContentTypeForFormPart = std::function<std::optional<QString>(const QUrl& fileURL)>;
    explicit FormDataEncoding(ContentTypeForFormPart contentTypeForFormPart)
        : m_contentTypeForFormPart(std::move(contentTypeForFormPart))
    {
    }
    URLRequest encode(URLRequest request, const std::optional<Parameters>& parameters) const override;

    // The MIME type of a file by its extension; "application/octet-stream" when none is known.
    static QString mimeType(const QUrl& fileURL);

private:
    ContentTypeForFormPart m_contentTypeForFormPart;
};

// The value under "body" (bytes, or a file's content) as the body.
class OctetStreamEncoding : public ParameterEncoding {
public:
    URLRequest encode(URLRequest request, const std::optional<Parameters>& parameters) const override;
};

// A file a part or body should carry could not be read.
class FileReadError : public Error {
public:
    FileReadError(QString fileName, QString reason) : fileName(std::move(fileName)), reason(std::move(reason)) { }
    QString fileName;
    QString reason;
    QString errorDescription() const override
    {
        return QStringLiteral("The file %1 could not be read: %2").arg(fileName, reason);
    }
};

} // namespace orvix
