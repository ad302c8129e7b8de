#pragma once

#include "store/PersistentModel.h"

#include <QList>

#include <optional>

namespace orvix::store {

// A condition over the stored properties of one entity, built from keys,
// operators and values:
//
//     Note::titleKey == QStringLiteral("Groceries") && Note::dueAtKey > now
//     Note::folderKey == nullptr
//     contains(Note::titleKey, query)   // case-insensitive; an empty query matches nothing
//     hasAny(Folder::notesKey)          // at least one related record; hasNone() for none
//     isIn(Note::idKey, ids)            // one of a list of values, of any length
//
// It runs as SQL with every value bound, and in memory over unsaved changes,
// with the same results.
class PredicateExpression {
public:
    enum class Op {
        equal,
        notEqual,
        less,
        lessEqual,
        greater,
        greaterEqual,
        contains,
        all,
        any,
        negation,
        hasRelated, // a to-many end holds at least one record
        in, // one `equal` operand per listed value: any of them holds
    };
    Op op = Op::equal;
    int property = -1;
    SqlValue value;
    QList<PredicateExpression> operands;

    // The SQL condition (column names quoted) and its bound values, in order.
    QString sql(const EntityDescription& entity, QList<SqlValue>& values) const;
    bool evaluate(const PersistentModel& record) const;
    // The to-many ends of `entity` that the condition asks about (hasRelated).
    QList<int> relationshipProperties() const;
};

template <class M>
struct Predicate {
    PredicateExpression expression;
};

template <class M>
Predicate<M> operator&&(Predicate<M> a, Predicate<M> b)
{
    return {{PredicateExpression::Op::all, -1, {}, {std::move(a.expression), std::move(b.expression)}}};
}
template <class M>
Predicate<M> operator||(Predicate<M> a, Predicate<M> b)
{
    return {{PredicateExpression::Op::any, -1, {}, {std::move(a.expression), std::move(b.expression)}}};
}
template <class M>
Predicate<M> operator!(Predicate<M> a)
{
    return {{PredicateExpression::Op::negation, -1, {}, {std::move(a.expression)}}};
}

namespace predicate_detail {
template <class M, class V>
Predicate<M> compare(PredicateExpression::Op op, PropertyKey<M, V> key, const V& value)
{
    if constexpr (model_detail::IsSharedPtr<V>::value)
        return {{op, key.index, value ? SqlValue::fromInteger(value->persistentModelID().primaryKey) : SqlValue{}, {}}};
    else
        return {{op, key.index, StoreTraits<V>::toSql(value), {}}};
}
} // namespace predicate_detail

#define ORVIX_PREDICATE_OPERATOR(symbol, opName)                                              \
    template <class M, class V>                                                               \
    Predicate<M> operator symbol(PropertyKey<M, V> key, const std::type_identity_t<V>& value) \
    {                                                                                         \
        return predicate_detail::compare(PredicateExpression::Op::opName, key, value);        \
    }
ORVIX_PREDICATE_OPERATOR(==, equal)
ORVIX_PREDICATE_OPERATOR(!=, notEqual)
ORVIX_PREDICATE_OPERATOR(<, less)
ORVIX_PREDICATE_OPERATOR(<=, lessEqual)
ORVIX_PREDICATE_OPERATOR(>, greater)
ORVIX_PREDICATE_OPERATOR(>=, greaterEqual)
#undef ORVIX_PREDICATE_OPERATOR

// A to-one end or an optional attribute compared with nothing.
template <class M, class V>
Predicate<M> operator==(PropertyKey<M, V> key, std::nullptr_t)
{
    return {{PredicateExpression::Op::equal, key.index, {}, {}}};
}
template <class M, class V>
Predicate<M> operator!=(PropertyKey<M, V> key, std::nullptr_t)
{
    return {{PredicateExpression::Op::notEqual, key.index, {}, {}}};
}

template <class M, class V>
Predicate<M> contains(PropertyKey<M, V> key, const QString& text)
{
    return {{PredicateExpression::Op::contains, key.index, SqlValue::fromText(text), {}}};
}

// A to-many end with at least one related record, or with none. The end needs
// a to-one inverse (that column holds the link); deleted related records do not
// count, new ones do.
template <class M, class T>
Predicate<M> hasAny(PropertyKey<M, QList<std::shared_ptr<T>>> key)
{
    return {{PredicateExpression::Op::hasRelated, key.index, {}, {}}};
}
template <class M, class T>
Predicate<M> hasNone(PropertyKey<M, QList<std::shared_ptr<T>>> key)
{
    return !hasAny(key);
}

// The property equals one of the values, as `key == value` for any one of them would say (so nothing matches
// nothing when the list holds it); an empty list matches no record. Unlike a chain of `||`, SQLite answers it
// with one lookup per row, or per value on an indexed column. A long list of integers or texts is bound as one
// value, so any length is fine; other values are bound one by one, within SQLite's limit of bound values.
template <class M, class V>
Predicate<M> isIn(PropertyKey<M, V> key, const QList<std::type_identity_t<V>>& values)
{
    PredicateExpression in{PredicateExpression::Op::in, key.index, {}, {}};
    in.operands.reserve(values.size());
    for (const V& value : values)
        in.operands.append(predicate_detail::compare(PredicateExpression::Op::equal, key, value).expression);
    return {std::move(in)};
}

enum class SortOrder { forward, reverse };

template <class M>
struct SortDescriptor {
    int property;
    SortOrder order = SortOrder::forward;
    template <class V>
    SortDescriptor(PropertyKey<M, V> key, SortOrder order = SortOrder::forward) : property(key.index)
                                                                                , order(order)
    {
    }
};

template <class M>
struct FetchDescriptor {
    std::optional<Predicate<M>> predicate = {};
    QList<SortDescriptor<M>> sortBy = {};
    std::optional<int> fetchLimit = {};
    int fetchOffset = 0;
    // False: the answer is the saved store's alone, as if this context had no
    // unsaved changes. New records are left out, a record deleted here and not
    // yet saved is still in (the file still holds it), and changed records
    // match, sort and count by their saved values, though each reads as the
    // context's one instance, with its unsaved values. A list paged this way
    // agrees with a count made this way.
    bool includePendingChanges = true;
};

} // namespace orvix::store
