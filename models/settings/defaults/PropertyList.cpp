/*
 * Reduces QVariant values to a few canonical kinds and converts those to and from tagged JSON.
 * Everything written passes through normalized() first, then is wrapped in an object whose single
 * key names the kind. Reading accepts only that shape, and an invalid QVariant is the sign of
 * failure throughout. Containers are handled by recursion, and the functions share no state.
 */
#include "settings/defaults/PropertyList.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>

#include <cmath>

namespace orvix::plist {

// Canonical values come back as the same kind, so normalizing twice does no harm. An invalid
// QVariant has no case of its own and ends in the default branch, so it stays invalid.
QVariant normalized(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QByteArray:
    case QMetaType::LongLong:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant::fromValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // Anything above 9223372036854775807 does not fit qint64 and becomes a real, at the price
        // of precision: 18446744073709551615 turns into 18446744073709551616.0.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return QVariant::fromValue(double(u));
        return QVariant::fromValue(qint64(u));
    }
    case QMetaType::Float:
        return QVariant::fromValue(double(value.toFloat()));
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? QVariant(date.toUTC()) : QVariant();
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            QVariant n = normalized(item);
            // One unusable item rejects the whole list, at any depth, rather than shifting the
            // items after it.
            if (!n.isValid())
                return {};
            list.append(n);
        }
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            QVariant n = normalized(it.value());
            if (!n.isValid())
                return {};
            map.insert(it.key(), n);
        }
        return map;
    }
    // Only the container changes here; the second call, on the map, normalizes the values and
    // rejects bad ones.
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash in = value.toHash();
        for (auto it = in.begin(); it != in.end(); ++it)
            map.insert(it.key(), it.value());
        return normalized(map);
    }
    default:
        return {};
    }
}

bool isValid(const QVariant& value)
{
    return normalized(value).isValid();
}

bool isNumber(const QVariant& value)
{
    const int id = value.typeId();
    // After normalized() only LongLong and Double occur; the other ids admit some values that have
    // not been through it.
    return id == QMetaType::LongLong || id == QMetaType::Double || id == QMetaType::Int || id == QMetaType::UInt
        || id == QMetaType::ULongLong || id == QMetaType::Float;
}

std::optional<qint64> wholeNumber(const QVariant& value)
{
    // Expects a canonical kind: a plain int gives nothing until it is normalized.
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        // The upper bound is exclusive because 2^63 itself does not fit qint64, and converting it
        // would be undefined. So 5.0 gives 5, while 5.5, NaN and 2^63 give nothing.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
    }
    return std::nullopt;
}

QJsonValue toTaggedJson(const QVariant& raw)
{
    // Nested items come through here again by recursion. A value that is no property-list value
    // ends as JSON null, which fromTaggedJson() rejects because it is not an object.
    const QVariant value = normalized(raw);
    switch (value.typeId()) {
    case QMetaType::QString:
        return QJsonObject{{"string", value.toString()}};
    case QMetaType::LongLong:
        return QJsonObject{{"integer", value.toLongLong()}};
    case QMetaType::Double: {
        const double d = value.toDouble();
        // JSON has no infinities or NaN; those are kept as their text.
        if (!std::isfinite(d))
            return QJsonObject{{"real", QString::number(d)}};
        // The tag is what keeps the kind: 5.0 may appear in the file as a bare 5, yet "real" makes
        // it read back as a double.
        return QJsonObject{{"real", d}};
    }
    case QMetaType::Bool:
        return QJsonObject{{"bool", value.toBool()}};
    case QMetaType::QDateTime:
        return QJsonObject{{"date", value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QByteArray:
        return QJsonObject{{"data", QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(toTaggedJson(item));
        return QJsonObject{{"array", array}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        // Held in a local so that begin() and end() belong to the same map; two calls of toMap()
        // would give iterators of different temporaries.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toTaggedJson(it.value()));
        return QJsonObject{{"dict", object}};
    }
    default:
        return QJsonValue::Null;
    }
}

QVariant fromTaggedJson(const QJsonValue& json)
{
    if (!json.isObject())
        return {};
    const QJsonObject object = json.toObject();
    // Exactly one member is allowed, which also makes begin() below valid: {} and {"integer": 5,
    // "x": 1} are both refused.
    if (object.size() != 1)
        return {};
    const QString tag = object.begin().key();
    const QJsonValue v = object.begin().value();
    // Tag and JSON type have to agree: {"string": 5} matches no branch and falls through to the
    // invalid result at the end.
    if (tag == u"string" && v.isString())
        return v.toString();
    if (tag == u"integer" && v.isDouble()) {
        // A number beyond the 64-bit range is no integer this build wrote: unreadable, not wrapped around.
        const double d = v.toDouble();
        if (!(d >= -0x1p63 && d < 0x1p63))
            return {};
        // toInteger() takes the stored 64-bit integer rather than the rounded double:
        // 9007199254740993 stays exact although d holds 9007199254740992. The argument is used
        // only for a number with a fraction, so 5.7 gives 5.
        return QVariant::fromValue(v.toInteger(qint64(d)));
    }
    if (tag == u"real") {
        if (v.isDouble())
            return v.toDouble();
        if (v.isString()) {
            bool ok = false;
            // Reads back the text toTaggedJson() writes for infinities and NaN.
            const double d = v.toString().toDouble(&ok);
            return ok ? QVariant(d) : QVariant();
        }
        return {};
    }
    if (tag == u"bool" && v.isBool())
        return v.toBool();
    if (tag == u"date" && v.isString()) {
        const QDateTime date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        return date.isValid() ? QVariant(date.toUTC()) : QVariant();
    }
    if (tag == u"data" && v.isString()) {
        // Strict decoding makes damaged text fail as a whole; the default mode would skip bad
        // characters and return wrong bytes.
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(decoded.decoded) : QVariant();
    }
    if (tag == u"array" && v.isArray()) {
        QVariantList list;
        for (const QJsonValue& item : v.toArray()) {
            QVariant value = fromTaggedJson(item);
            // A single unreadable item fails the array, so FileUserDefaults::decode() keeps the
            // entire entry as stored instead of a version with items missing.
            if (!value.isValid())
                return {};
            list.append(value);
        }
        return list;
    }
    if (tag == u"dict" && v.isObject()) {
        QVariantMap map;
        const QJsonObject dict = v.toObject();
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            QVariant value = fromTaggedJson(it.value());
            if (!value.isValid())
                return {};
            map.insert(it.key(), value);
        }
        return map;
    }
    // Unknown tags end here too.
    return {};
}

} // namespace orvix::plist
