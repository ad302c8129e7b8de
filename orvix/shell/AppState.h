#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvix {

// A pending request to summarise a link; two requests are the same request when their ids match.
struct SummarizeRequest {
    QUuid id;
    std::optional<QUrl> url;
    bool operator==(const SummarizeRequest& other) const { return id == other.id; }
};

// Text that automatic pasting failed to insert, offered for copying in a floating panel.
struct TranscriptionPasteFallback {
    QUuid id;
    QString text;
    bool operator==(const TranscriptionPasteFallback&) const = default;
};

// A link summary that grows while it streams in; its identity is its id.
class SummarizationResult : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the link-summary flow")
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY changed)
    Q_PROPERTY(bool isSummaryFinal READ isSummaryFinal WRITE setIsSummaryFinal NOTIFY changed)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY changed)
    Q_PROPERTY(qint64 transcriptWordCount READ transcriptWordCount WRITE setTranscriptWordCount NOTIFY changed)
public:
    explicit SummarizationResult(QUuid id, QObject* parent = nullptr) : QObject(parent), m_id(id) { }

    QUuid id() const { return m_id; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { assign(m_title, v); }
    QString summary() const { return m_summary; }
    void setSummary(const QString& v) { assign(m_summary, v); }
    bool isSummaryFinal() const { return m_isSummaryFinal; }
    void setIsSummaryFinal(bool v) { assign(m_isSummaryFinal, v); }
    double duration() const { return m_duration; }
    // Not-a-number never equals itself, so writing it always notifies.
    void setDuration(double v) { assign(m_duration, v); }
    qint64 transcriptWordCount() const { return m_transcriptWordCount; }
    void setTranscriptWordCount(qint64 v) { assign(m_transcriptWordCount, v); }
    std::optional<QUrl> sourceURL() const { return m_sourceURL; }
    void setSourceURL(const std::optional<QUrl>& v) { assign(m_sourceURL, v); }
    QUuid transcriptId() const { return m_transcriptId; }
    void setTranscriptId(const QUuid& v) { assign(m_transcriptId, v); }
    std::optional<QHash<QString, QString>> debugInfo() const { return m_debugInfo; }
    void setDebugInfo(const std::optional<QHash<QString, QString>>& v) { assign(m_debugInfo, v); }

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, const T& value)
    {
        const bool differs = !(field == value);
        field = value;
        if (differs)
            emit changed();
    }

    QUuid m_id;
    QString m_title;
    QString m_summary;
    bool m_isSummaryFinal = false;
    double m_duration = 0;
    qint64 m_transcriptWordCount = 0;
    std::optional<QUrl> m_sourceURL;
    QUuid m_transcriptId;
    std::optional<QHash<QString, QString>> m_debugInfo;
};

// The application's shared user-interface state: screens and windows ask each other for things through
// it without holding references to each other (navigation goes through the Navigator). Request flags are
// one-shot: the requester raises the flag, its one consumer acts and lowers it. Every setter notifies only
// when the value really changes.
class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")

#define ORVIX_APPSTATE_FLAG(name, Setter)                             \
    Q_PROPERTY(bool name READ name WRITE Setter NOTIFY name##Changed) \
public:                                                               \
    bool name() const                                                 \
    {                                                                 \
        return m_##name;                                              \
    }                                                                 \
    void Setter(bool value)                                           \
    {                                                                 \
        if (m_##name == value)                                        \
            return;                                                   \
        m_##name = value;                                             \
        emit name##Changed();                                         \
    }                                                                 \
    Q_SIGNAL void name##Changed();                                    \
                                                                      \
private:                                                              \
    bool m_##name = false;

    ORVIX_APPSTATE_FLAG(presentAccessibilityPermissionAlert, setPresentAccessibilityPermissionAlert)
    ORVIX_APPSTATE_FLAG(isMainWindowVisible, setIsMainWindowVisible)
    ORVIX_APPSTATE_FLAG(shouldKeepMarkdownWebViewsLoaded, setShouldKeepMarkdownWebViewsLoaded)
    ORVIX_APPSTATE_FLAG(suppressMainWindowActivation, setSuppressMainWindowActivation)
    ORVIX_APPSTATE_FLAG(keepMainWindowVisibleDuringSuppression, setKeepMainWindowVisibleDuringSuppression)
#undef ORVIX_APPSTATE_FLAG

public:
    using Action = std::function<void()>;

    explicit AppState(QObject* parent = nullptr);

    // Window actions installed by the shell once its windows can be opened; they do nothing until then.
    // Closures never compare equal, so every assignment notifies.
    void setOpenMainWindow(Action action);
    void setOpenDictationPreviewWindow(Action action);
    void setCloseDictationPreviewWindow(Action action);
    Q_INVOKABLE void openMainWindow() const
    {
        m_openMainWindow();
    }
    Q_INVOKABLE void openDictationPreviewWindow() const
    {
        m_openDictationPreviewWindow();
    }
    Q_INVOKABLE void closeDictationPreviewWindow() const
    {
        m_closeDictationPreviewWindow();
    }

    std::optional<QUuid> selectedTranscriptId() const
    {
        return m_selectedTranscriptId;
    }
    void setSelectedTranscriptId(const std::optional<QUuid>& id);
    std::optional<QUuid> selectedMeetingId() const
    {
        return m_selectedMeetingId;
    }
    void setSelectedMeetingId(const std::optional<QUuid>& id);
    std::optional<SummarizeRequest> summarizeRequest() const
    {
        return m_summarizeRequest;
    }
    void setSummarizeRequest(const std::optional<SummarizeRequest>& request);
    SummarizationResult* summarizationResult() const
    {
        return m_summarizationResult;
    }
    void setSummarizationResult(SummarizationResult* result);
    std::optional<TranscriptionPasteFallback> transcriptionPasteFallback() const
    {
        return m_transcriptionPasteFallback;
    }
    void setTranscriptionPasteFallback(const std::optional<TranscriptionPasteFallback>& fallback);

    void dismissSummarizationResult(std::optional<QUuid> id);
    void dismissTranscriptionPasteFallback(std::optional<QUuid> id);
    void beginMainWindowActivationSuppression(bool keepVisible);
    void endMainWindowActivationSuppression();

    // The floating panels that show a summary or a paste fallback install these when they exist; until
    // then dismissing only clears the state. Each kind of panel has a coordinator of its own, so each
    // installs and removes its own hooks without touching the other's.
    struct SummaryPanelHooks {
        std::function<QList<QUuid>()> summaryPanelIds = {};
        std::function<void(const QUuid&)> dismissSummaryPanel = {};
    };
    struct FallbackPanelHooks {
        std::function<void(const std::optional<TranscriptionPasteFallback>&)> updateFallbackPanel = {};
        std::function<void(const QUuid&)> dismissFallbackPanel = {};
    };
    void setSummaryPanelHooks(SummaryPanelHooks hooks)
    {
        m_summaryPanelHooks = std::move(hooks);
    }
    void setFallbackPanelHooks(FallbackPanelHooks hooks)
    {
        m_fallbackPanelHooks = std::move(hooks);
    }

signals:
    void openMainWindowChanged();
    void openDictationPreviewWindowChanged();
    void closeDictationPreviewWindowChanged();
    void selectedTranscriptIdChanged();
    void selectedMeetingIdChanged();
    void summarizeRequestChanged();
    void summarizationResultChanged();
    void transcriptionPasteFallbackChanged();

private:
    Action m_openMainWindow = [] {};
    Action m_openDictationPreviewWindow = [] {};
    Action m_closeDictationPreviewWindow = [] {};
    std::optional<QUuid> m_selectedTranscriptId;
    std::optional<QUuid> m_selectedMeetingId;
    std::optional<SummarizeRequest> m_summarizeRequest;
    QPointer<SummarizationResult> m_summarizationResult;
    std::optional<TranscriptionPasteFallback> m_transcriptionPasteFallback;
    SummaryPanelHooks m_summaryPanelHooks;
    FallbackPanelHooks m_fallbackPanelHooks;
};

} // namespace orvix
