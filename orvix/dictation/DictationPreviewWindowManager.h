#pragma once

#include "logging/AppLogger.h"
#include "panels/LayerSurfacePresenter.h"
#include "realtime/DictationStreaming.h"
#include "ui/OrvixWindow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DelayScheduler;
class Settings;

// The live preview as its callers drive it.
class DictationPreviewDisplaying {
public:
    virtual ~DictationPreviewDisplaying() = default;
    virtual void beginSession(bool prefersSpeakerLabeledLayout) = 0;
    virtual void displayTranscriptSnapshot(const DictationStreamingTranscriptSnapshot& snapshot) = 0;
    virtual void resetPreview() = 0;
    virtual void endSession() = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
};

// The live preview of a dictation: the confirmed and pending text and the speaker segments streaming recognition
// produces while the user speaks, the selected tab, the layout (compact, or speaker-labelled once segments
// arrive or the session asks for it), and the window that shows them. Updates are applied at most one every
// 16 ms; one that arrives meanwhile waits for the next turn, replaced by any newer one, so the newest is always
// shown, no later than 16 ms after it arrived. The window is one of the two hosted preview windows once the shell has
// installed its actions, else a panel of the manager's own beside the mini recorder, whose position is kept in
// the settings. Neither kind takes the focus from the field being dictated into when it shows or updates. Main
// thread only.
class DictationPreviewWindowManager : public QObject, public DictationPreviewDisplaying {
    Q_OBJECT
    Q_PROPERTY(QString confirmedPreviewText READ confirmedPreviewText NOTIFY previewChanged)
    Q_PROPERTY(QString pendingPreviewText READ pendingPreviewText NOTIFY previewChanged)
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged)
    Q_PROPERTY(bool usesSpeakerLabeledLayout READ usesSpeakerLabeledLayout NOTIFY previewChanged)
    Q_PROPERTY(QString selectedTab READ selectedTabName WRITE setSelectedTabName NOTIFY selectedTabChanged)
    Q_PROPERTY(bool isWindowVisible READ isWindowVisible NOTIFY windowVisibleChanged)
    Q_PROPERTY(bool isSessionActive READ isSessionActive NOTIFY sessionActiveChanged)
public:
    // The tabs of the live transcript panel.
    enum class Tab { transcript, notes, aiChat };
    using HostedWindowAction = std::function<void(OrvixWindow)>;

    // One queued update.
    struct PreviewContent {
        QString combinedText;
        QString confirmedText;
        QString pendingText;
        QList<DictationStreamingSpeakerSegment> speakerSegments;
        bool operator==(const PreviewContent&) const = default;
    };

    // What the own panel is placed with; frames are desktop coordinates (y grows downwards).
    struct Placement {
        // The mini recorder's panel, when it has one on a screen.
        std::function<std::optional<QRectF>()> miniRecorderFrame = {};
        // The available area of the screen holding the frame (the presentation screen when none is given).
        std::function<QRectF(const std::optional<QRectF>& frame)> visibleFrame = {};
        // The height the stored bottom-left positions are measured against (the primary screen's).
        std::function<double()> referenceHeight = {};
    };

    struct Options {
        Settings* settings = nullptr;
        // The 16 ms between two applied updates; timers when absent.
        DelayScheduler* scheduler = nullptr;
        // Monotonic time for that interval; the steady clock when absent.
        std::function<std::chrono::microseconds()> clock = {};
        // Builds the own panel; the manager owns it. None: no own panel.
        std::function<QWindow*()> makePanel = {};
        std::function<void(QWindow*)> showOnAllWorkspaces = {};
        // Shows the own panel's content on the compositor's overlay layer in place of its window, which stays
        // hidden and placed; none (or none made) shows the window.
        std::function<std::unique_ptr<LayerSurfacePresenter>(QWindow&)> makeLayerSurface = {};
        Placement placement = {};
    };

    static constexpr double verticalSpacing = 10;
    static constexpr double windowEdgeInset = 8;
    static constexpr std::chrono::milliseconds minUpdateInterval{16};
    static constexpr QSizeF speakerLabeledSize{420, 392};
    static constexpr QSizeF compactSize{350, 170};

    explicit DictationPreviewWindowManager(Options options, QObject* parent = nullptr);
    ~DictationPreviewWindowManager() override;

    // The previewing.
    void beginSession(bool prefersSpeakerLabeledLayout) override;
    void displayTranscriptSnapshot(const DictationStreamingTranscriptSnapshot& snapshot) override;
    void resetPreview() override;
    void endSession() override;
    void showWindow() override;
    Q_INVOKABLE void hideWindow() override;
    void enqueuePreviewUpdate(const QString& confirmedText, const QString& pendingText,
        const std::optional<QList<DictationStreamingSpeakerSegment>>& speakerSegments);

    // The shell's actions over its two hosted preview windows; from then on every show goes there.
    void configureHostedWindowActions(HostedWindowAction open, HostedWindowAction close);
    // The user closed the preview's window with its close button: the preview stays away for this session.
    void windowClosedByUser();
    // Builds the own panel when there is none yet.
    void ensureWindow();

    bool isSessionActive() const { return m_isSessionActive; }
    bool usesSpeakerLabeledLayout() const { return m_usesSpeakerLabeledLayout; }
    bool prefersSpeakerLabeledLayout() const { return m_prefersSpeakerLabeledLayout; }
    QString confirmedPreviewText() const { return m_confirmedText; }
    QString pendingPreviewText() const { return m_pendingText; }
    QString previewText() const { return m_previewText; }
    QList<DictationStreamingSpeakerSegment> speakerPreviewSegments() const { return m_speakerSegments; }
    Tab selectedTab() const { return m_selectedTab; }
    // Observers hear only of a real change.
    void setSelectedTab(Tab tab);
    QString selectedTabName() const;
    void setSelectedTabName(const QString& name);
    bool isWindowVisible() const { return m_isWindowVisible; }
    bool isDismissedForCurrentSession() const { return m_isDismissedForCurrentSession; }
    bool hasHostedWindowActions() const { return bool(m_openHostedWindowAction); }
    std::optional<OrvixWindow> visibleHostedWindow() const { return m_visibleHostedWindow; }
    QWindow* window() const { return m_window; }
    // The own panel's layer surface while it shows the panel in place of the window.
    LayerSurfacePresenter* layerSurface() const { return m_layer.get(); }
    // The update waiting for its turn: none or one.
    QList<PreviewContent> queuedPreviewTexts() const
    {
        return m_queuedPreviewText ? QList<PreviewContent>{*m_queuedPreviewText} : QList<PreviewContent>();
    }

    // The own panel's origin beside the mini recorder, clamped into the visible frame (desktop coordinates).
    static QPointF anchoredOrigin(const QSizeF& windowSize, const QRectF& anchorFrame, const QRectF& visibleFrame);
    // A frame's top-left clamped into the visible frame with the edge inset; the top and left bounds win.
    static QPointF clampedOrigin(const QPointF& origin, const QSizeF& windowSize, const QRectF& visibleFrame);

signals:
    void previewChanged();
    void sessionActiveChanged();
    void selectedTabChanged();
    // The window opened (true) or closed (false): the mini recorder steps aside while it shows.
    void windowVisibleChanged(bool visible);

private:
    void setWindowVisible(bool visible);
    // The own panel up or away, on its layer surface or as its window.
    void showPanel();
    void hidePanel();
    void setSessionActive(bool active);
    void setContent(const PreviewContent& content);
    bool setUsesSpeakerLabeledLayout(bool uses);
    void cancelRenderFlush();
    void scheduleRenderFlush();
    void flushStep(quint64 generation);
    void flushAfter(std::chrono::milliseconds delay, quint64 generation);
    std::chrono::microseconds now() const;
    void applyPreviewContent(const PreviewContent& content);
    void applyWindowSizeForLayout();
    void positionWindow();
    void saveWindowPosition();
    QSizeF layoutSize() const { return m_usesSpeakerLabeledLayout ? speakerLabeledSize : compactSize; }

    Logger m_log{QStringLiteral("DictationPreviewWindow")};
    Options m_options;
    QString m_previewText;
    QString m_confirmedText;
    QString m_pendingText;
    QList<DictationStreamingSpeakerSegment> m_speakerSegments;
    Tab m_selectedTab = Tab::transcript;
    bool m_usesSpeakerLabeledLayout = false;
    bool m_prefersSpeakerLabeledLayout = false;
    HostedWindowAction m_openHostedWindowAction;
    HostedWindowAction m_closeHostedWindowAction;
    std::optional<OrvixWindow> m_visibleHostedWindow;
    QPointer<QWindow> m_window;
    std::unique_ptr<LayerSurfacePresenter> m_layer;
    bool m_isSessionActive = false;
    bool m_isWindowVisible = false;
    bool m_isDismissedForCurrentSession = false;
    bool m_isProgrammaticMove = false;
    bool m_isRenderFlushRunning = false;
    // Tells a cancelled flush from the running one.
    quint64 m_flushGeneration = 0;
    // When the last update was applied: a new flush keeps the interval after it too.
    std::optional<std::chrono::microseconds> m_lastAppliedAt;
    // The newest update not yet applied: each carries the whole preview, so one is all that ever waits.
    std::optional<PreviewContent> m_queuedPreviewText;
};

} // namespace orvix
