/*
 * Turns a predicate tree into an answer in two ways: sql() writes a SQL condition and collects the
 * values to bind, while evaluate() walks the same tree against one record in memory. Both look up
 * their property through columnProperty() or linkedEnds(), which throw a fetchFailed StoreError
 * when a node names a property the operator cannot use. compareSqlValues() gives evaluate() its
 * ordering across value types. What an operator matches is therefore written down twice, and a
 * change to one side needs the same change on the other.
 */
#include "store/Predicate.h"

#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>

namespace orvix::store {

// Orders text for people, ignoring case and reading digit runs as numbers, so "Note 2" comes
// before "Note 10". It returns 0 only for identical text: "File" and "file" tie in the collator,
// and the code units then put "File" first (70 before 102).
int compareText(QStringView a, QStringView b)
{
    // Each thread sets up its own collator on its first call and reuses it, so none is shared
    // between threads.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    const int c = collator.compare(a, b);
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Equal to the collator but not the same text: fall back to code units so
    // the order is total.
    return a.compare(b, Qt::CaseSensitive) < 0 ? -1 : (a == b ? 0 : 1);
}

// Values of different types are ordered by rank alone: null, then numbers, then text, then blobs.
// Two nulls compare equal, which lets an equality test against nothing succeed in evaluate().
// `textOrder` matters only when both values are text.
int compareSqlValues(const SqlValue& a, const SqlValue& b, bool textOrder)
{
    auto rank = [](const SqlValue& v) {
        switch (v.type) {
        case SqlValue::Type::null:
            return 0;
        case SqlValue::Type::integer:
        case SqlValue::Type::real:
            return 1;
        case SqlValue::Type::text:
            return 2;
        case SqlValue::Type::blob:
            return 3;
        }
        return 0;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1: {
        // Two integers are compared as integers because a double cannot hold them all:
        // 9007199254740992 and 9007199254740993 would become equal.
        if (a.type == SqlValue::Type::integer && b.type == SqlValue::Type::integer)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        const double x = a.type == SqlValue::Type::integer ? double(a.integer) : a.real;
        const double y = b.type == SqlValue::Type::integer ? double(b.integer) : b.real;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        if (textOrder && ra == 2)
            return compareText(a.text(), b.text());
        // Only the common length is compared first; if it matches, the shorter value sorts first,
        // so "ab" comes before "abc".
        const int c
            = std::memcmp(a.bytes.constData(), b.bytes.constData(), size_t(std::min(a.bytes.size(), b.bytes.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
    }
    }
}

namespace {
const PropertyDescription& columnProperty(const EntityDescription& entity, int index)
{
    // The range test also catches -1, the index an expression has until a property is set.
    if (index < 0 || index >= entity.properties.size() || !entity.properties[index].hasColumn())
        throw StoreError(StoreError::Kind::fetchFailed,
            QStringLiteral("A predicate of %1 names a property that cannot be compared").arg(entity.name));
    return entity.properties[index];
}

// A to-many end and the to-one end on the other side, whose column holds the link.
std::pair<const PropertyDescription*, const PropertyDescription*> linkedEnds(const EntityDescription& entity, int index)
{
    // A bad index leaves `end` null, and an end that is not to-many leaves `inverse` null, so the
    // single test below covers both as well as an inverse of the wrong kind.
    const PropertyDescription* end
        = index >= 0 && index < entity.properties.size() ? &entity.properties[index] : nullptr;
    const PropertyDescription* inverse = end && end->kind == PropertyKind::toMany ? entity.inverse(index) : nullptr;
    if (!inverse || inverse->kind != PropertyKind::toOne)
        throw StoreError(StoreError::Kind::fetchFailed,
            QStringLiteral("A predicate of %1 asks for related records of an end without a to-one inverse")
                .arg(entity.name));
    return {end, inverse};
}

// Past this many values a list of integers or texts is bound as one JSON array.
constexpr qsizetype inlineListLimit = 64;

// Builds the condition for `in`. The operands 3, null and 5 give `(c IS NOT NULL AND c IN (?, ?))
// OR c IS NULL` with 3 and 5 bound. The outer OR is bare, so callers that combine the result must
// put it in parentheses, as joined() and the negation do.
QString listSql(const QString& column, const QList<PredicateExpression>& operands, QList<SqlValue>& values)
{
    QList<SqlValue> listed;
    listed.reserve(operands.size());
    bool hasNull = false;
    bool jsonable = true;
    for (const PredicateExpression& operand : operands) {
        // A null cannot be matched through IN, so it is kept out of the list and tested separately
        // at the end.
        if (operand.value.isNull()) {
            hasNull = true;
            continue;
        }
        // A single real or blob is enough to have the whole list bound value by value.
        jsonable
            = jsonable && (operand.value.type == SqlValue::Type::integer || operand.value.type == SqlValue::Type::text);
        listed.append(operand.value);
    }
    QString sql;
    if (!listed.isEmpty()) {
        QString list;
        if (jsonable && listed.size() > inlineListLimit) {
            QJsonArray array;
            for (const SqlValue& v : listed) {
                if (v.type == SqlValue::Type::integer)
                    array.append(QJsonValue(qint64(v.integer)));
                else
                    array.append(v.text());
            }
            values.append(SqlValue::fromText(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))));
            list = QStringLiteral("SELECT value FROM json_each(?)");
        } else {
            QStringList marks;
            marks.reserve(listed.size());
            for (const SqlValue& v : listed) {
                values.append(v);
                marks.append(QStringLiteral("?"));
            }
            list = marks.join(QLatin1String(", "));
        }
        // A row holding nothing makes `IN` say NULL, whose negation is NULL as well: the first test keeps the
        // answer false, as in memory.
        sql = QStringLiteral("(%1 IS NOT NULL AND %1 IN (%2))").arg(column, list);
    }
    if (hasNull)
        sql = sql.isEmpty() ? column + QStringLiteral(" IS NULL")
                            : sql + QStringLiteral(" OR ") + column + QStringLiteral(" IS NULL");
    // An empty list matches no row, just as any_of over no operands is false in evaluate().
    return sql.isEmpty() ? QStringLiteral("0") : sql;
}
} // namespace

// Placeholders are positional, so values must be appended in the order their marks appear in the
// text. `values` is only added to, which lets nested operands share one list.
QString PredicateExpression::sql(const EntityDescription& entity, QList<SqlValue>& values) const
{
    auto joined = [&](const char* separator) {
        QStringList parts;
        for (const auto& operand : operands)
            parts.append(u'(' + operand.sql(entity, values) + u')');
        return parts.isEmpty() ? QStringLiteral("1") : parts.join(QLatin1String(separator));
    };
    switch (op) {
    case Op::all:
        return joined(" AND ");
    case Op::any:
        return operands.isEmpty() ? QStringLiteral("0") : joined(" OR ");
    case Op::negation:
        // Without an operand, value(0) yields a default expression whose property is -1, so
        // columnProperty() throws.
        return QStringLiteral("NOT (%1)").arg(operands.value(0).sql(entity, values));
    case Op::hasRelated: {
        // The related table gets an alias of its own, so that the outer table's
        // name still means the outer row when both are the same entity.
        const auto [end, inverse] = linkedEnds(entity, property);
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 AS orvix_related WHERE orvix_related.%2 = %3.\"_pk\")")
            .arg(StoreDatabase::quoteIdentifier(end->target().name), StoreDatabase::quoteIdentifier(inverse->name),
                StoreDatabase::quoteIdentifier(entity.name));
    }
    default:
        break;
    }
    const QString column = StoreDatabase::quoteIdentifier(columnProperty(entity, property).name);
    if (op == Op::in)
        return listSql(column, operands, values);
    // Each operator handled below has exactly one placeholder; `in` has already bound its own
    // values.
    values.append(value);
    switch (op) {
    case Op::equal:
        // IS treats null as an ordinary value: a bound null matches empty columns, where `=` would
        // give NULL and match nothing.
        return column + QStringLiteral(" IS ?");
    case Op::notEqual:
        return column + QStringLiteral(" IS NOT ?");
    case Op::less:
        return column + QStringLiteral(" < ?");
    case Op::lessEqual:
        return column + QStringLiteral(" <= ?");
    case Op::greater:
        return column + QStringLiteral(" > ?");
    case Op::greaterEqual:
        return column + QStringLiteral(" >= ?");
    case Op::contains:
        return QStringLiteral("orvix_contains(%1, ?)").arg(column);
    default:
        return QStringLiteral("0");
    }
}

SqlValue columnValue(const PersistentModel& record, const PropertyDescription& property);

bool PredicateExpression::evaluate(const PersistentModel& record) const
{
    switch (op) {
    case Op::all:
        return std::all_of(operands.begin(), operands.end(), [&](const auto& o) { return o.evaluate(record); });
    case Op::any:
        return std::any_of(operands.begin(), operands.end(), [&](const auto& o) { return o.evaluate(record); });
    case Op::negation:
        return !operands.value(0).evaluate(record);
    case Op::hasRelated:
        // Called only for its exception, so an end that sql() rejects is rejected here too.
        linkedEnds(record.entityDescription(), property);
        return !record.relatedModels(property).isEmpty();
    default:
        break;
    }
    const SqlValue v = columnValue(record, columnProperty(record.entityDescription(), property));
    switch (op) {
    case Op::in:
        return std::any_of(operands.begin(), operands.end(),
            [&](const PredicateExpression& listed) { return compareSqlValues(v, listed.value) == 0; });
    case Op::equal:
        return compareSqlValues(v, value) == 0;
    case Op::notEqual:
        return compareSqlValues(v, value) != 0;
    case Op::contains: {
        if (v.type != SqlValue::Type::text || value.type != SqlValue::Type::text)
            return false;
        const QString needle = value.text();
        // An empty needle needs its own test because QString::contains() finds empty text in every
        // string.
        return !needle.isEmpty() && v.text().contains(needle, Qt::CaseInsensitive);
    }
    default:
        break;
    }
    // Ordering comparisons with nothing are false, as in SQL.
    if (v.isNull() || value.isNull())
        return false;
    // Nulls must be gone by this point: by rank a null sorts below every number and would pass as
    // less.
    const int c = compareSqlValues(v, value);
    switch (op) {
    case Op::less:
        return c < 0;
    case Op::lessEqual:
        return c <= 0;
    case Op::greater:
        return c > 0;
    case Op::greaterEqual:
        return c >= 0;
    default:
        return false;
    }
}

// Gathers ends from the whole tree, negated parts included. An end asked about twice is listed
// twice.
QList<int> PredicateExpression::relationshipProperties() const
{
    QList<int> ends;
    if (op == Op::hasRelated)
        ends.append(property);
    for (const auto& operand : operands)
        ends.append(operand.relationshipProperties());
    return ends;
}

} // namespace orvix::store
