#include "onboarding/OnboardingModelOffer.h"

#include "local/LocalModelDownloads.h"
#include "local/LocalSpeechModelManager.h"
#include "logging/AppLogger.h"

#include <cmath>

namespace orvix {

namespace {

const Logger& modelOfferLog()
{
    static const Logger logger(QStringLiteral("OnboardingModelOffer"));
    return logger;
}

} // namespace

OnboardingModelOffer::OnboardingModelOffer(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    const LocalModelInstallState::Kind kind = m_deps.models.state(m_deps.model).kind;
    m_offerable = m_deps.models.canRun(m_deps.model) && kind != LocalModelInstallState::Kind::installed;
    // A download the user started elsewhere (the settings) is followed like one started here.
    m_requested = kind == LocalModelInstallState::Kind::downloading;
    connect(&m_deps.models, &OnDeviceSpeechModelManager::snapshotsChanged, this, &OnboardingModelOffer::follow);
}

QString OnboardingModelOffer::phase() const
{
    if (!m_offerable)
        return QStringLiteral("hidden");
    const LocalModelInstallState state = m_deps.models.state(m_deps.model);
    switch (state.kind) {
    case LocalModelInstallState::Kind::installed:
        return QStringLiteral("ready");
    case LocalModelInstallState::Kind::downloading:
        return QStringLiteral("downloading");
    case LocalModelInstallState::Kind::failed:
        return QStringLiteral("failed");
    case LocalModelInstallState::Kind::notInstalled:
    case LocalModelInstallState::Kind::importing:
        break;
    }
    return m_declined ? QStringLiteral("declined") : QStringLiteral("offered");
}

bool OnboardingModelOffer::isShown() const
{
    const QString current = phase();
    return current != QStringLiteral("hidden") && current != QStringLiteral("declined");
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

QString OnboardingModelOffer::reason()
{
    return tr("Better words, with capitals and punctuation, recognised on this computer: nothing you say leaves it.");
}

double OnboardingModelOffer::progress() const
{
    const LocalModelInstallState state = m_deps.models.state(m_deps.model);
    return state.kind == LocalModelInstallState::Kind::downloading ? state.progress : 0;
}

QString OnboardingModelOffer::statusText() const
{
    const QString current = phase();
    if (current == QStringLiteral("downloading"))
        return tr("Downloading %1… %2%").arg(modelName()).arg(int(std::floor(progress() * 100)));
    if (current == QStringLiteral("failed"))
        return tr("%1 could not be downloaded: %2").arg(modelName(), failureMessage());
    if (current == QStringLiteral("ready"))
        return tr("%1 is ready on this computer.").arg(modelName());
    return {};
}

QString OnboardingModelOffer::failureMessage() const
{
    const LocalModelInstallState state = m_deps.models.state(m_deps.model);
    return state.kind == LocalModelInstallState::Kind::failed ? state.message : QString();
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

void OnboardingModelOffer::download()
{
    const LocalModelInstallState::Kind kind = m_deps.models.state(m_deps.model).kind;
    if (!m_offerable || kind == LocalModelInstallState::Kind::installed
        || kind == LocalModelInstallState::Kind::downloading || kind == LocalModelInstallState::Kind::importing)
        return;
    modelOfferLog().info(
        QStringLiteral("Downloading the default on-device model from the first run: ") + m_deps.model.rawValue());
    m_requested = true;
    m_declined = false;
    // The manager reports its progress and its outcome as snapshots; the task runs on by itself.
    QCoro::Task<LocalModelInstallState> downloading = m_deps.models.download(m_deps.model);
    Q_UNUSED(downloading);
    emit changed();
}

void OnboardingModelOffer::notNow()
{
    if (m_declined)
        return;
    m_declined = true;
    emit changed();
}

void OnboardingModelOffer::follow()
{
    if (m_offerable && m_requested && !m_announced && m_deps.models.isInstalled(m_deps.model)) {
        m_announced = true;
        modelOfferLog().info(QStringLiteral("The default on-device model arrived: ") + m_deps.model.rawValue());
        if (m_deps.announce)
            m_deps.announce(tr("%1 is ready").arg(modelName()),
                tr("Dictations on this computer now use it, with capitals and punctuation."));
    }
    emit changed();
}

} // namespace orvix
