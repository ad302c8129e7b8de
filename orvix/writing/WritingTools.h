#pragma once

#include "panels/FloatingPanel.h"
#include "panels/FloatingPanelConfiguration.h"
#include "shortcuts/TextCursorPositionService.h"
#include "writing/WritingToolLLMService.h"
#include "writing/WritingToolMenuController.h"
#include "writing/WritingToolStore.h"
#include "writing/WritingToolsScreenModel.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace orvix {

class ActiveApplicationMonitor;
class ContextGathererService;
class DesktopAccessibility;
class KeyboardSimulatorService;
class LLMRoutingService;
class PanelNotificationManager;
class ScreenProvider;
class WindowActivation;

// The writing tools' panel as a floating window of the kit: it takes the keys through the keyboard grab, so the
// application whose text is rewritten keeps the focus, and closes on Escape or a press outside (never while a
// tool runs).
class FloatingWritingToolPanel final : public WritingToolPanelHost {
public:
    using MakePanel = std::function<FloatingPanel*(
        const FloatingPanelConfiguration&, const QRectF& frame, FloatingPanelPresentedBinding)>;

    FloatingWritingToolPanel(MakePanel makePanel, std::function<bool()> isRunning);
    ~FloatingWritingToolPanel() override;

    void present(const QRectF& frame, std::function<void()> onClosed) override;
    void animateTo(const QRectF& frame, std::chrono::milliseconds duration, std::function<void()> done) override;
    std::optional<QRectF> frame() const override;
    std::optional<QRectF> screen() const override;
    void close() override;
    void releaseKeys() override;
    void takeKeys() override;
    FloatingPanel* window() const { return m_panel; }

private:
    MakePanel m_makePanel;
    std::function<bool()> m_isRunning;
    QPointer<FloatingPanel> m_panel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The writing tools' assembly: the store, the run records, the language model over the router, the caret, the
// panel and the coordinator (`App.writingTools`), made from the dictation's context, paste and clipboard.
struct WritingTools {
    struct Dependencies {
        Settings& settings;
        store::ModelContext& context;
        LLMRoutingService& routing;
        ContextGathererService& contextGatherer;
        KeyboardSimulatorService& keyboard;
        DesktopAccessibility& accessibility;
        ScreenProvider& screens;
        WindowActivation& windows;
        ActiveApplicationMonitor& applications;
        DelayScheduler& scheduler;
        PanelNotificationManager& notifications;
        RecordSaver& saver;
        FloatingWritingToolPanel::MakePanel makePanel;
        // The text of a tool's own shortcut (the shortcuts are made after the coordinator they start).
        std::function<QString(const QUuid&)> shortcutText;
        // The language models the editor's picker lists (the AI settings' list).
        std::function<QList<AIModel>()> models;
        // The entry of those models that a tool's steps of a model really run on (WritingToolsScreenModel).
        std::function<ModelInUse(const ModelConfig&)> modelInUse;
        // The on-device language model offered where a tool found none, and the notice whose button takes it
        // (WritingToolMenuController::Dependencies).
        LanguageModelDownloadOfferSource languageModelOffer = {};
        std::function<void(const QString& title, const QString& message, const LanguageModelDownloadOffer& offer)>
            offerLanguageModel = {};
    };

    explicit WritingTools(Dependencies dependencies);

    WritingToolStore store;
    WritingToolInvocationRecorder recorder;
    TextCursorPositionService cursor;
    FloatingWritingToolPanel panel;
    WritingToolMenuController controller;
    // The Writing Tools screen and its editor (App.writingToolsScreen).
    WritingToolsScreenModel screen;
};

} // namespace orvix
