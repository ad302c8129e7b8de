/*
 * Builds a request's query or body from named parameters, with one class per way of encoding. Each
 * encode() takes the request by value and returns the changed copy, so a throw while a file is
 * opened leaves the caller's request as it was. The query and form encodings first flatten the
 * parameters through APIHelper; the multipart encoding walks them itself and turns each value into
 * a part; the JSON and octet-stream encodings look for one fixed name and ignore the rest.
 */
#include "ParameterEncoding.h"

#include "MultipartFormWriter.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QUuid>

namespace orvix {

namespace {

// The form serializer of the URL standard: a space as "+", every byte but letters, digits and "*-._" escaped.
QByteArray formEncoded(const QString& text)
{
    QByteArray out;
    for (const char byte : text.toUtf8()) {
        // Where char is signed, a byte above 0x7F would be negative; as unsigned it gives two hex
        // digits, so "é" (C3 A9) becomes %C3%A9 and a line feed %0A.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_')
            out += char(c);
        else if (c == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

// Names inside a part's quoted header values (RFC 7578): a quote or backslash escaped, line breaks dropped,
// so no name can end its header early or add one.
QString quotedPartName(QString name)
{
    name.remove(u'\r');
    name.remove(u'\n');
    // The backslash goes first: in the other order the backslash added before a quote would be
    // doubled and the quote left bare.
    name.replace(u'\\', QStringLiteral("\\\\"));
    name.replace(u'"', QStringLiteral("\\\""));
    return name;
}

// The file as a body piece, read only as the request is sent: a recording is never whole in memory. One that is
// cut short by then fails the upload instead of going out short.
UploadBody fileBody(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile())
        throw FileReadError(fileURL.fileName(), QStringLiteral("it is not a local file"));
    try {
        return UploadBody::file(fileURL.toLocalFile());
    } catch (const UploadFileError& error) {
        // Rethrown as FileReadError, so both failures reach the caller as one type.
        throw FileReadError(fileURL.fileName(), error.reason);
    }
}

// Takes whole numbers, doubles and booleans only; text, bytes and files must be handled before,
// since std::get<bool> throws for them. A double gets the fewest digits that read back the same,
// so 0.1 stays "0.1".
QByteArray numberText(const ParameterScalar& value)
{
    if (const qint64* whole = std::get_if<qint64>(&value))
        return QByteArray::number(*whole);
    if (const double* number = std::get_if<double>(&value))
        return QString::number(*number, 'g', QLocale::FloatingPointShortest).toUtf8();
    return std::get<bool>(value) ? "1" : "0";
}

void appendFormPart(MultipartFormWriter& form, const QString& key, const ParameterScalar& element,
    const FormDataEncoding::ContentTypeForFormPart& contentTypeForFormPart)
{
    const QString name = quotedPartName(key);
    if (const QUrl* file = std::get_if<QUrl>(&element)) {
        // Made before the form is touched, so a file that fails here adds no part.
        const UploadBody data = fileBody(*file);
        const std::optional<QString> asked = contentTypeForFormPart ? contentTypeForFormPart(*file) : std::nullopt;
        const QString contentType = asked.value_or(FormDataEncoding::mimeType(*file));
        form.addFile(name, quotedPartName(file->fileName()), contentType.toUtf8(), data);
    } else if (const QString* text = std::get_if<QString>(&element)) {
        form.addField(name, *text);
    } else if (const QByteArray* bytes = std::get_if<QByteArray>(&element)) {
        form.addField(name, *bytes);
    } else {
        form.addField(name, numberText(element));
    }
}

} // namespace

QString encodedQuery(const QList<QueryItem>& items)
{
    // Everything but the unreserved characters is escaped, so a value's "&", "=" or "+" stays inside it.
    QByteArray text;
    for (const QueryItem& item : items) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(item.name);
        // An item without a value is written as its bare name, while an empty value keeps the "=":
        // a with "x&y" and b without a value give a=x%26y&b.
        if (item.value)
            text += '=' + QUrl::toPercentEncoding(*item.value);
    }
    return QString::fromLatin1(text);
}

std::optional<QString> URLRequest::header(const QString& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void URLRequest::setHeader(const QString& name, const QString& value)
{
    for (auto& [key, current] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            // The place in the list and the first spelling of the name stay; only the value
            // changes.
            current = value;
            return;
        }
    }
    headers.append({name, value});
}

URLRequest URLEncoding::encode(URLRequest request, const std::optional<Parameters>& parameters) const
{
    if (!parameters || parameters->isEmpty())
        return request;
    OptionalParameters values;
    for (const auto& [name, value] : *parameters)
        values.append({name, value});
    const std::optional<QList<QueryItem>> items = APIHelper::mapValuesToQueryItems(values);
    // When the mapping gives no items, a null string removes the query altogether; having no
    // parameters, as above, keeps the old one.
    if (items)
        request.url.setQuery(encodedQuery(*items), QUrl::TolerantMode);
    else
        request.url.setQuery(QString());
    return request;
}

URLRequest JSONDataEncoding::encode(URLRequest request, const std::optional<Parameters>& parameters) const
{
    if (!parameters)
        return request;
    for (const auto& [name, value] : *parameters) {
        if (name != u"jsonData")
            continue;
        const auto* scalar = std::get_if<ParameterScalar>(&value);
        const QByteArray* bytes = scalar ? std::get_if<QByteArray>(scalar) : nullptr;
        // Anything but non-empty bytes under the name ends the search with the request unchanged,
        // Content-Type included.
        if (!bytes || bytes->isEmpty())
            return request;
        if (!request.header(QStringLiteral("Content-Type")))
            request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.body = *bytes;
        return request;
    }
    return request;
}

std::optional<Parameters> JSONDataEncoding::encodingParameters(const std::optional<QByteArray>& jsonData)
{
    if (!jsonData || jsonData->isEmpty())
        return std::nullopt;
    return Parameters{{QStringLiteral("jsonData"), ParameterScalar(*jsonData)}};
}

URLRequest FormURLEncoding::encode(URLRequest request, const std::optional<Parameters>& parameters) const
{
    OptionalParameters values;
    for (const auto& [name, value] : parameters.value_or(Parameters{}))
        values.append({name, value});
    const std::optional<QList<QueryItem>> items = APIHelper::mapValuesToQueryItems(values);
    // Set before the items are checked, so the type is present even when there is no body to
    // write; a type the caller chose is kept.
    if (!request.header(QStringLiteral("Content-Type")))
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    if (!items)
        return request;
    QByteArray body;
    for (const QueryItem& item : *items) {
        if (!body.isEmpty())
            body += '&';
        // Unlike in the query, an item without a value still gets its "=": b becomes b=.
        body += formEncoded(item.name) + '=' + formEncoded(item.value.value_or(QString()));
    }
    request.body = body;
    return request;
}

URLRequest FormDataEncoding::encode(URLRequest request, const std::optional<Parameters>& parameters) const
{
    if (!parameters || parameters->isEmpty())
        return request;
    MultipartFormWriter form("Boundary-" + MultipartFormWriter::newBoundary());
    for (const auto& [key, value] : *parameters) {
        if (const auto* list = std::get_if<ParameterList>(&value)) {
            for (const std::optional<ParameterScalar>& element : *list) {
                // Unset elements give no part, so a list of three with one unset adds two.
                if (element)
                    appendFormPart(form, key, *element, m_contentTypeForFormPart);
            }
        } else {
            appendFormPart(form, key, std::get<ParameterScalar>(value), m_contentTypeForFormPart);
        }
    }
    // Replaces even a Content-Type the caller set: the receiver can split the parts only by the
    // boundary of this very form.
    request.setHeader(QStringLiteral("Content-Type"), QString::fromLatin1(form.contentType()));
    request.body = form.uploadBody();
    return request;
}

QString FormDataEncoding::mimeType(const QUrl& fileURL)
{
    static const QMimeDatabase database;
    // Matched by name only, so the file is not opened and need not exist.
    const QMimeType type = database.mimeTypeForFile(fileURL.fileName(), QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

URLRequest OctetStreamEncoding::encode(URLRequest request, const std::optional<Parameters>& parameters) const
{
    if (!parameters)
        return request;
    for (const auto& [name, value] : *parameters) {
        if (name != u"body")
            continue;
        if (!request.header(QStringLiteral("Content-Type")))
            request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
        // The value must be bytes or a file URL: any other kind ends the program through qFatal.
        const auto* scalar = std::get_if<ParameterScalar>(&value);
        if (const QUrl* file = scalar ? std::get_if<QUrl>(scalar) : nullptr)
            request.body = fileBody(*file);
        else if (const QByteArray* bytes = scalar ? std::get_if<QByteArray>(scalar) : nullptr)
            request.body = *bytes;
        else
            qFatal("Unprocessable body %s", qPrintable(name));
        return request;
    }
    return request;
}

} // namespace orvix
