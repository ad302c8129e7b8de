#pragma once

#include "assistant/SummarizationProgressModel.h"

#include <QMetaObject>
#include <QUuid>

#include <functional>
#include <memory>

namespace orvix {

class PanelNotificationManager;

// The panel notice of one running link summary: it shows the model's title and stage, drives the notice's
// bar from the stage and the kind of source, and takes the notice down when its owner finishes it (once; a
// second finish does nothing). Dropping a notifier without finishing it stops the bar and leaves the notice.
// Main thread only.
class SummarizationProgressNotifier {
public:
    static constexpr auto contentComponent = "qrc:/qt/qml/Orvix/Assistant/SummarizationProgressNotificationView.qml";

    SummarizationProgressNotifier(PanelNotificationManager& notifications,
        std::shared_ptr<SummarizationProgressModel> model, std::function<void()> onTap = {});
    ~SummarizationProgressNotifier();
    SummarizationProgressNotifier(const SummarizationProgressNotifier&) = delete;
    SummarizationProgressNotifier& operator=(const SummarizationProgressNotifier&) = delete;

    // How far the bar is for a stage of a source of that kind, from 0 to 1: the stage's place in the kind's
    // list of stages, else in the list of a source not known; a failure fills the bar.
    static double fraction(SummarizationStep step, SummarizationSourceKind kind);

    void finish();
    bool isFinished() const { return m_finished; }
    QUuid notificationId() const { return m_notificationId; }

private:
    void post();
    void disconnectModel();

    PanelNotificationManager& m_notifications;
    std::shared_ptr<SummarizationProgressModel> m_model;
    QUuid m_notificationId = QUuid::createUuid();
    QMetaObject::Connection m_stepConnection;
    QMetaObject::Connection m_kindConnection;
    bool m_finished = false;
};

} // namespace orvix
