#include "Coding.h"

#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace orvix {

DecodingError::DecodingError(Kind kind, QStringList codingPath, QString debugDescription)
    : kind(kind)
    , codingPath(std::move(codingPath))
    , debugDescription(std::move(debugDescription))
{
}

QString DecodingError::errorDescription() const
{
    switch (kind) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return QStringLiteral("The data couldn’t be read because it is missing.");
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        break;
    }
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

QString DecodingError::pathText() const
{
    return codingPath.join(QLatin1Char('.'));
}

EncodingError::EncodingError(QStringList codingPath, QString debugDescription)
    : codingPath(std::move(codingPath))
    , debugDescription(std::move(debugDescription))
{
}

QString EncodingError::errorDescription() const
{
    return QStringLiteral("The data couldn’t be written because it isn’t in the correct format.");
}

// ---------------------------------------------------------------------------

QString convertToSnakeCase(QStringView key)
{
    if (key.isEmpty())
        return QString();
    // Word boundaries: lower -> upper ("myURL" -> my|URL) and, inside a run of
    // capitals followed by a lower-case letter, before the last capital
    // ("URLProperty" -> URL|Property).
    QString out;
    out.reserve(key.size() + 8);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        if (i > 0 && c.isUpper()) {
            const QChar prev = key[i - 1];
            const bool nextIsLower = i + 1 < key.size() && key[i + 1].isLower();
            if (!prev.isUpper() || nextIsLower) {
                if (prev != QLatin1Char('_'))
                    out += QLatin1Char('_');
            }
        }
        out += c.toLower();
    }
    return out;
}

QString convertFromSnakeCase(QStringView key)
{
    if (key.isEmpty())
        return QString();
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    if (first == key.size())
        return key.toString(); // only underscores
    qsizetype last = key.size() - 1;
    while (last > first && key[last] == QLatin1Char('_'))
        --last;
    const QStringView middle = key.mid(first, last - first + 1);
    const QList<QStringView> parts = middle.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.size() <= 1)
        return key.toString();
    QString out = key.left(first).toString() + parts.first().toString();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString lower = parts[i].toString().toLower();
        out += lower.left(1).toUpper() + lower.mid(1);
    }
    out += key.mid(last + 1);
    return out;
}

// ---------------------------------------------------------------------------

namespace coding_detail {

QString describe(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("a dictionary");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

void throwTypeMismatch(const char* expected, const QJsonValue& found, const QStringList& path)
{
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(QLatin1String(expected), describe(found)));
}

} // namespace coding_detail

// ---------------------------------------------------------------------------

QJsonValue Coder<double>::encode(double v, const CodingOptions&, const QStringList& path)
{
    if (!std::isfinite(v))
        throw EncodingError(path, QStringLiteral("Unable to encode Double.%1 directly in JSON.").arg(v));
    return v;
}

double Coder<double>::decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
{
    if (!v.isDouble())
        coding_detail::throwTypeMismatch("Double", v, path);
    return v.toDouble();
}

qint64 Coder<qint64>::decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
{
    if (!v.isDouble())
        coding_detail::throwTypeMismatch("Int", v, path);
    const double d = v.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::trunc(d) != d || d >= limit || d < -limit) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
            QStringLiteral("Parsed JSON number <%1> does not fit in Int.").arg(d));
    }
    // Qt keeps integers parsed from text exactly; fall back to the double otherwise.
    return v.toInteger(static_cast<qint64>(d));
}

int Coder<int>::decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
{
    const qint64 wide = Coder<qint64>::decode(v, o, path);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
            QStringLiteral("Parsed JSON number <%1> does not fit in Int32.").arg(wide));
    }
    return static_cast<int>(wide);
}

QByteArray Coder<QByteArray>::decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
{
    if (!v.isString())
        coding_detail::throwTypeMismatch("Data", v, path);
    auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, path, QStringLiteral("Encountered Data is not valid Base64."));
    return result.decoded;
}

QJsonValue Coder<QUuid>::encode(const QUuid& v, const CodingOptions&, const QStringList&)
{
    return v.toString(QUuid::WithoutBraces).toUpper();
}

QUuid Coder<QUuid>::decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
{
    if (!v.isString())
        coding_detail::throwTypeMismatch("UUID", v, path);
    const QString text = v.toString();
    // Only the plain 36-character form is a UUID; braces are not.
    const QUuid uuid = text.size() == 36 ? QUuid::fromString(text) : QUuid();
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
            QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return uuid;
}

QUrl Coder<QUrl>::decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
{
    if (!v.isString())
        coding_detail::throwTypeMismatch("URL", v, path);
    const QString text = v.toString();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, path, QStringLiteral("Invalid URL string."));
    return url;
}

// ---------------------------------------------------------------------------

QJsonValue encodeDate(const QDateTime& date, DateCodingStrategy strategy)
{
    const QDateTime utc = date.toUTC();
    switch (strategy) {
    case DateCodingStrategy::deferredToDate:
        return utc.toMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset;
    case DateCodingStrategy::iso8601:
    case DateCodingStrategy::internetDateTime:
        return utc.toString(Qt::ISODate);
    case DateCodingStrategy::iso8601WithFractionalSeconds:
        return utc.toString(Qt::ISODateWithMs);
    case DateCodingStrategy::secondsSince1970:
        return utc.toMSecsSinceEpoch() / 1000.0;
    case DateCodingStrategy::millisecondsSince1970:
        return double(utc.toMSecsSinceEpoch());
    }
    return {};
}

QDateTime decodeDate(const QJsonValue& value, DateCodingStrategy strategy, const QStringList& path)
{
    auto fromSeconds = [](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
    };
    switch (strategy) {
    case DateCodingStrategy::deferredToDate:
    case DateCodingStrategy::secondsSince1970:
    case DateCodingStrategy::millisecondsSince1970: {
        if (!value.isDouble())
            coding_detail::throwTypeMismatch("Double", value, path);
        const double n = value.toDouble();
        if (strategy == DateCodingStrategy::deferredToDate)
            return fromSeconds(n + kReferenceDateOffset);
        if (strategy == DateCodingStrategy::secondsSince1970)
            return fromSeconds(n);
        return fromSeconds(n / 1000.0);
    }
    case DateCodingStrategy::iso8601:
    case DateCodingStrategy::iso8601WithFractionalSeconds:
    case DateCodingStrategy::internetDateTime: {
        if (!value.isString())
            coding_detail::throwTypeMismatch("String", value, path);
        const QString text = value.toString();
        // A date and a time with an explicit zone are required; Qt alone would
        // also take a bare date or a local time.
        static const QRegularExpression shape(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})$)"));
        static const QRegularExpression wholeSeconds(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:?\d{2})$)"));
        const QRegularExpression& expected = strategy == DateCodingStrategy::internetDateTime ? wholeSeconds : shape;
        QDateTime date;
        if (expected.match(text).hasMatch())
            date = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!date.isValid())
            throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                QStringLiteral("Expected date string to be ISO8601-formatted."));
        return date.toUTC();
    }
    }
    return {};
}

// ---------------------------------------------------------------------------

JsonDecoder::JsonDecoder(const QJsonValue& value, const CodingOptions& options, QStringList path)
    : m_options(options)
    , m_path(std::move(path))
{
    if (!value.isObject())
        coding_detail::throwTypeMismatch("Dictionary", value, m_path);
    m_object = value.toObject();
}

QString JsonDecoder::jsonKey(QAnyStringView key) const
{
    if (m_options.keys == KeyCodingStrategy::useDefaultKeys)
        return key.toString();
    // As the platform does it: JSON keys are converted from snake_case and then
    // compared with the field's key.
    for (auto it = m_object.begin(); it != m_object.end(); ++it) {
        if (QAnyStringView(convertFromSnakeCase(it.key())) == key)
            return it.key();
    }
    return key.toString();
}

bool JsonDecoder::contains(QAnyStringView key) const
{
    return m_object.contains(jsonKey(key));
}

QJsonValue JsonDecoder::value(QAnyStringView key) const
{
    if (m_options.keys != KeyCodingStrategy::useDefaultKeys)
        return m_object.value(jsonKey(key));
    // Field names are ASCII literals: looked up as they are, without making a QString of each.
    return key.visit([this, key](auto name) {
        using View = decltype(name);
        if constexpr (std::is_same_v<View, QStringView> || std::is_same_v<View, QLatin1StringView>) {
            return m_object.value(name);
        } else {
            if (std::all_of(name.begin(), name.end(), [](auto c) { return uchar(c) < 0x80; }))
                return m_object.value(QLatin1StringView(name.data(), name.size()));
            return m_object.value(key.toString());
        }
    });
}

QStringList JsonDecoder::pathTo(QAnyStringView key) const
{
    // Made for every field read, so with no list in between.
    QStringList path;
    path.reserve(m_path.size() + 1);
    path.append(m_path);
    path.append(key.toString());
    return path;
}

JsonEncoder::JsonEncoder(const CodingOptions& options, QStringList path) : m_options(options), m_path(std::move(path))
{
}

QString JsonEncoder::jsonKey(QAnyStringView key) const
{
    return m_options.keys == KeyCodingStrategy::snakeCase ? convertToSnakeCase(key.toString()) : key.toString();
}

QStringList JsonEncoder::pathTo(QAnyStringView key) const
{
    return m_path + QStringList{key.toString()};
}

// ---------------------------------------------------------------------------

QJsonValue parseJson(const QByteArray& data)
{
    // QJsonDocument reads only objects and arrays; wrapping takes single values too.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + data + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, {}, QStringLiteral("The given data was not valid JSON."));
    return document.array().first();
}

QByteArray serializeJson(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace orvix
