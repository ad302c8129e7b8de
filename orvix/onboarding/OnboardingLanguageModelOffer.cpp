#include "onboarding/OnboardingLanguageModelOffer.h"

#include "local/LocalLanguageModelManager.h"
#include "logging/AppLogger.h"
#include "onboarding/LanguageModelOfferFollower.h"

#include <QLocale>

namespace orvix {

namespace {

const Logger& languageModelOfferLog()
{
    static const Logger logger(QStringLiteral("OnboardingModelOffer"));
    return logger;
}

} // namespace

OnboardingLanguageModelOffer::OnboardingLanguageModelOffer(Dependencies dependencies, QObject* parent)
    : OnboardingDownloadOffer(parent)
    , m_deps(std::move(dependencies))
    , m_model(m_deps.model.value_or(
          m_deps.models ? m_deps.models->defaultModel() : LocalLanguageModelId(LocalLanguageModelId::defaultModel)))
{
    begin();
    if (m_deps.models)
        connect(m_deps.models, &LocalLanguageModelManager::changed, this, &OnboardingLanguageModelOffer::follow);
}

LocalModelInstallState OnboardingLanguageModelOffer::installState() const
{
    return m_deps.models ? m_deps.models->state(m_model) : LocalModelInstallState::notInstalled();
}

bool OnboardingLanguageModelOffer::isInstalled() const
{
    return m_deps.models && m_deps.models->isInstalled(m_model);
}

bool OnboardingLanguageModelOffer::isOfferableHere() const
{
    if (!m_deps.models || !m_model.isDownloadable())
        return false;
    // Whoever has a language model already has a way to write on this computer.
    for (const LocalLanguageModelId installed : m_deps.models->models()) {
        if (m_deps.models->isInstalled(installed))
            return false;
    }
    const qint64 free = m_deps.availableMemory ? m_deps.availableMemory() : -1;
    return free < 0 || free >= m_model.shape().memoryBytes();
}

QString OnboardingLanguageModelOffer::sizeText() const
{
    const QLocale locale;
    return tr("%1 MB, takes %2 GB of memory")
        .arg(locale.toString((m_model.downloadSizeBytes() + 999'999) / 1'000'000))
        .arg(locale.toString(double(m_model.shape().memoryBytes()) / 1e9, 'f', 1));
}

QString OnboardingLanguageModelOffer::reason() const
{
    return tr("Rewrites dictations in modes such as Email, and writes meeting titles and notes, on this computer "
              "with no key.");
}

void OnboardingLanguageModelOffer::startDownload()
{
    languageModelOfferLog().info(
        QStringLiteral("Downloading the default language model from the first run: ") + m_model.rawValue());
    QCoro::Task<LocalModelInstallState> downloading = m_deps.models->download(m_model);
    Q_UNUSED(downloading);
}

void OnboardingLanguageModelOffer::announceArrival()
{
    languageModelOfferLog().info(QStringLiteral("The default language model arrived: ") + m_model.rawValue());
    if (m_deps.announce) {
        const ModelArrivalNotice notice = languageModelArrivalNotice(modelName());
        m_deps.announce(notice.title, notice.message);
    }
}

} // namespace orvix
