#include "modes/ModeEditors.h"

#include "files/ModeCompletionCommandService.h"
#include "modes/TranscriptionMode.h"
#include "providers/AIProviderService.h"
#include "store/ModelContext.h"

#include <QQmlEngine>

namespace orvix {

ModeEditors::ModeEditors(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_meetingTemplates(
          m_deps.settings, m_deps.applications, MeetingSettingsTemplatesHost::Configuration::meetingModeSection())
{
    // A changed catalogue reaches every open page's pickers.
    connect(&m_deps.catalogue, &AIProviderService::selectionModelsVersionChanged, this, [this] {
        for (const QPointer<ModeFormModel>& model : m_live) {
            if (model)
                model->section()->models()->loadAvailableModels();
        }
    });
}

ModeScreenDependencies ModeEditors::screenDependencies()
{
    AIProviderService* catalogue = &m_deps.catalogue;
    ModeCompletionCommandService* commands = &m_deps.completionCommands;
    return ModeScreenDependencies{
        .context = m_deps.context,
        .saver = m_deps.saver,
        .settings = m_deps.settings,
        .shortcuts = m_deps.shortcuts,
        .toasts = m_deps.toasts,
        .section = ModeSettingsSection::Dependencies{
            .models = ModeModelSelection::Dependencies{
                .transcriptionModels = [catalogue] {
                    return catalogue->getModels({AIProviderService::ModelFilter::Transcription{}});
                },
                .languageModels = [catalogue] {
                    return catalogue->getModels({AIProviderService::ModelFilter::LLM{}});
                },
                .settings = m_deps.settings,
                .localModels = m_deps.localModels,
                .scheduler = m_scheduler,
                .startDownload = m_deps.startDownload,
                .screen = m_deps.screen,
                .modelInUse = m_deps.modelInUse,
            },
            .toasts = m_deps.toasts,
            .testCommand = [commands](QString command) { return commands->testCommand(std::move(command)); },
            .loginShell = ModeCompletionCommandService::loginShell(),
        },
    };
}

CreateModeModel* ModeEditors::createForm()
{
    auto* form = new CreateModeModel(screenDependencies(), this);
    QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    m_live.append(form);
    return form;
}

ModeEditorModel* ModeEditors::editor(const QString& modeId)
{
    const QUuid id(modeId);
    std::shared_ptr<TranscriptionMode> mode;
    try {
        const auto found
            = m_deps.context.fetch(store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == id});
        if (!found.isEmpty())
            mode = found.first();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!mode)
        return nullptr;
    auto* editor = new ModeEditorModel(screenDependencies(), std::move(mode), this);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::CppOwnership);
    m_live.append(editor);
    return editor;
}

void ModeEditors::release(QObject* model)
{
    for (qsizetype i = 0; i < m_live.size(); ++i) {
        if (m_live[i] == model) {
            m_live.removeAt(i);
            model->deleteLater();
            return;
        }
    }
}

} // namespace orvix
