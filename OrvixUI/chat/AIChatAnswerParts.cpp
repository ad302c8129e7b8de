/*
 * Converts tool activities and citations of a chat answer between typed values and the variant
 * maps QML works with, and decides how the activity card presents them. Typed values are filled
 * from the assistant's items and written out as maps; the rules read activity maps back and work
 * on the typed list. The QML-facing versions of the status and list rules only convert and
 * delegate, so each decision is made in one place. Nothing is stored between calls.
 */
#include "chat/AIChatAnswerParts.h"

#include "UnicodeText.h"

namespace orvix {

AIChatToolActivity AIChatToolActivity::from(const AssistantChatToolProgressItem& item)
{
    return {item.id, item.title, item.detail, item.status};
}

// An absent detail leaves its key out entirely, which is how activitiesFrom tells it from an empty
// one.
QVariantMap AIChatToolActivity::toMap() const
{
    QVariantMap map{
        {QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("status"), status.rawValue()}};
    if (detail)
        map.insert(QStringLiteral("detail"), *detail);
    return map;
}

AIChatCitation AIChatCitation::from(const AssistantChatSourceReference& reference)
{
    AIChatCitation citation;
    citation.id = reference.id();
    citation.title = reference.transcriptTitle;
    // An empty excerpt leaves the subtitle unset, so toMap omits the key. The source label and
    // destination URL are not filled here at all.
    if (!reference.excerpt.isEmpty())
        citation.subtitle = reference.excerpt;
    citation.destinationID = reference.transcriptId.toString(QUuid::WithoutBraces);
    return citation;
}

QVariantMap AIChatCitation::toMap() const
{
    QVariantMap map{{QStringLiteral("id"), id}, {QStringLiteral("title"), title}};
    if (sourceLabel)
        map.insert(QStringLiteral("sourceLabel"), *sourceLabel);
    if (subtitle)
        map.insert(QStringLiteral("subtitle"), *subtitle);
    if (destinationID)
        map.insert(QStringLiteral("destinationID"), *destinationID);
    if (destinationURL)
        map.insert(QStringLiteral("destinationURL"), destinationURL->toString());
    return map;
}

// Yields one activity per entry, in the same order. An entry that is not a map becomes an activity
// with empty texts and pending status rather than being dropped.
QList<AIChatToolActivity> AIChatAnswerRules::activitiesFrom(const QVariantList& maps)
{
    QList<AIChatToolActivity> activities;
    for (const QVariant& entry : maps) {
        const QVariantMap map = entry.toMap();
        AIChatToolActivity activity;
        activity.id = map.value(QStringLiteral("id")).toString();
        activity.title = map.value(QStringLiteral("title")).toString();
        // Tests for the key and not the text, so an empty detail stays present and survives a
        // round trip through toMap.
        if (map.contains(QStringLiteral("detail")))
            activity.detail = map.value(QStringLiteral("detail")).toString();
        // A missing or unrecognised status reads as pending.
        activity.status = AIChatToolActivity::Status::fromRawValue(map.value(QStringLiteral("status")).toString())
                              .value_or(AIChatToolActivity::Status::pending);
        activities.append(activity);
    }
    return activities;
}

// The order of the checks is the priority: loading, failed, running, pending, completed. One
// completed, one failed and one running activity give failed, but the same list gives running
// while the answer is still loading.
AIChatToolActivity::Status AIChatAnswerRules::overallStatusOf(
    bool isLoading, const QList<AIChatToolActivity>& activities)
{
    using Status = AIChatToolActivity::Status;
    if (isLoading)
        return Status::running;
    const auto any = [&activities](Status::Value status) {
        return std::any_of(activities.begin(), activities.end(),
            [status](const AIChatToolActivity& activity) { return activity.status == status; });
    };
    if (any(Status::failed))
        return Status::failed;
    if (any(Status::running))
        return Status::running;
    if (any(Status::pending))
        return Status::pending;
    // Failed, running and pending are ruled out by now, so a non-empty list is entirely completed.
    // An empty one has completed nothing and reports pending.
    return activities.isEmpty() ? Status::pending : Status::completed;
}

QString AIChatAnswerRules::overallStatus(bool isLoading, const QVariantList& activities)
{
    return overallStatusOf(isLoading, activitiesFrom(activities)).rawValue();
}

// Two or more activities always get a list. A single one gets it only if it failed and its title
// tells more than the card's.
bool AIChatAnswerRules::showsActivityListOf(const QString& cardTitle, const QList<AIChatToolActivity>& activities)
{
    if (activities.size() >= 2)
        return true;
    if (activities.size() != 1 || activities.first().status != AIChatToolActivity::Status::failed)
        return false;
    // Case and surrounding blanks are ignored: " search notes " under the card "Search notes"
    // counts as the same title, so no list is shown.
    return unicode::lowercased(unicode::trimmed(activities.first().title))
        != unicode::lowercased(unicode::trimmed(cardTitle));
}

bool AIChatAnswerRules::showsActivityList(const QString& cardTitle, const QVariantList& activities)
{
    return showsActivityListOf(cardTitle, activitiesFrom(activities));
}

// The first match wins: the given title, then the loading text, then the text for finished
// activities. With none of these the result is empty.
QString AIChatAnswerRules::activityCardTitle(const QVariant& activityTitle, bool isLoading, int activityCount)
{
    // A title of blanks is a title; only an absent or empty one gives way.
    const QString given = activityTitle.isNull() ? QString() : activityTitle.toString();
    if (!given.isEmpty())
        return given;
    if (isLoading)
        return tr("Thinking through your question");
    if (activityCount > 0)
        return tr("Checked your data");
    return {};
}

// Unrecognised raw values are named as pending, matching how activitiesFrom reads them.
QString AIChatAnswerRules::statusName(const QString& rawStatus)
{
    switch (AIChatToolActivity::Status::fromRawValue(rawStatus).value_or(AIChatToolActivity::Status::pending)) {
    case AIChatToolActivity::Status::pending:
        return tr("Pending");
    case AIChatToolActivity::Status::running:
        return tr("Running");
    case AIChatToolActivity::Status::completed:
        return tr("Completed");
    case AIChatToolActivity::Status::failed:
        return tr("Failed");
    }
    return {};
}

// An open handler is enough by itself, even when the citation has no URL.
bool AIChatAnswerRules::isLinkedCitation(const QString& destinationURL, bool hasOpenHandler)
{
    return hasOpenHandler || !destinationURL.isEmpty();
}

} // namespace orvix
