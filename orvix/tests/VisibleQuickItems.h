#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace orvix::test {

// The first item of that object name under `root`, depth first, or the first one shown. A web view's own items
// are not entered: Qt WebEngine's come from a library built without type information, which the sanitizers'
// checks of member calls cannot see, and nothing of the application's is inside one.
inline QQuickItem* quickItemNamed(QQuickItem* root, const QString& name, bool shownOnly = false)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && (!shownOnly || root->isVisible()))
        return root;
    if (root->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = quickItemNamed(child, name, shownOnly))
            return found;
    }
    return nullptr;
}

inline QQuickItem* visibleQuickItemNamed(QQuickItem* root, const QString& name)
{
    return quickItemNamed(root, name, true);
}

// The texts the visible items under `root` show or are named by for assistive technology: each item's
// `text`, `title`, `placeholderText` and `label` where it has them, and its Accessible name (the attached object
// is a child of the item). Web views are passed over as above.
inline QStringList visibleQuickItemTexts(QQuickItem* root)
{
    QStringList texts;
    if (!root || !root->isVisible() || root->inherits("QQuickWebEngineView"))
        return texts;
    for (const char* property : {"text", "title", "placeholderText", "label"}) {
        const QVariant value = root->property(property);
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            texts << value.toString();
    }
    for (QObject* child : root->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            if (const QString name = child->property("name").toString(); !name.isEmpty())
                texts << name;
        }
    }
    for (QQuickItem* child : root->childItems())
        texts << visibleQuickItemTexts(child);
    return texts;
}

// Those of `texts` that hold a glyph of another desktop's modifier keys.
inline QStringList textsWithForeignKeyGlyphs(const QStringList& texts)
{
    QStringList found;
    for (const QString& text : texts) {
        if (text.contains(QChar(0x2318)) || text.contains(QChar(0x2325)) || text.contains(QChar(0x2303))
            || text.contains(QChar(0x21E7)))
            found << text;
    }
    return found;
}

// The visible texts under `root` that hold a character which neither their font nor any fallback of the desktop's
// can draw (it shows as an empty box), each followed by that character's code point.
inline QStringList visibleTextsWithoutGlyphs(QQuickItem* root)
{
    QStringList found;
    if (!root || !root->isVisible() || root->inherits("QQuickWebEngineView"))
        return found;
    const QVariant text = root->property("text");
    const QVariant font = root->property("font");
    if (text.typeId() == QMetaType::QString && font.typeId() == QMetaType::QFont) {
        const QFontMetrics metrics(font.value<QFont>());
        for (const char32_t c : text.toString().toUcs4()) {
            if (QChar::isPrint(c) && !QChar::isSpace(c) && !metrics.inFontUcs4(c)) {
                found << text.toString() + QStringLiteral(" (U+%1)").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
                break;
            }
        }
    }
    for (QQuickItem* child : root->childItems())
        found << visibleTextsWithoutGlyphs(child);
    return found;
}

// Scrolls the flickable that holds `item` (a page's or a sheet's scroll view) so that the item lies `margin`
// below its top, as far as the content goes; false when nothing holds it.
inline bool scrollIntoView(QQuickItem* item, qreal margin = 120)
{
    for (QQuickItem* holder = item ? item->parentItem() : nullptr; holder; holder = holder->parentItem()) {
        if (!holder->inherits("QQuickFlickable"))
            continue;
        const QQuickItem* content = holder->property("contentItem").value<QQuickItem*>();
        if (!content)
            return false;
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y() - margin;
        const qreal furthest = std::max(0.0, holder->property("contentHeight").toReal() - holder->height());
        holder->setProperty("contentY", std::clamp(top, 0.0, furthest));
        return true;
    }
    return false;
}

} // namespace orvix::test
