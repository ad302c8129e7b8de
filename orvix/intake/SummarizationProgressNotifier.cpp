/*
 * Puts up a notice for a running summary and keeps its progress bar in step with the shared model.
 * The constructor shows the notice and subscribes to the model's step and source-kind signals;
 * each signal recomputes the fraction and announces it under the notice's id. finish() ends the
 * subscription and dismisses the notice, while destruction alone ends just the subscription.
 */
#include "intake/SummarizationProgressNotifier.h"

#include "notifications/PanelNotificationManager.h"

#include <QList>
#include <QObject>
#include <QUrl>

namespace orvix {

namespace {

using Step = SummarizationStep;

// A step's position sets the bar's value, so adding or moving a step shifts the bar for that kind.
// The unknown list contains the steps of the other three, which lets it serve as their fallback.
const QList<Step>& progressStepsOf(SummarizationSourceKind kind)
{
    static const QList<Step> unknown{Step::preparing, Step::fetchingCaptions, Step::downloadingVideo,
        Step::downloadingAudio, Step::extractingDocumentText, Step::extractingAudio, Step::transcribingAudio,
        Step::summarizingTranscript, Step::completed};
    static const QList<Step> video{Step::preparing, Step::fetchingCaptions, Step::downloadingVideo,
        Step::extractingAudio, Step::transcribingAudio, Step::summarizingTranscript, Step::completed};
    static const QList<Step> audio{Step::preparing, Step::downloadingAudio, Step::extractingAudio,
        Step::transcribingAudio, Step::summarizingTranscript, Step::completed};
    static const QList<Step> document{
        Step::preparing, Step::extractingDocumentText, Step::summarizingTranscript, Step::completed};
    switch (kind.value()) {
    case SummarizationSourceKind::video:
        return video;
    case SummarizationSourceKind::audio:
        return audio;
    case SummarizationSourceKind::document:
        return document;
    case SummarizationSourceKind::unknown:
        break;
    }
    return unknown;
}

} // namespace

double SummarizationProgressNotifier::fraction(SummarizationStep step, SummarizationSourceKind kind)
{
    // No list contains the failed step, so without this check a failure would set the bar to 0
    // instead of filling it.
    if (step == Step::failed)
        return 1.0;
    // A step missing from its kind's list is placed by the unknown list: fetching captions for
    // audio gives 1/8. A listed step is its index over the last index, so summarizing a document
    // gives 2/3.
    for (const SummarizationSourceKind list : {kind, SummarizationSourceKind(SummarizationSourceKind::unknown)}) {
        const QList<Step>& steps = progressStepsOf(list);
        const qsizetype index = steps.indexOf(step);
        if (index >= 0)
            return double(index) / double(steps.size() - 1);
    }
    return 0.0;
}

SummarizationProgressNotifier::SummarizationProgressNotifier(PanelNotificationManager& notifications,
    std::shared_ptr<SummarizationProgressModel> model, std::function<void()> onTap)
    : m_notifications(notifications)
    , m_model(std::move(model))
{
    PanelNotificationData data;
    data.id = m_notificationId;
    data.type = PanelNotificationType::info;
    data.title = QObject::tr("Summarizing");
    data.icon = QStringLiteral("text.word.spacing");
    // No time-out: the notice stays until the summary or the failure takes its place.
    data.duration = 0;
    data.customContent = PanelNotificationCustomContent{QUrl(QString::fromLatin1(contentComponent)), m_model};
    data.onTap = std::move(onTap);
    data.staysVisibleOnDeactivate = true;
    data.progressBarStyle = PanelNotificationProgressBarStyle::summarizer;
    m_notifications.show(data);
    // A change of stage and a change of kind each move the bar.
    m_stepConnection
        = QObject::connect(m_model.get(), &SummarizationProgressModel::stepChanged, m_model.get(), [this] { post(); });
    m_kindConnection = QObject::connect(
        m_model.get(), &SummarizationProgressModel::sourceKindChanged, m_model.get(), [this] { post(); });
    // The signals tell only of changes, so the model's present step is announced once here, after
    // the notice has been shown.
    post();
}

SummarizationProgressNotifier::~SummarizationProgressNotifier()
{
    // The handlers capture this object but are tied to the model, which is shared and may live
    // longer, so they must be cut here.
    disconnectModel();
}

void SummarizationProgressNotifier::disconnectModel()
{
    QObject::disconnect(m_stepConnection);
    QObject::disconnect(m_kindConnection);
}

void SummarizationProgressNotifier::post()
{
    m_notifications.announceProgress(m_notificationId, fraction(m_model->step(), m_model->sourceKind()));
}

void SummarizationProgressNotifier::finish()
{
    if (m_finished)
        return;
    // Makes a second call do nothing, so the notice is dismissed once.
    m_finished = true;
    disconnectModel();
    m_notifications.dismissNotification(m_notificationId);
}

} // namespace orvix
