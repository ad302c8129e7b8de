#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <variant>

namespace orvix {

// One value an operation puts into a query, a header, a path or a form: text, a whole or floating-point
// number, a Boolean, a file (its URL), or raw bytes. Enumerations are put in as their raw text.
using ParameterScalar = std::variant<QString, qint64, double, bool, QUrl, QByteArray>;
// A list value; its absent elements are dropped wherever it is rendered.
using ParameterList = QList<std::optional<ParameterScalar>>;
using ParameterValue = std::variant<ParameterScalar, ParameterList>;

// Named values in the order the operation lists them.
using Parameters = QList<std::pair<QString, ParameterValue>>;
using OptionalParameters = QList<std::pair<QString, std::optional<ParameterValue>>>;

struct QueryParameter {
    std::optional<ParameterValue> wrappedValue;
    bool isExplode = false;
};
using QueryParameters = QList<std::pair<QString, QueryParameter>>;

// A query item: a name and its raw (not yet percent-encoded) value.
struct QueryItem {
    QString name;
    std::optional<QString> value;
    bool operator==(const QueryItem&) const = default;
};

// How operations render their argument values as text.
namespace APIHelper {

// Text as it is; integers in decimal; Booleans "true" or "false"; floating-point numbers as the shortest text
// that reads back as the same number, always with a decimal point (1.0, 0.5); a URL as its text.
std::optional<QString> convertAnyToString(const std::optional<ParameterScalar>& value);
// The present entries; none at all when nothing is left.
std::optional<Parameters> rejectNil(const OptionalParameters& source);
// Present entries as text; a list becomes its present elements joined with "," (an empty list the empty text).
QHash<QString, QString> rejectNilHeaders(const OptionalParameters& source);
// Booleans become "true" or "false"; everything else, lists of Booleans included, passes unchanged.
std::optional<Parameters> convertBoolToString(const std::optional<Parameters>& source);
// A list becomes its present elements joined with ","; any other value comes back unchanged.
ParameterValue mapValueToPathItem(const ParameterValue& value);
// Query items in the order of `source`, absent values dropped; a list gives an item per element (an empty list
// none) when exploded, else one item of the elements joined with ",". None at all when no item results.
std::optional<QList<QueryItem>> mapValuesToQueryItems(const QueryParameters& source);
// Every list explodes.
std::optional<QList<QueryItem>> mapValuesToQueryItems(const OptionalParameters& source);

} // namespace APIHelper

// Builds a parameter value from an optional argument.
template <class T>
std::optional<ParameterValue> parameter(const std::optional<T>& value)
{
    if (!value)
        return std::nullopt;
    return ParameterValue(ParameterScalar(*value));
}
inline std::optional<ParameterValue> parameter(const QString& value)
{
    return ParameterValue(ParameterScalar(value));
}

} // namespace orvix
