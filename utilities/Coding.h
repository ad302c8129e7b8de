#pragma once

#include "Error.h"
#include "RawEnum.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <concepts>
#include <optional>
#include <tuple>
#include <type_traits>

// JSON coding of records.
//
// A record is a plain struct that lists its coded fields once, in declaration
// order, as a table of (JSON key, member):
//
//     struct ModelConfig {
//         QString modelId;
//         std::optional<QString> accessTypeRaw;
//         bool operator==(const ModelConfig&) const = default;
//         static constexpr auto codingFields() {
//             return std::tuple{orvix::field("modelId", &ModelConfig::modelId),
//                               orvix::field("accessTypeRaw", &ModelConfig::accessTypeRaw)};
//         }
//     };
//
// orvix::fromJson<ModelConfig>(value) and orvix::toJson(config) then follow
// the rules every record shares: a required field that is missing, null or of
// the wrong type fails the whole record with a DecodingError naming its coding
// path; a std::optional field that is missing or null is absent and is written
// only when present; unknown keys are ignored. A record with rules of its own
// declares `static T decode(const JsonDecoder&)` and
// `void encode(JsonEncoder&) const` instead of the table.

namespace orvix {

class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, QStringList codingPath, QString debugDescription);

    Kind kind;
    QStringList codingPath;
    QString debugDescription;

    QString errorDescription() const override;
    // The coding path as "a.b.Index 2.c", for logs and tests.
    QString pathText() const;
};

class EncodingError : public Error {
public:
    EncodingError(QStringList codingPath, QString debugDescription);
    QStringList codingPath;
    QString debugDescription;
    QString errorDescription() const override;
};

enum class DateCodingStrategy {
    deferredToDate, // seconds since 2001-01-01T00:00:00Z as a number (the platform default)
    iso8601, // "2024-05-01T10:20:30Z"; decoding also takes fractional seconds
    iso8601WithFractionalSeconds, // "2024-05-01T10:20:30.123Z"; decoding also takes whole seconds
    internetDateTime, // "2024-05-01T10:20:30Z" both ways; decoding refuses fractions and bare dates
    secondsSince1970,
    millisecondsSince1970,
};

enum class KeyCodingStrategy {
    useDefaultKeys,
    snakeCase, // field keys are written in snake_case, and JSON keys are read back from it
};

struct CodingOptions {
    DateCodingStrategy dates = DateCodingStrategy::deferredToDate;
    KeyCodingStrategy keys = KeyCodingStrategy::useDefaultKeys;
};

// "myURLProperty" -> "my_url_property"
QString convertToSnakeCase(QStringView key);
// "my_url_property" -> "myUrlProperty"; keys without an inner underscore are unchanged.
QString convertFromSnakeCase(QStringView key);

// Seconds between the Unix epoch and the platform's reference date 2001-01-01.
inline constexpr double kReferenceDateOffset = 978307200.0;

QJsonValue encodeDate(const QDateTime& date, DateCodingStrategy strategy);
// Throws DecodingError (typeMismatch or dataCorrupted) at `path`.
QDateTime decodeDate(const QJsonValue& value, DateCodingStrategy strategy, const QStringList& path);

template <class T>
struct Coder; // specialised per value type below

template <class Record, class Member>
struct CodingField {
    const char* key;
    Member Record::*member;
};

template <class Record, class Member>
constexpr CodingField<Record, Member> field(const char* key, Member Record::*member)
{
    return {key, member};
}

namespace coding_detail {
template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

[[noreturn]] void throwTypeMismatch(const char* expected, const QJsonValue& found, const QStringList& path);
QString describe(const QJsonValue& value);
} // namespace coding_detail

// Reads the fields of one JSON object.
class JsonDecoder {
public:
    // Throws typeMismatch unless `value` is an object.
    JsonDecoder(const QJsonValue& value, const CodingOptions& options, QStringList path);

    const CodingOptions& options() const { return m_options; }
    const QStringList& codingPath() const { return m_path; }
    const QJsonObject& object() const { return m_object; }

    bool contains(QAnyStringView key) const;
    // The raw value under `key` (after the key strategy); undefined when missing.
    QJsonValue value(QAnyStringView key) const;
    QStringList pathTo(QAnyStringView key) const;

    // Required when T is not optional; for std::optional<T>, missing or null
    // gives nothing.
    template <class T>
    T decode(QAnyStringView key) const
    {
        const QJsonValue v = value(key);
        if constexpr (coding_detail::IsOptional<T>::value) {
            if (v.isUndefined() || v.isNull())
                return std::nullopt;
            return Coder<typename T::value_type>::decode(v, m_options, pathTo(key));
        } else {
            if (v.isUndefined()) {
                throw DecodingError(DecodingError::Kind::keyNotFound, m_path,
                    QStringLiteral("No value associated with key \"%1\".").arg(key.toString()));
            }
            if (v.isNull()) {
                throw DecodingError(DecodingError::Kind::valueNotFound, pathTo(key),
                    QStringLiteral("Expected a value but found null instead."));
            }
            return Coder<T>::decode(v, m_options, pathTo(key));
        }
    }

    // Decodes an optional key and falls back to `fallback` when it is missing or null.
    template <class T>
    T decodeOr(QAnyStringView key, T fallback) const
    {
        auto v = decode<std::optional<T>>(key);
        return v ? std::move(*v) : std::move(fallback);
    }

private:
    QString jsonKey(QAnyStringView key) const;

    QJsonObject m_object;
    CodingOptions m_options;
    QStringList m_path;
};

// Writes the fields of one JSON object.
class JsonEncoder {
public:
    explicit JsonEncoder(const CodingOptions& options, QStringList path = {});

    const CodingOptions& options() const { return m_options; }

    // An absent optional writes nothing.
    template <class T>
    void encode(QAnyStringView key, const T& value)
    {
        if constexpr (coding_detail::IsOptional<T>::value) {
            if (value)
                m_object.insert(jsonKey(key), Coder<typename T::value_type>::encode(*value, m_options, pathTo(key)));
        } else {
            m_object.insert(jsonKey(key), Coder<T>::encode(value, m_options, pathTo(key)));
        }
    }
    void encodeRaw(QAnyStringView key, const QJsonValue& value) { m_object.insert(jsonKey(key), value); }

    const QJsonObject& object() const { return m_object; }

private:
    QString jsonKey(QAnyStringView key) const;
    QStringList pathTo(QAnyStringView key) const;

    QJsonObject m_object;
    CodingOptions m_options;
    QStringList m_path;
};

template <class T>
concept TableCodable = requires
{
    T::codingFields();
};

template <class T>
concept CustomCodable = requires(const T& value)
{
    {
        T::decode(std::declval<const JsonDecoder&>())
        } -> std::same_as<T>;
    value.encode(std::declval<JsonEncoder&>());
};

// ---------------------------------------------------------------------------
// Coders of the value types.

template <>
struct Coder<QString> {
    static QJsonValue encode(const QString& v, const CodingOptions&, const QStringList&) { return v; }
    static QString decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
    {
        if (!v.isString())
            coding_detail::throwTypeMismatch("String", v, path);
        return v.toString();
    }
};

template <>
struct Coder<bool> {
    static QJsonValue encode(bool v, const CodingOptions&, const QStringList&) { return v; }
    static bool decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
    {
        if (!v.isBool())
            coding_detail::throwTypeMismatch("Bool", v, path);
        return v.toBool();
    }
};

template <>
struct Coder<double> {
    static QJsonValue encode(double v, const CodingOptions&, const QStringList& path);
    static double decode(const QJsonValue& v, const CodingOptions&, const QStringList& path);
};

template <>
struct Coder<qint64> {
    static QJsonValue encode(qint64 v, const CodingOptions&, const QStringList&) { return v; }
    static qint64 decode(const QJsonValue& v, const CodingOptions&, const QStringList& path);
};

template <>
struct Coder<int> {
    static QJsonValue encode(int v, const CodingOptions&, const QStringList&) { return v; }
    static int decode(const QJsonValue& v, const CodingOptions&, const QStringList& path);
};

// Data is Base64 text.
template <>
struct Coder<QByteArray> {
    static QJsonValue encode(const QByteArray& v, const CodingOptions&, const QStringList&)
    {
        return QString::fromLatin1(v.toBase64());
    }
    static QByteArray decode(const QJsonValue& v, const CodingOptions&, const QStringList& path);
};

// UUIDs are upper-case hyphenated text; either case is read.
template <>
struct Coder<QUuid> {
    static QJsonValue encode(const QUuid& v, const CodingOptions&, const QStringList&);
    static QUuid decode(const QJsonValue& v, const CodingOptions&, const QStringList& path);
};

template <>
struct Coder<QUrl> {
    static QJsonValue encode(const QUrl& v, const CodingOptions&, const QStringList&) { return v.toString(); }
    static QUrl decode(const QJsonValue& v, const CodingOptions&, const QStringList& path);
};

template <>
struct Coder<QDateTime> {
    static QJsonValue encode(const QDateTime& v, const CodingOptions& o, const QStringList&)
    {
        return encodeDate(v, o.dates);
    }
    static QDateTime decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
    {
        return decodeDate(v, o.dates, path);
    }
};

// Untyped JSON passes through unchanged.
template <>
struct Coder<QJsonValue> {
    static QJsonValue encode(const QJsonValue& v, const CodingOptions&, const QStringList&) { return v; }
    static QJsonValue decode(const QJsonValue& v, const CodingOptions&, const QStringList&) { return v; }
};

template <>
struct Coder<QJsonObject> {
    static QJsonValue encode(const QJsonObject& v, const CodingOptions&, const QStringList&) { return v; }
    static QJsonObject decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
    {
        if (!v.isObject())
            coding_detail::throwTypeMismatch("Dictionary", v, path);
        return v.toObject();
    }
};

template <RawEnumType E>
struct Coder<E> {
    static QJsonValue encode(const E& v, const CodingOptions&, const QStringList&) { return v.rawValue(); }
    static E decode(const QJsonValue& v, const CodingOptions&, const QStringList& path)
    {
        if (!v.isString())
            coding_detail::throwTypeMismatch("String", v, path);
        const QString raw = v.toString();
        if (auto e = E::fromRawValue(raw))
            return *e;
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
            QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(QLatin1String(E::typeName()), raw));
    }
};

template <class T>
struct Coder<std::optional<T>> {
    static QJsonValue encode(const std::optional<T>& v, const CodingOptions& o, const QStringList& path)
    {
        return v ? Coder<T>::encode(*v, o, path) : QJsonValue(QJsonValue::Null);
    }
    static std::optional<T> decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
    {
        if (v.isNull() || v.isUndefined())
            return std::nullopt;
        return Coder<T>::decode(v, o, path);
    }
};

template <class T>
struct Coder<QList<T>> {
    static QJsonValue encode(const QList<T>& list, const CodingOptions& o, const QStringList& path)
    {
        QJsonArray array;
        for (qsizetype i = 0; i < list.size(); ++i)
            array.append(Coder<T>::encode(list[i], o, path + QStringList{QStringLiteral("Index %1").arg(i)}));
        return array;
    }
    static QList<T> decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
    {
        if (!v.isArray())
            coding_detail::throwTypeMismatch("Array", v, path);
        const QJsonArray array = v.toArray();
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QStringList itemPath = path + QStringList{QStringLiteral("Index %1").arg(i)};
            if constexpr (!coding_detail::IsOptional<T>::value) {
                if (array[i].isNull())
                    throw DecodingError(DecodingError::Kind::valueNotFound, itemPath,
                        QStringLiteral("Expected a value but found null instead."));
            }
            list.append(Coder<T>::decode(array[i], o, itemPath));
        }
        return list;
    }
};

template <class T>
struct Coder<QSet<T>> {
    static QJsonValue encode(const QSet<T>& set, const CodingOptions& o, const QStringList& path)
    {
        return Coder<QList<T>>::encode(QList<T>(set.begin(), set.end()), o, path);
    }
    static QSet<T> decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
    {
        const QList<T> list = Coder<QList<T>>::decode(v, o, path);
        return QSet<T>(list.begin(), list.end());
    }
};

namespace coding_detail {
template <class Map>
struct StringMapCoder {
    using T = typename Map::mapped_type;
    static QJsonValue encode(const Map& map, const CodingOptions& o, const QStringList& path)
    {
        QJsonObject object;
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), Coder<T>::encode(it.value(), o, path + QStringList{it.key()}));
        return object;
    }
    static Map decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
    {
        if (!v.isObject())
            throwTypeMismatch("Dictionary", v, path);
        const QJsonObject object = v.toObject();
        Map map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), Coder<T>::decode(it.value(), o, path + QStringList{it.key()}));
        return map;
    }
};
} // namespace coding_detail

template <class T>
struct Coder<QHash<QString, T>> : coding_detail::StringMapCoder<QHash<QString, T>> {
};
template <class T>
struct Coder<QMap<QString, T>> : coding_detail::StringMapCoder<QMap<QString, T>> {
};

template <TableCodable T>
struct Coder<T> {
    static QJsonValue encode(const T& record, const CodingOptions& o, const QStringList& path)
    {
        JsonEncoder encoder(o, path);
        std::apply([&](const auto&... f) { (encoder.encode(QLatin1StringView(f.key), record.*(f.member)), ...); },
            T::codingFields());
        return encoder.object();
    }
    static T decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
    {
        JsonDecoder decoder(v, o, path);
        T record{};
        std::apply(
            [&](const auto&... f) {
                ((record.*(f.member) = decoder.template decode<std::remove_cvref_t<decltype(record.*(f.member))>>(
                      QLatin1StringView(f.key))),
                    ...);
            },
            T::codingFields());
        return record;
    }
};

template <CustomCodable T>
requires(!TableCodable<T>) struct Coder<T> {
    static QJsonValue encode(const T& record, const CodingOptions& o, const QStringList& path)
    {
        JsonEncoder encoder(o, path);
        record.encode(encoder);
        return encoder.object();
    }
    static T decode(const QJsonValue& v, const CodingOptions& o, const QStringList& path)
    {
        return T::decode(JsonDecoder(v, o, path));
    }
};

// ---------------------------------------------------------------------------
// Entry points.

template <class T>
T fromJson(const QJsonValue& value, const CodingOptions& options = {})
{
    if constexpr (!coding_detail::IsOptional<T>::value) {
        if (value.isNull() || value.isUndefined())
            throw DecodingError(
                DecodingError::Kind::valueNotFound, {}, QStringLiteral("Expected a value but found null instead."));
    }
    return Coder<T>::decode(value, options, {});
}

// Parses JSON text (objects, arrays and single values alike) and decodes it.
QJsonValue parseJson(const QByteArray& data); // throws dataCorrupted on invalid JSON

template <class T>
T decodeJson(const QByteArray& data, const CodingOptions& options = {})
{
    return fromJson<T>(parseJson(data), options);
}

template <class T>
QJsonValue toJson(const T& value, const CodingOptions& options = {})
{
    return Coder<T>::encode(value, options, {});
}

// Compact JSON text. Object keys come out sorted (Qt keeps objects as sorted maps).
QByteArray serializeJson(const QJsonValue& value);

template <class T>
QByteArray encodeJson(const T& value, const CodingOptions& options = {})
{
    return serializeJson(toJson(value, options));
}

} // namespace orvix
