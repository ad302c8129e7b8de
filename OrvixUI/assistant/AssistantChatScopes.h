#pragma once

#include "assistant/AssistantChatScopeOption.h"
#include "assistant/AssistantChatScopeTokenLook.h"
#include "style/Theme.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The scope vocabulary for QML, as the singleton `AssistantChatScopes`: options and sections made from plain
// values (for screens and the gallery), the token's look, icon images, and the draft composer's rules (the
// label's wording, the menu's rows and check marks, the label's hover fill, when the headline stacks).
class AssistantChatScopes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // `family` is "meetings" or "transcripts" (anything else: meetings); an undefined `compactTitle` or `id`
    // takes the title.
    Q_INVOKABLE static QVariant option(const QString& id, const QString& title, const QVariant& compactTitle,
        const QString& family, bool symbolIcon, const QString& iconName, bool filtered);
    Q_INVOKABLE static QVariant section(const QVariant& id, const QString& title, const QVariantList& options);

    // `style` in the order of the token view's `Style` (inline, chip, hero).
    Q_INVOKABLE static orvix::AssistantChatScopeTokenLook tokenLook(int style, orvix::Theme* theme);
    // The image of an icon: a symbol in that colour and weight, or the kit's image of that name (none when the kit
    // has no such image).
    Q_INVOKABLE static QString iconSource(const QVariant& icon, const QColor& color, const QString& weight);

    // What the draft composer's menu label shows: a filtered scope as it is; a whole family as "your meetings" or
    // "your transcripts", the rest of the option unchanged.
    static AssistantChatScopeOption displayedScopeOption(const AssistantChatScopeOption& selected);
    Q_INVOKABLE static QVariant displayedScopeOption(const QVariant& selected);

    // The menu's rows in order: each section's heading ({"isHeading": true, "title"}) then its options
    // ({"isHeading": false, "option", "title", "isSelected"}); an option is selected when its id is the selected
    // scope's id, whatever else differs.
    static QVariantList menuRows(const QList<AssistantChatScopeSection>& sections, const QString& selectedID);
    Q_INVOKABLE static QVariantList menuRows(const QVariantList& sections, const QVariant& selected);

    // The menu label's fill: clear unless the pointer is over it.
    Q_INVOKABLE static QColor scopeLabelFill(bool hovered, bool dark);
    // The headline and the menu side by side when both fit the width with their gap, else one above the other.
    Q_INVOKABLE static bool headlineStacks(double availableWidth, double headlineWidth, double menuWidth);
};

} // namespace orvix
