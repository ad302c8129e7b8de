#pragma once

#include "assistant/AssistantChatScope.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// The chat views name a scope's family by the stored scope's own enumeration.
using AssistantChatScopeFamily = AssistantChatWorkspaceFamily;

// A scope's icon: a symbol by name, or one of the kit's images by name.
struct AssistantChatScopeIcon {
    Q_GADGET
    QML_VALUE_TYPE(assistantChatScopeIcon)
    Q_PROPERTY(bool isSymbol READ isSymbol)
    Q_PROPERTY(QString name MEMBER name)
public:
    enum class Kind { system, asset };

    Kind kind = Kind::system;
    QString name;

    static AssistantChatScopeIcon system(QString name) { return {Kind::system, std::move(name)}; }
    static AssistantChatScopeIcon asset(QString name) { return {Kind::asset, std::move(name)}; }
    bool isSymbol() const { return kind == Kind::system; }
    bool operator==(const AssistantChatScopeIcon&) const = default;
};
size_t qHash(const AssistantChatScopeIcon& icon, size_t seed = 0);

// One scope the user may choose for an assistant chat, as its screen describes it.
struct AssistantChatScopeOption {
    Q_GADGET
    QML_VALUE_TYPE(assistantChatScopeOption)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString compactTitle MEMBER compactTitle)
    Q_PROPERTY(QString family READ familyRawValue)
    Q_PROPERTY(orvix::AssistantChatScopeIcon icon MEMBER icon)
    Q_PROPERTY(bool isFiltered READ isFiltered)
public:
    enum class Kind { all, filtered };

    QString id;
    QString title;
    QString compactTitle;
    AssistantChatScopeFamily family = AssistantChatScopeFamily::meetings;
    AssistantChatScopeIcon icon;
    Kind kind = Kind::all;

    // Without a compact title, the title serves for both.
    static AssistantChatScopeOption make(QString id, QString title, std::optional<QString> compactTitle,
        AssistantChatScopeFamily family, AssistantChatScopeIcon icon, Kind kind);

    QString familyRawValue() const { return family.rawValue(); }
    bool isFiltered() const { return kind == Kind::filtered; }
    bool operator==(const AssistantChatScopeOption& other) const;
};
size_t qHash(const AssistantChatScopeOption& option, size_t seed = 0);

// A titled group of options, in the order they are shown.
struct AssistantChatScopeSection {
    Q_GADGET
    QML_VALUE_TYPE(assistantChatScopeSection)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QVariantList options READ optionList)
public:
    QString id;
    QString title;
    QList<AssistantChatScopeOption> options;

    // Without an identifier, the title is the section's identity.
    static AssistantChatScopeSection make(
        std::optional<QString> id, QString title, QList<AssistantChatScopeOption> options);

    QVariantList optionList() const;
    bool operator==(const AssistantChatScopeSection&) const = default;
};
size_t qHash(const AssistantChatScopeSection& section, size_t seed = 0);

} // namespace orvix
