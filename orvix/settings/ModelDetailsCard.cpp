/*
 * Works out where a model's description card goes and what it shows. Both functions are static and
 * keep no state: panelFrame is pure geometry, and content flattens the model, its resolved
 * specification and its install state into a map for the view.
 */
#include "settings/ModelDetailsCard.h"

#include "local/LocalSpeechModelManager.h"

#include "local/LocalModelDownloads.h"
#include "providers/AIModelResolver.h"
#include "providers/ModelListHelpers.h"

#include <QCoreApplication>
#include <QStringList>

namespace orvix {

QRectF ModelDetailsCard::panelFrame(const QRectF& entry, const std::optional<QRectF>& screen)
{
    double x = entry.right() + 16;
    double y = entry.center().y() - height / 2;
    // With a screen 1000 wide, an entry from 700 to 900 would put the card at 916, past the
    // margin, so it moves to 700 - 280 - 16 = 404. If the left has no room either, the card is
    // pinned to the left margin and may cover the entry.
    if (screen) {
        if (x + width + 20 > screen->right()) {
            x = entry.left() - width - 16;
            if (x < screen->left() + 20)
                x = screen->left() + 20;
        }
        // The top margin is tested first, so it wins on a screen too short for both.
        if (y < screen->top() + 20)
            y = screen->top() + 20;
        else if (y + height + 20 > screen->bottom())
            y = screen->bottom() - height - 20;
    }
    return QRectF(x, y, width, height);
}

QVariantMap ModelDetailsCard::content(const AIModel& model, const OnDeviceSpeechModelManager& localModels)
{
    const ResolvedAIModelSpec spec = resolvedSpecification(model);
    QString sizeBadge;
    // Built-in and installed models need no download, so their badge stays empty.
    if (const std::optional<LocalTranscriptionModelId> local = localTranscriptionModelId(model);
        local && !local->isBuiltIn() && !localModels.isInstalled(*local))
        sizeBadge
            = QStringLiteral("%1 MB download").arg(LocalSpeechModelManager::expectedDownloadSizeMegabytes(*local));
    QStringList capabilities;
    if (model.isTranscription()) {
        for (const AIModelCapabilityBadge& badge : spec.capabilityBadges) {
            if (badge.isSupported)
                capabilities << badge.title;
        }
    }
    const ModelAccessType access = model.accessType();
    // This struct is no QObject and has no tr(), so the translation context is named explicitly.
    const QString accessText = access == ModelAccessType::local ? QCoreApplication::translate("ModelCard", "On device")
        : access == ModelAccessType::direct ? QCoreApplication::translate("ModelCard", "Your API key")
                                            : QCoreApplication::translate("ModelCard", "Through Orvix");
    // An unknown speed or rating is -1, which keeps it apart from a real 0. A rating without a
    // title is also given as -1.
    return {
        {QStringLiteral("name"), model.displayName()},
        {QStringLiteral("provider"), model.displayProvider().displayName()},
        {QStringLiteral("accessSymbol"),
            access == ModelAccessType::local        ? QStringLiteral("laptopcomputer")
                : access == ModelAccessType::direct ? QStringLiteral("key.fill")
                                                    : QStringLiteral("cloud.fill")},
        {QStringLiteral("accessText"), accessText},
        {QStringLiteral("sizeBadge"), sizeBadge},
        {QStringLiteral("description"), spec.description.value_or(QString())},
        {QStringLiteral("speed"), spec.speedRating.value_or(-1)},
        {QStringLiteral("ratingTitle"), spec.primaryRatingTitle.value_or(QString())},
        {QStringLiteral("rating"), spec.primaryRatingTitle ? spec.primaryRatingValue.value_or(-1) : -1},
        {QStringLiteral("capabilities"), capabilities},
    };
}

} // namespace orvix
