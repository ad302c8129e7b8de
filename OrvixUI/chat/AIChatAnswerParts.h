#pragma once

#include "assistant/AssistantChatToolRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// One tool call of an answer as its progress card shows it; its status is the assistant agent's own.
struct AIChatToolActivity {
    using Status = AssistantChatToolProgressStatus;
    QString id;
    QString title;
    std::optional<QString> detail{};
    Status status;

    static AIChatToolActivity from(const AssistantChatToolProgressItem& item);
    // {id, title, detail, status (its raw value)}, as the QML views take it.
    QVariantMap toMap() const;
    bool operator==(const AIChatToolActivity&) const = default;
};

// One source an answer cites; in the assistant chat, a transcript it consulted.
struct AIChatCitation {
    QString id;
    std::optional<QString> sourceLabel{};
    QString title;
    std::optional<QString> subtitle{};
    // The cited item, for the caller's open handler.
    std::optional<QString> destinationID{};
    // Opened when the caller gives no open handler.
    std::optional<QUrl> destinationURL{};

    // The transcript's title, its excerpt under it, and the transcript's id as the destination.
    static AIChatCitation from(const AssistantChatSourceReference& reference);
    // {id, sourceLabel, title, subtitle, destinationID, destinationURL} (absent fields left out).
    QVariantMap toMap() const;
    bool operator==(const AIChatCitation&) const = default;
};

// The rules of the answer view, its progress card and its sources, as the singleton `AIChatAnswerRules`. The
// QML views hand their lists as the maps above.
class AIChatAnswerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The card's overall status (a raw value): loading runs; else a failure, a running call, a pending one wins
    // in that order; all completed is completed; no calls is pending.
    Q_INVOKABLE static QString overallStatus(bool isLoading, const QVariantList& activities);
    static AIChatToolActivity::Status overallStatusOf(bool isLoading, const QList<AIChatToolActivity>& activities);
    // Whether the card lists its calls: two or more; one only when it failed under another title than the card's
    // (compared trimmed and lowercased).
    Q_INVOKABLE static bool showsActivityList(const QString& cardTitle, const QVariantList& activities);
    static bool showsActivityListOf(const QString& cardTitle, const QList<AIChatToolActivity>& activities);
    // The progress card's title, or an empty text for no card.
    Q_INVOKABLE static QString activityCardTitle(const QVariant& activityTitle, bool isLoading, int activityCount);
    // A status in words, for assistive technology ("Running").
    Q_INVOKABLE static QString statusName(const QString& rawStatus);
    // Whether a source is a linked row: there is an open handler, or it has an address.
    Q_INVOKABLE static bool isLinkedCitation(const QString& destinationURL, bool hasOpenHandler);

    static QList<AIChatToolActivity> activitiesFrom(const QVariantList& maps);
};

} // namespace orvix
