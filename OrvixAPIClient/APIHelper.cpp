/*
 * Turns typed operation arguments into the text used in queries, headers and paths. The public
 * functions decide what happens to absent values and to lists, and leave the text of a single
 * value to renderScalar, so a number or Boolean reads the same wherever it is rendered. They keep
 * no state and leave their arguments unchanged.
 */
#include "APIHelper.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace orvix {

namespace {

// 1.0 first prints as "1" and gets ".0" added, while 0.5 and 1e+20 stay as they are. Infinity and
// NaN also lack a point, hence the isfinite test.
QString renderDouble(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// The last branch serves QByteArray and gives only its size, such as "3 bytes", not its content. A
// type added to ParameterScalar would fall into that branch too unless it gets its own.
QString renderScalar(const ParameterScalar& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return renderDouble(v);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, QUrl>)
                return v.toString();
            else
                return QStringLiteral("%1 bytes").arg(v.size());
        },
        value);
}

QStringList renderPresent(const ParameterList& list)
{
    QStringList texts;
    for (const std::optional<ParameterScalar>& element : list) {
        if (element)
            texts.append(renderScalar(*element));
    }
    return texts;
}

// A list of 1, absent, 3 named ids gives ids=1 and ids=3 when exploded, else the one item ids=1,3.
void appendQueryItems(QList<QueryItem>& items, const QString& name, const ParameterValue& value, bool explode)
{
    if (const auto* list = std::get_if<ParameterList>(&value)) {
        const QStringList texts = renderPresent(*list);
        if (explode) {
            for (const QString& text : texts)
                items.append({name, text});
        } else {
            // A list whose elements are all absent still adds an item here, with empty text;
            // exploded, it adds none.
            items.append({name, texts.join(u',')});
        }
        return;
    }
    items.append({name, renderScalar(std::get<ParameterScalar>(value))});
}

} // namespace

std::optional<QString> APIHelper::convertAnyToString(const std::optional<ParameterScalar>& value)
{
    if (!value)
        return std::nullopt;
    return renderScalar(*value);
}

// Only a missing value is dropped: a list with no present elements still counts as an entry.
std::optional<Parameters> APIHelper::rejectNil(const OptionalParameters& source)
{
    Parameters present;
    for (const auto& [name, value] : source) {
        if (value)
            present.append({name, *value});
    }
    if (present.isEmpty())
        return std::nullopt;
    return present;
}

QHash<QString, QString> APIHelper::rejectNilHeaders(const OptionalParameters& source)
{
    QHash<QString, QString> headers;
    for (const auto& [name, value] : source) {
        if (!value)
            continue;
        // insert replaces an earlier entry, so the last of two equal names wins. Names that differ
        // only in case stay separate keys.
        if (const auto* list = std::get_if<ParameterList>(&*value))
            headers.insert(name, renderPresent(*list).join(u','));
        else
            headers.insert(name, renderScalar(std::get<ParameterScalar>(*value)));
    }
    return headers;
}

std::optional<Parameters> APIHelper::convertBoolToString(const std::optional<Parameters>& source)
{
    if (!source)
        return std::nullopt;
    Parameters converted = *source;
    for (auto& [name, value] : converted) {
        if (const auto* scalar = std::get_if<ParameterScalar>(&value)) {
            // flag points into value, so the new text is built from it before the assignment
            // replaces what it points to.
            if (const bool* flag = std::get_if<bool>(scalar))
                value = ParameterScalar(*flag ? QStringLiteral("true") : QStringLiteral("false"));
        }
    }
    return converted;
}

// The result holds a ParameterScalar in either case, but a single value keeps its type and is not
// yet text.
ParameterValue APIHelper::mapValueToPathItem(const ParameterValue& value)
{
    if (const auto* list = std::get_if<ParameterList>(&value))
        return ParameterScalar(renderPresent(*list).join(u','));
    return value;
}

std::optional<QList<QueryItem>> APIHelper::mapValuesToQueryItems(const QueryParameters& source)
{
    QList<QueryItem> items;
    for (const auto& [name, parameter] : source) {
        if (parameter.wrappedValue)
            appendQueryItems(items, name, *parameter.wrappedValue, parameter.isExplode);
    }
    // Reached with no items when all values are absent or are exploded lists without present
    // elements.
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

std::optional<QList<QueryItem>> APIHelper::mapValuesToQueryItems(const OptionalParameters& source)
{
    QList<QueryItem> items;
    for (const auto& [name, value] : source) {
        if (value)
            appendQueryItems(items, name, *value, true);
    }
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

} // namespace orvix
