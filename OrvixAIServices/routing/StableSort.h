#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <numeric>
#include <vector>

namespace orvix {

// Stable sorts of model lists. The records are never swapped or rotated in place: their positions are
// sorted and the records moved once into that order. GCC 12 reports records holding optional texts as
// "maybe uninitialized" inside std::stable_sort's in-place merge, depending on what else shares the unity
// batch, so the lists are not sorted directly.
template <class T, class Less>
void stableSortIndirect(QList<T>& items, Less less)
{
    std::vector<qsizetype> order(size_t(items.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return less(items[a], items[b]); });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

// By a text key in Unicode's canonical order: compared by code point after canonical composition (NFC), so
// that two spellings of one text sort together and upper case comes before lower case. Each key is made once.
template <class T, class KeyOf>
void stableSortByCanonicalText(QList<T>& items, KeyOf keyOf)
{
    std::vector<QList<uint>> keys;
    keys.reserve(size_t(items.size()));
    for (const T& item : items)
        keys.push_back(keyOf(item).normalized(QString::NormalizationForm_C).toUcs4());
    std::vector<qsizetype> order(size_t(items.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        const QList<uint>& left = keys[size_t(a)];
        const QList<uint>& right = keys[size_t(b)];
        return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
    });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

} // namespace orvix
