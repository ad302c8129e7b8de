#pragma once

#include "Coding.h"
#include "RawEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <type_traits>

namespace orvix::store {

// One value as SQLite holds it. Text is kept as UTF-8 so that binding and
// comparing need no further conversion.
struct SqlValue {
    enum class Type { null, integer, real, text, blob };
    Type type = Type::null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // text (UTF-8) or blob

    static SqlValue fromInteger(qint64 v) { return {Type::integer, v, 0, {}}; }
    static SqlValue fromReal(double v) { return {Type::real, 0, v, {}}; }
    static SqlValue fromText(const QString& v) { return {Type::text, 0, 0, v.toUtf8()}; }
    static SqlValue fromBlob(const QByteArray& v) { return {Type::blob, 0, 0, v}; }

    bool isNull() const { return type == Type::null; }
    QString text() const { return QString::fromUtf8(bytes); }
    bool operator==(const SqlValue&) const = default;
};

// Orders two values the way the store's ORDER BY does: NULL, then numbers,
// then text, then blobs. Text compares as `compareText` when `textOrder` is
// set (sorting), and by its bytes otherwise (equality in predicates).
int compareSqlValues(const SqlValue& a, const SqlValue& b, bool textOrder = false);
// The order of text in sorts: the locale's standard order, ignoring case and
// reading runs of digits as numbers ("item 2" before "item 10").
int compareText(QStringView a, QStringView b);

// How a property type is kept in a column. A stored value that cannot be read
// back as the type (an unknown raw value, JSON of another shape) yields
// std::nullopt, and the record shows the property's declared default instead;
// the stored value stays in the file until that property itself is set.
template <class T>
struct StoreTraits;

template <>
struct StoreTraits<QString> {
    static constexpr SqlValue::Type column = SqlValue::Type::text;
    static SqlValue toSql(const QString& v) { return SqlValue::fromText(v); }
    static std::optional<QString> fromSql(const SqlValue& v)
    {
        if (v.type == SqlValue::Type::text || v.type == SqlValue::Type::blob)
            return QString::fromUtf8(v.bytes);
        return std::nullopt;
    }
};

template <>
struct StoreTraits<bool> {
    static constexpr SqlValue::Type column = SqlValue::Type::integer;
    static SqlValue toSql(bool v) { return SqlValue::fromInteger(v ? 1 : 0); }
    static std::optional<bool> fromSql(const SqlValue& v)
    {
        if (v.type == SqlValue::Type::integer)
            return v.integer != 0;
        return std::nullopt;
    }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct StoreTraits<T> {
    static constexpr SqlValue::Type column = SqlValue::Type::integer;
    static SqlValue toSql(T v) { return SqlValue::fromInteger(qint64(v)); }
    static std::optional<T> fromSql(const SqlValue& v)
    {
        if (v.type == SqlValue::Type::integer)
            return T(v.integer);
        if (v.type == SqlValue::Type::real)
            return T(v.real);
        return std::nullopt;
    }
};

template <>
struct StoreTraits<double> {
    static constexpr SqlValue::Type column = SqlValue::Type::real;
    static SqlValue toSql(double v) { return SqlValue::fromReal(v); }
    static std::optional<double> fromSql(const SqlValue& v)
    {
        if (v.type == SqlValue::Type::real)
            return v.real;
        if (v.type == SqlValue::Type::integer)
            return double(v.integer);
        return std::nullopt;
    }
};

// Dates are milliseconds since 1970 in UTC, which keeps every QDateTime exact
// and sorts as numbers.
template <>
struct StoreTraits<QDateTime> {
    static constexpr SqlValue::Type column = SqlValue::Type::integer;
    static SqlValue toSql(const QDateTime& v)
    {
        return v.isValid() ? SqlValue::fromInteger(v.toMSecsSinceEpoch()) : SqlValue{};
    }
    static std::optional<QDateTime> fromSql(const SqlValue& v)
    {
        if (v.type == SqlValue::Type::integer)
            return QDateTime::fromMSecsSinceEpoch(v.integer, Qt::UTC);
        return std::nullopt;
    }
};

template <>
struct StoreTraits<QUuid> {
    static constexpr SqlValue::Type column = SqlValue::Type::text;
    static SqlValue toSql(const QUuid& v) { return SqlValue::fromText(v.toString(QUuid::WithoutBraces)); }
    static std::optional<QUuid> fromSql(const SqlValue& v)
    {
        if (v.type != SqlValue::Type::text)
            return std::nullopt;
        const QUuid id = QUuid::fromString(QString::fromLatin1(v.bytes));
        return id.isNull() && v.bytes != "00000000-0000-0000-0000-000000000000" ? std::nullopt
                                                                                : std::optional<QUuid>(id);
    }
};

template <>
struct StoreTraits<QByteArray> {
    static constexpr SqlValue::Type column = SqlValue::Type::blob;
    static SqlValue toSql(const QByteArray& v) { return SqlValue::fromBlob(v.isNull() ? QByteArray("") : v); }
    static std::optional<QByteArray> fromSql(const SqlValue& v)
    {
        if (v.type == SqlValue::Type::blob || v.type == SqlValue::Type::text)
            return v.bytes;
        return std::nullopt;
    }
};

template <>
struct StoreTraits<QUrl> {
    static constexpr SqlValue::Type column = SqlValue::Type::text;
    static SqlValue toSql(const QUrl& v) { return SqlValue::fromText(v.toString()); }
    static std::optional<QUrl> fromSql(const SqlValue& v)
    {
        if (v.type == SqlValue::Type::text)
            return QUrl(QString::fromUtf8(v.bytes));
        return std::nullopt;
    }
};

// Enumerations with raw values are kept as their raw value.
template <RawEnumType E>
struct StoreTraits<E> {
    static constexpr SqlValue::Type column = SqlValue::Type::text;
    static SqlValue toSql(const E& v) { return SqlValue::fromText(v.rawValue()); }
    static std::optional<E> fromSql(const SqlValue& v)
    {
        if (v.type != SqlValue::Type::text)
            return std::nullopt;
        return E::fromRawValue(QString::fromUtf8(v.bytes));
    }
};

// Anything else that can be coded (records, lists, dictionaries) is kept as
// its JSON text.
template <class T>
struct StoreTraits {
    static constexpr SqlValue::Type column = SqlValue::Type::text;
    static SqlValue toSql(const T& v)
    {
        const QByteArray json = encodeJson(v);
        return {SqlValue::Type::text, 0, 0, json};
    }
    static std::optional<T> fromSql(const SqlValue& v)
    {
        if (v.type != SqlValue::Type::text && v.type != SqlValue::Type::blob)
            return std::nullopt;
        try {
            return decodeJson<T>(v.bytes);
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }
};

// An absent optional is NULL.
template <class T>
struct StoreTraits<std::optional<T>> {
    static constexpr SqlValue::Type column = StoreTraits<T>::column;
    static SqlValue toSql(const std::optional<T>& v) { return v ? StoreTraits<T>::toSql(*v) : SqlValue{}; }
    static std::optional<std::optional<T>> fromSql(const SqlValue& v)
    {
        if (v.isNull())
            return std::optional<T>();
        if (auto value = StoreTraits<T>::fromSql(v))
            return std::optional<T>(std::move(*value));
        return std::nullopt;
    }
};

} // namespace orvix::store
