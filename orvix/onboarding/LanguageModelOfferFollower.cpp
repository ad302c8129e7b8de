#include "onboarding/LanguageModelOfferFollower.h"

#include "local/LocalLanguageModelManager.h"
#include "logging/AppLogger.h"

#include <QCoreApplication>

#include <algorithm>

namespace orvix {

namespace {

const Logger& offerFollowerLog()
{
    static const Logger logger(QStringLiteral("LanguageModelOffer"));
    return logger;
}

QString arrivalText(const char* text)
{
    return QCoreApplication::translate("ModelArrivalNotice", text);
}

} // namespace

ModelArrivalNotice speechModelArrivalNotice(const QString& modelName)
{
    return {arrivalText("%1 is ready").arg(modelName),
        arrivalText("Dictations on this computer now use it, with capitals and punctuation.")};
}

ModelArrivalNotice languageModelArrivalNotice(const QString& modelName)
{
    return {arrivalText("%1 is ready").arg(modelName),
        arrivalText("Modes, titles and notes can now be written on this computer, with no key.")};
}

LanguageModelOfferFollower::LanguageModelOfferFollower(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (m_deps.models)
        connect(m_deps.models, &LocalLanguageModelManager::changed, this, &LanguageModelOfferFollower::follow);
}

void LanguageModelOfferFollower::offerShown(const QUuid& panelId)
{
    if (!m_offers.contains(panelId))
        m_offers.append(panelId);
    // Shown while a model is already there (installed between the check and the panel): taken back at once.
    follow();
}

void LanguageModelOfferFollower::downloadStarted(LocalLanguageModelId model)
{
    if (!m_downloads.contains(model))
        m_downloads.append(model);
}

void LanguageModelOfferFollower::follow()
{
    if (!m_deps.models)
        return;
    const LocalLanguageModelManager& models = *m_deps.models;
    const QList<LocalLanguageModelId> catalogue = models.models();
    const bool anyInstalled = std::any_of(
        catalogue.cbegin(), catalogue.cend(), [&](LocalLanguageModelId id) { return models.isInstalled(id); });
    if (anyInstalled && !m_offers.isEmpty()) {
        offerFollowerLog().info(
            QStringLiteral("A language model is installed: %1 download offer(s) taken back").arg(m_offers.size()));
        for (const QUuid& panel : std::exchange(m_offers, {}))
            if (m_deps.dismiss)
                m_deps.dismiss(panel);
    }
    for (qsizetype i = m_downloads.size() - 1; i >= 0; --i) {
        const LocalLanguageModelId model = m_downloads.at(i);
        if (models.isInstalled(model)) {
            m_downloads.removeAt(i);
            offerFollowerLog().info(QStringLiteral("The offered language model arrived: ") + model.rawValue());
            if (m_deps.announce) {
                const ModelArrivalNotice notice = languageModelArrivalNotice(model.displayName());
                m_deps.announce(notice.title, notice.message);
            }
        } else if (models.state(model).kind == LocalModelInstallState::Kind::failed) {
            m_downloads.removeAt(i);
        }
    }
}

} // namespace orvix
