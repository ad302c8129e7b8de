#pragma once

#include <QJsonValue>
#include <QVariant>

#include <optional>

// Property-list values: what a defaults store keeps under a key. A value is one
// of text (QString), integer (qint64), real (double), Boolean (bool), date
// (QDateTime, UTC), data (QByteArray), array (QVariantList) or dictionary
// (QVariantMap) of such values. The store keeps each value's kind, so an
// integer written is an integer read, never the text "5".

namespace orvix::plist {

// The value in its canonical kind: narrower integers become qint64, floats
// double, a QStringList an array of texts, dates UTC. Anything that is no
// property-list value gives an invalid QVariant.
QVariant normalized(const QVariant& value);

// Whether the value (after normalized()) is a property-list value.
bool isValid(const QVariant& value);

bool isNumber(const QVariant& value); // integer or real (not Boolean)

// An integer, or a real without a fraction that fits one; nothing otherwise.
std::optional<qint64> wholeNumber(const QVariant& value);

// The tagged JSON form files keep values in: {"integer": 5}, {"date": "…"},
// {"array": [...]}, ... so that reading back gives the same kind.
QJsonValue toTaggedJson(const QVariant& value);
// An invalid QVariant when the JSON is not a tagged value.
QVariant fromTaggedJson(const QJsonValue& json);

} // namespace orvix::plist
