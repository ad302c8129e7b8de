/*
 * Turns a category title and a search text into the sorted list of symbol names a picker shows.
 * Two tables built on first use feed it: titles with their symbols, and search words with the
 * symbols they lead to. categorySymbols gathers a title's names and collapses look-alikes;
 * filteredSymbols then searches only what is left, so a search does not bring back a variant that
 * collapsing dropped. Both tables are hashes without a fixed order, which is why titles and
 * symbols are sorted before the picker gets them.
 */
#include "pickers/SymbolCatalogue.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>

namespace orvix {

namespace {

// Gives each word of a row its own entry with the row's whole symbol list. insert replaces an
// existing entry, so a word put in two rows would keep only the symbols of the later one.
QHash<QString, QStringList> wordTable(std::initializer_list<std::pair<QStringList, QStringList>> rows)
{
    QHash<QString, QStringList> table;
    for (const auto& [words, symbols] : rows) {
        for (const QString& word : words)
            table.insert(word, symbols);
    }
    return table;
}

bool endsWithAny(const QString& name, std::initializer_list<QStringView> suffixes)
{
    return std::any_of(suffixes.begin(), suffixes.end(), [&](QStringView s) { return name.endsWith(s); });
}

bool containsAny(const QString& name, std::initializer_list<QStringView> parts)
{
    return std::any_of(parts.begin(), parts.end(), [&](QStringView s) { return name.contains(s); });
}

// The dot is part of the marker: chevron.left.forwardslash.chevron.right has a direction,
// text.alignleft has none.
bool hasDirection(const QString& name)
{
    return containsAny(name, {u".left", u".right", u".leading", u".trailing"});
}

QStringList sorted(QStringList names)
{
    // Plain comparison of the names' code units: these names are ASCII, so this is byte order, never collation.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

const QHash<QString, QStringList>& SymbolCatalogue::symbolCategories()
{
    // The entry for allCategory is empty because categorySymbols builds that union itself. A title
    // added here becomes a chip through orderedCategories without further code.
    static const QHash<QString, QStringList> categories{
        {allCategory, {}},
        {QStringLiteral("General"),
            {"mic", "doc.text", "doc.richtext", "doc.plaintext", "book", "books.vertical", "bookmark",
                "list.bullet.rectangle", "text.alignleft", "sparkles", "star", "heart", "lightbulb", "gearshape",
                "compass.drawing", "flag", "target", "scope", "checklist", "list.bullet"}},
        {QStringLiteral("Communication"),
            {"bubble.left.and.text.bubble.right", "quote.opening", "quote.closing", "message", "megaphone", "person.2",
                "person.crop.circle.badge.checkmark"}},
        {QStringLiteral("Development"),
            {"terminal", "chevron.left.forwardslash.chevron.right", "curlybraces", "curlybraces.square", "hammer",
                "wrench.and.screwdriver", "function", "shippingbox"}},
        {QStringLiteral("AI & Tech"),
            {"brain", "bolt", "wand.and.stars", "atom", "network", "waveform", "cpu", "memorychip",
                "chart.xyaxis.line"}},
        {QStringLiteral("Creative"),
            {"paintbrush", "paintpalette", "pencil.and.outline", "scribble", "theatermasks", "music.note", "guitars",
                "camera.aperture", "sparkle.magnifyingglass"}},
    };
    return categories;
}

const QHash<QString, QStringList>& SymbolCatalogue::searchTermMapping()
{
    // The lists may name symbols that no category holds, such as doc.fill. filteredSymbols drops
    // those, so a symbol must also stand in symbolCategories to be shown.
    static const QHash<QString, QStringList> mapping = wordTable({
        {{"doc", "document", "file", "paper"}, {"doc", "doc.fill", "doc.text"}},
        {{"list", "todo"}, {"list.bullet", "checklist"}},
        {{"microphone"}, {"mic", "mic.fill", "mic.circle"}},
        {{"recording"}, {"mic", "waveform", "waveform.path"}},
        {{"audio", "sound"}, {"speaker", "speaker.wave.1", "speaker.wave.2", "waveform"}},
        {{"voice"}, {"mic", "waveform"}},
        {{"email", "mail"}, {"envelope", "envelope.open", "envelope.fill"}},
        {{"message"}, {"message", "bubble.left", "bubble.right"}},
        {{"chat"}, {"bubble.left.and.bubble.right", "message"}},
        {{"conversation"}, {"bubble.left.and.bubble.right", "quote.bubble"}},
        {{"artificial intelligence"}, {"brain", "cpu", "sparkles"}},
        {{"ai"}, {"brain", "cpu", "sparkles", "wand.and.stars"}},
        {{"brain"}, {"brain", "brain.head.profile"}},
        {{"intelligence"}, {"brain", "lightbulb"}},
        {{"automation"}, {"wand.and.stars", "bolt", "sparkles"}},
        {{"magic"}, {"wand.and.stars", "sparkles"}},
        {{"creative"}, {"paintbrush", "paintpalette", "wand.and.stars"}},
        {{"art"}, {"paintbrush", "paintpalette"}},
        {{"design"}, {"paintbrush", "square.and.pencil"}},
        {{"edit"}, {"pencil", "square.and.pencil"}},
        {{"star"}, {"star", "star.fill"}},
        {{"favorite"}, {"star", "heart"}},
        {{"heart", "love"}, {"heart", "heart.fill"}},
        {{"gear"}, {"gearshape", "gearshape.fill"}},
        {{"settings", "config"}, {"gearshape", "slider.horizontal.3"}},
        {{"folder", "directory"}, {"folder", "folder.fill"}},
        {{"archive"}, {"archivebox", "archivebox.fill"}},
        {{"box"}, {"archivebox", "shippingbox"}},
        {{"code"}, {"chevron.left.forwardslash.chevron.right", "curlybraces"}},
        {{"programming"}, {"terminal", "curlybraces"}},
        {{"developer"}, {"hammer", "wrench.and.screwdriver"}},
        {{"terminal", "console"}, {"terminal"}},
    });
    return mapping;
}

QStringList SymbolCatalogue::orderedCategories()
{
    static const QString aiAndTech = QStringLiteral("AI & Tech");
    QStringList rest;
    for (auto it = symbolCategories().cbegin(); it != symbolCategories().cend(); ++it) {
        if (it.key() != allCategory && it.key() != aiAndTech)
            rest.append(it.key());
    }
    // With the present table this gives All, AI & Tech, Communication, Creative, Development,
    // General.
    return QStringList{allCategory, aiAndTech} + sorted(rest);
}

QStringList SymbolCatalogue::categorySymbols(const QString& selectedCategory)
{
    QStringList names;
    if (selectedCategory == allCategory) {
        QSet<QString> seen;
        for (const QStringList& list : symbolCategories()) {
            for (const QString& name : list) {
                if (!seen.contains(name)) {
                    seen.insert(name);
                    names.append(name);
                }
            }
        }
    } else {
        names = symbolCategories().value(selectedCategory);
    }
    // Collapsing works within the gathered names only. For Development, curlybraces and
    // curlybraces.square share a key and the plain, shorter one stays.
    return sorted(collapsingVariants(names));
}

QStringList SymbolCatalogue::filteredSymbols(const QString& searchText, const QString& selectedCategory)
{
    const QStringList category = categorySymbols(selectedCategory);
    if (searchText.isEmpty())
        return category;
    const QString query = searchText.toLower();
    QSet<QString> found;
    for (const QString& name : category) {
        if (name.contains(searchText, Qt::CaseInsensitive))
            found.insert(name);
    }
    const QSet<QString> inCategory(category.cbegin(), category.cend());
    for (auto it = searchTermMapping().cbegin(); it != searchTermMapping().cend(); ++it) {
        if (!it.key().contains(query, Qt::CaseInsensitive))
            continue;
        for (const QString& name : it.value()) {
            if (inCategory.contains(name))
                found.insert(name);
        }
    }
    // A QSet has no fixed order. Without the sort the grid could shuffle, and
    // IconPickerModel::refilter, which compares whole lists, could report a change when the same
    // symbols come back.
    return sorted(QStringList(found.cbegin(), found.cend()));
}

// Removes every occurrence of each marker, also in the middle of a name: mic.circle.fill becomes
// mic, and bubble.left.and.bubble.right becomes bubble.and.bubble. The key serves only for
// grouping and need not be a symbol itself.
QString SymbolCatalogue::symbolVariantKey(const QString& name)
{
    QString key = name;
    for (const QStringView token : {u".rtl", u".ltr", u".left", u".right", u".leading", u".trailing", u".circle",
             u".square", u".fill", u".ar", u".he", u".hi"})
        key.remove(token.toString(), Qt::CaseSensitive);
    return key;
}

// The checks run from the strongest reason to the weakest, and the first that tells the names
// apart decides. Two names that both carry a writing direction suffix, or both a script marker,
// give false either way round and so rank equal, which keeps this usable as a sort order.
bool SymbolCatalogue::isPreferredVariant(const QString& a, const QString& b)
{
    if (endsWithAny(a, {u".rtl", u".ltr"}))
        return false;
    if (endsWithAny(b, {u".rtl", u".ltr"}))
        return true;
    if (containsAny(a, {u".ar", u".he", u".hi"}))
        return false;
    if (containsAny(b, {u".ar", u".he", u".hi"}))
        return true;
    // From here on a check decides only when exactly one name has the trait. mic.fill and
    // mic.circle.fill both end in .fill and neither ends in .circle, so length decides: 8 is less
    // than 15 and mic.fill wins.
    if (hasDirection(a) != hasDirection(b))
        return hasDirection(b);
    if (a.endsWith(u".circle") != b.endsWith(u".circle"))
        return b.endsWith(u".circle");
    if (a.endsWith(u".fill") != b.endsWith(u".fill"))
        return b.endsWith(u".fill");
    return a.size() < b.size();
}

QStringList SymbolCatalogue::collapsingVariants(const QStringList& names)
{
    // The hash loses the order in which groups were first met, so the keys are also kept in a
    // list.
    QStringList keys;
    QHash<QString, QStringList> groups;
    for (const QString& name : names) {
        const QString key = symbolVariantKey(name);
        if (!groups.contains(key))
            keys.append(key);
        groups[key].append(name);
    }
    QStringList kept;
    for (const QString& key : keys) {
        QStringList group = groups.value(key);
        // Names that rank equal stay in input order, so the earlier one is kept. A group is
        // created together with its first name, so first() has an element to return.
        std::stable_sort(group.begin(), group.end(), &SymbolCatalogue::isPreferredVariant);
        kept.append(group.first());
    }
    return kept;
}

} // namespace orvix
