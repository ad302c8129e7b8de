#include "onboarding/OnboardingModelOffer.h"

#include "local/LocalModelDownloads.h"
#include "local/LocalSpeechModelManager.h"
#include "logging/AppLogger.h"
#include "onboarding/LanguageModelOfferFollower.h"

namespace orvix {

namespace {

const Logger& modelOfferLog()
{
    static const Logger logger(QStringLiteral("OnboardingModelOffer"));
    return logger;
}

} // namespace

OnboardingModelOffer::OnboardingModelOffer(Dependencies dependencies, QObject* parent)
    : OnboardingDownloadOffer(parent)
    , m_deps(std::move(dependencies))
{
    begin();
    connect(&m_deps.models, &OnDeviceSpeechModelManager::snapshotsChanged, this, &OnboardingModelOffer::follow);
}

LocalModelInstallState OnboardingModelOffer::installState() const
{
    return m_deps.models.state(m_deps.model);
}

bool OnboardingModelOffer::isInstalled() const
{
    return m_deps.models.isInstalled(m_deps.model);
}

bool OnboardingModelOffer::isOfferableHere() const
{
    return m_deps.models.canRun(m_deps.model);
}

QString OnboardingModelOffer::modelName() const
{
    // The catalogue's name without its publisher.
    return m_deps.model.displayName().section(QStringLiteral(" — "), 0, 0);
}

QString OnboardingModelOffer::sizeText() const
{
    return tr("%1 MB").arg(LocalSpeechModelManager::expectedDownloadSizeMegabytes(m_deps.model));
}

QString OnboardingModelOffer::reason() const
{
    return tr("Better words, with capitals and punctuation, recognised on this computer: nothing you say leaves it.");
}

QString OnboardingModelOffer::engineNote() const
{
    if (m_deps.models.isInstalled(m_deps.model))
        return tr("This dictation runs on %1, on this computer.").arg(modelName());
    if (!m_deps.models.canRun(m_deps.model))
        return tr("This dictation runs on the built-in engine, on this computer.");
    const QString current = phase();
    if (current == QStringLiteral("downloading") || current == QStringLiteral("failed"))
        return tr("Until %1 is ready, this dictation runs on the built-in engine: plainer text, without capitals or "
                  "punctuation.")
            .arg(modelName());
    return tr("This dictation runs on the built-in engine: plainer text, without capitals or punctuation. %1 can be "
              "downloaded in Settings, Advanced, On-Device Models.")
        .arg(modelName());
}

void OnboardingModelOffer::startDownload()
{
    modelOfferLog().info(
        QStringLiteral("Downloading the default on-device model from the first run: ") + m_deps.model.rawValue());
    // The manager reports its progress and its outcome as snapshots; the task runs on by itself.
    QCoro::Task<LocalModelInstallState> downloading = m_deps.models.download(m_deps.model);
    Q_UNUSED(downloading);
}

void OnboardingModelOffer::announceArrival()
{
    modelOfferLog().info(QStringLiteral("The default on-device model arrived: ") + m_deps.model.rawValue());
    if (m_deps.announce) {
        const ModelArrivalNotice notice = speechModelArrivalNotice(modelName());
        m_deps.announce(notice.title, notice.message);
    }
}

} // namespace orvix
