#pragma once

#include "dictation/DelayScheduler.h"
#include "meetings/MeetingSettingsTemplatesHost.h"
#include "modes/ModeEditorModel.h"
#include "modes/ModeForm.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

class AIProviderService;
class OnDeviceSpeechModelManager;
class InstalledApplications;
class ModeCompletionCommandService;

// The mode screens' assembly (App.modeEditors): it hands each page of Home's stack a fresh create form or
// an editor of one stored mode, over the main context, the screens' save function, the shortcut registry,
// the completion commands, the model catalogue and the on-device models; and the meeting mode's templates.
// A page gives its model back when it goes.
class ModeEditors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the library's assembly makes it")
    Q_PROPERTY(orvix::MeetingSettingsTemplatesHost* meetingTemplates READ meetingTemplates CONSTANT)
public:
    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        Settings& settings;
        GlobalShortcutManager& shortcuts;
        ToastManager& toasts;
        ModeCompletionCommandService& completionCommands;
        AIProviderService& catalogue;
        const OnDeviceSpeechModelManager& localModels;
        const InstalledApplications& applications;
        // Starts an on-device model's download; absent: none can start.
        std::function<void(LocalTranscriptionModelId)> startDownload = {};
        // The screen the model cards stay within.
        std::function<std::optional<QRectF>()> screen = {};
        // The model a job of a model runs on (ModeModelSelection::Dependencies::modelInUse).
        std::function<std::optional<AIModel>(AIModelType, const ModelConfig&)> modelInUse = {};
    };

    explicit ModeEditors(Dependencies dependencies, QObject* parent = nullptr);

    MeetingSettingsTemplatesHost* meetingTemplates() { return &m_meetingTemplates; }

    Q_INVOKABLE orvix::CreateModeModel* createForm();
    // Null when no stored mode has that id.
    Q_INVOKABLE orvix::ModeEditorModel* editor(const QString& modeId);
    // The page that held it went.
    Q_INVOKABLE void release(QObject* model);

    ModeScreenDependencies screenDependencies();

private:
    Dependencies m_deps;
    TimerDelayScheduler m_scheduler;
    MeetingSettingsTemplatesHost m_meetingTemplates;
    QList<QPointer<ModeFormModel>> m_live;
};

} // namespace orvix
