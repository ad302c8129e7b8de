#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace orvix {

// The symbols the icon picker offers: six category chips ("All" is the union of the other five) and the
// words a search also finds symbols through. Everything here is a pure function of the fixed tables and the
// two strings of the picker's state, recomputed on each call (the lists are a few dozen names).
class SymbolCatalogue {
public:
    static inline const QString allCategory = QStringLiteral("All");

    static const QHash<QString, QStringList>& symbolCategories();
    static const QHash<QString, QStringList>& searchTermMapping();

    // "All", "AI & Tech", then the other titles sorted.
    static QStringList orderedCategories();
    // The selected category's symbols (the union for "All", none for an unknown title), look-alike variants
    // collapsed to one, sorted.
    static QStringList categorySymbols(const QString& selectedCategory);
    // What the grid shows: the category's symbols when the search is empty, otherwise those whose name holds
    // the text and those a search word holding the text leads to, once each, sorted.
    static QStringList filteredSymbols(const QString& searchText, const QString& selectedCategory);

    // One name per variant group, in no particular order.
    static QStringList collapsingVariants(const QStringList& names);
    // The name with its direction, shape, fill and script markers removed: names with one key are variants.
    static QString symbolVariantKey(const QString& name);
    // Whether a is the better name to show for a group than b: no script or language marker, no direction,
    // not circled, not filled, then the shorter.
    static bool isPreferredVariant(const QString& a, const QString& b);
};

} // namespace orvix
