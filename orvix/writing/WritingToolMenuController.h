#pragma once

#include "dictation/ApplicationContext.h"
#include "logging/AppLogger.h"
#include "permissions/PastePreflight.h"
#include "routing/LanguageModelDownloadOffer.h"
#include "shortcuts/GlobalShortcutManager.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DelayScheduler;
class LLMServiceProtocol;
class Settings;
class ToolDefinition;
class WritingToolInvocationRecorder;
class WritingToolStore;
namespace store {
class ModelContext;
} // namespace store

// Shows, moves and closes the writing tools' panel for the coordinator.
class WritingToolPanelHost {
public:
    virtual ~WritingToolPanelHost() = default;
    // A new panel with that frame, taking the keys; closing it by itself (Escape, a press outside) calls
    // `onClosed`.
    virtual void present(const QRectF& frame, std::function<void()> onClosed) = 0;
    // Moves the panel to the frame over `duration`, then calls `done` (at once without a panel).
    virtual void animateTo(const QRectF& frame, std::chrono::milliseconds duration, std::function<void()> done) = 0;
    virtual std::optional<QRectF> frame() const = 0;
    virtual std::optional<QRectF> screen() const = 0;
    virtual void close() = 0;
    // Gives the keyboard back to the application in front while the panel stays up, and takes it again.
    virtual void releaseKeys() = 0;
    virtual void takeKeys() = 0;
};

// The window in front and its process, as a writing tools' request found them.
struct WritingToolTarget {
    quint64 window = 0;
    qint64 processIdentifier = 0;
    bool operator==(const WritingToolTarget&) const = default;
};

// One writing tools' interaction: what the user selected in the application in front (else that field's whole
// text), the tools, the panel beside the caret and its size; then a tool's or a one-off instruction's run over
// the text, its record, and the result put back over the selection (Replace) or onto the clipboard (Copy).
// Only the latest run counts: a run that a newer one or a dismissal replaced changes nothing when it ends.
// Reached from QML as `App.writingTools`; main thread only.
class WritingToolMenuController : public QObject, public WritingToolMenuCoordinator {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library's assembly")
    Q_PROPERTY(bool isMenuPresented READ isMenuPresented NOTIFY stateChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(QString runningToolName READ runningToolName NOTIFY stateChanged)
    Q_PROPERTY(QString lastToolName READ lastToolName NOTIFY stateChanged)
    // "menu", "running" or "result".
    Q_PROPERTY(QString stage READ stage NOTIFY stateChanged)
    Q_PROPERTY(bool showsResult READ showsResult NOTIFY stateChanged)
    Q_PROPERTY(QString outputText READ outputText NOTIFY stateChanged)
    Q_PROPERTY(QString initialInputText READ initialInputText NOTIFY stateChanged)
    // Each tool: id (text), name, icon, isStarred, shortcut (its shortcut's text, empty without one).
    Q_PROPERTY(QVariantList tools READ toolRows NOTIFY toolsChanged)
    // A message under the instruction field ("" when none).
    Q_PROPERTY(QString promptMessage READ promptMessage NOTIFY stateChanged)
public:
    enum class Stage { menu, running, result };
    enum class NoticeKind { warning, error };

    static constexpr qsizetype maximumInputLength = 100000;
    static constexpr qsizetype maximumPromptLength = 4000;
    static constexpr std::chrono::milliseconds selectAllPause{120};
    static constexpr std::chrono::milliseconds focusReturnLimit{500};
    static constexpr std::chrono::milliseconds resizeDuration{220};

    struct Dependencies {
        Settings& settings;
        store::ModelContext& context;
        WritingToolStore& store;
        WritingToolInvocationRecorder& recorder;
        std::shared_ptr<LLMServiceProtocol> llm;
        DelayScheduler& scheduler;
        WritingToolPanelHost& panel;
        // The application in front: both its selection and its focused field.
        std::function<QCoro::Task<ApplicationContext>()> gatherContext;
        // The caret in global coordinates; throws when it cannot be read. None: the desktop has no caret to
        // read (Wayland), the panel is centred and Replace is refused.
        std::function<QCoro::Task<QRectF>()> caretRect;
        // The screens' frames, the primary first.
        std::function<QList<QRectF>()> screens;
        std::function<void(NoticeKind, const QString& title, const QString& message)> notify;
        // The paste: whether the focused element can take text, select-all, a paste with the clipboard kept,
        // a copy that leaves the text on the clipboard.
        std::function<PasteTargetReadiness()> checkPasteTarget;
        std::function<bool()> selectAll;
        std::function<QCoro::Task<bool>(QString)> paste;
        std::function<void(const QString&)> copy;
        // After a paste over the input: what was selected is gone, though its application may still hold it as
        // the primary selection, which must not pass for the selection of a later run.
        std::function<void()> selectionReplaced = {};
        // The window in front now, and a request to bring one back to the front (none: not known here).
        std::function<std::optional<WritingToolTarget>()> frontTarget = {};
        std::function<bool(quint64 window)> activate = {};
        // The text of a tool's own shortcut, empty without one.
        std::function<QString(const QUuid& tool)> shortcutText = {};
        std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc;
        // The on-device language model offered when a tool found no language model, and the notice whose button
        // takes it; without either, the notice's text alone says where one is set up.
        LanguageModelDownloadOfferSource languageModelOffer = {};
        std::function<void(const QString& title, const QString& message, const LanguageModelDownloadOffer& offer)>
            offerLanguageModel = {};
    };

    explicit WritingToolMenuController(Dependencies dependencies, QObject* parent = nullptr);
    ~WritingToolMenuController() override;

    // The shortcuts' side.
    QCoro::Task<void> presentMenuFromShortcut() override { return showMenu(); }
    QCoro::Task<void> runTool(QUuid id) override;
    QCoro::Task<void> showMenu();

    // The panel's side. Each returns false when it refused (and said why).
    Q_INVOKABLE bool runToolById(const QString& id);
    bool run(const std::shared_ptr<ToolDefinition>& tool, const QString& text);
    Q_INVOKABLE bool runOneOffPrompt(const QString& prompt);
    bool runOneOffPrompt(const QString& prompt, const QString& text);
    Q_INVOKABLE void replace();
    QCoro::Task<bool> applyResult();
    Q_INVOKABLE bool copyResult();
    Q_INVOKABLE void updatePanelContentHeight(double height);
    Q_INVOKABLE void dismiss();

    // The input: the trimmed selection, else the trimmed focused field; none (with a notice) without either.
    struct Input {
        QString text;
        bool usedFullText = false;
        bool selectionAvailable = false;
    };
    std::optional<Input> resolveInput(const ApplicationContext& context);

    bool isMenuPresented() const { return m_isMenuPresented; }
    bool isRunning() const { return m_isRunning; }
    QString runningToolName() const { return m_runningToolName.value_or(QString()); }
    QString lastToolName() const { return m_lastToolName.value_or(QString()); }
    Stage presentationStage() const;
    QString stage() const;
    bool showsResult() const { return m_showsResult; }
    QString outputText() const { return m_outputText; }
    QString initialInputText() const { return m_initialInputText; }
    const QList<std::shared_ptr<ToolDefinition>>& tools() const { return m_tools; }
    QVariantList toolRows() const;
    QString promptMessage() const { return m_promptMessage; }
    std::optional<ApplicationContext> cachedContext() const { return m_cachedContext; }
    bool lastUsedFullText() const { return m_lastUsedFullText; }
    bool lastSelectionAvailable() const { return m_lastSelectionAvailable; }
    // The current run, for a caller that awaits its end (tests); a finished one once it has ended.
    QCoro::Task<void> takeRun();
    QCoro::Task<void> takeDelivery();

signals:
    void stateChanged();
    void toolsChanged();
    // A run ended and counted (not replaced): true with a result.
    void runFinished(bool succeeded);
    // Replace ended: true when the result was pasted.
    void replaceFinished(bool pasted);

private:
    void prepareMenu(const Input& input, const ApplicationContext& context, bool presentsPanel);
    QCoro::Task<void> presentPanel();
    bool canRun(const QString& text, const QString& noTextMessage);
    bool startRun(std::shared_ptr<ToolDefinition> tool, QString text, QString shownName, bool tracksUsage);
    QCoro::Task<void> execute(std::shared_ptr<ToolDefinition> tool, QString text, ApplicationContext context,
        bool tracksUsage, quint64 generation);
    QCoro::Task<QString> executeTool(
        std::shared_ptr<ToolDefinition> tool, QString text, std::shared_ptr<std::shared_ptr<class ToolCall>> toolCall);
    void applyPanelSize(double height);
    void finishPanelResize();
    QCoro::Task<bool> bringTargetBack();
    QCoro::Task<PasteTargetReadiness> awaitPasteTarget();
    void setPromptMessage(const QString& message);
    void notify(NoticeKind kind, const QString& title, const QString& message);
    // A run's failure as the user reads it: "No Language Model Set Up" with the offer where none is, else the
    // failure.
    void notifyFailure(std::exception_ptr failure);
    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit stateChanged();
    }

    Dependencies m_deps;
    bool m_isMenuPresented = false;
    bool m_isRunning = false;
    std::optional<QString> m_runningToolName;
    std::optional<QString> m_lastToolName;
    QList<std::shared_ptr<ToolDefinition>> m_tools;
    QString m_initialInputText;
    bool m_showsResult = false;
    QString m_outputText;
    QString m_promptMessage;
    std::optional<ApplicationContext> m_cachedContext;
    std::optional<WritingToolTarget> m_target;
    bool m_isDismissing = false;
    bool m_lastUsedFullText = false;
    bool m_lastSelectionAvailable = false;
    bool m_hasPanel = false;
    std::optional<QPointF> m_panelAnchorCenter;
    std::optional<QSizeF> m_lastMeasuredContentSize;
    bool m_isApplyingPanelResize = false;
    std::optional<QSizeF> m_pendingPanelContentSize;
    // Each run and each dismissal moves it on; a run whose number is no longer current changes nothing.
    quint64 m_generation = 0;
    // Each request for a panel and each dismissal moves it on: a panel whose caret was read for an older request
    // is not shown. A run that the request itself starts (a tool's own shortcut) leaves it alone.
    quint64 m_presentation = 0;
    std::optional<QCoro::Task<void>> m_run;
    std::optional<QCoro::Task<bool>> m_delivery;
    std::optional<QCoro::Task<void>> m_presenting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Logger m_log{QStringLiteral("WritingToolMenuCoordinator")};
};

} // namespace orvix
