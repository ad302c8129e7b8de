#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// One message of a chat as every chat view receives it. The text is plain for the user's messages and Markdown
// for answers; a builder may split an answer that is still arriving into a stable part, rendered as finished
// Markdown, and a tail still changing. A message made without a stable text uses its text for it, and then
// carries no split of its own.
struct AIChatMessage {
    Q_GADGET
    QML_VALUE_TYPE(aiChatMessage)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(orvix::AIChatMessage::Role role MEMBER role)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool isLoading MEMBER isLoading)
    Q_PROPERTY(QString stableText MEMBER stableText)
    Q_PROPERTY(QString streamingTail MEMBER streamingTail)
    Q_PROPERTY(bool needsParagraphSpacing MEMBER needsParagraphSpacing)
public:
    enum class Role { user, assistant };
    Q_ENUM(Role)

    QUuid id;
    Role role = Role::user;
    QString text;
    bool isLoading = false;
    QString stableText;
    QString streamingTail;
    bool needsParagraphSpacing = false;

    static AIChatMessage make(QUuid id, Role role, QString text, bool isLoading,
        std::optional<QString> stableText = std::nullopt, QString streamingTail = {},
        bool needsParagraphSpacing = false)
    {
        QString stable = stableText.value_or(text);
        return {
            id, role, std::move(text), isLoading, std::move(stable), std::move(streamingTail), needsParagraphSpacing};
    }
    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    // No split of its own: the stable part is the whole text, with no tail and no paragraph gap.
    bool carriesNoSplit() const { return stableText == text && streamingTail.isEmpty() && !needsParagraphSpacing; }
    bool operator==(const AIChatMessage&) const = default;
};

using AIChatRole = AIChatMessage::Role;

} // namespace orvix

Q_DECLARE_METATYPE(orvix::AIChatMessage)
