#pragma once

#include "transcript/ScrollActivityTracking.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

class TooltipClock;

// The live transcript panel's own state and rules: which layout and tabs it shows, whether the transcript
// follows new text or offers "Jump to latest", and when each scroll area's indicator shows. Its inputs are the
// host's values; it never changes them. The programmatic scrolls it asks for (`scrollTranscriptToBottom`,
// `scrollChatToBottom`) are the view's to run once the new content is laid out.
class StreamingTranscriptPreviewPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The host's values.
    Q_PROPERTY(QString confirmedText READ confirmedText WRITE setConfirmedText NOTIFY inputsChanged)
    Q_PROPERTY(QString pendingText READ pendingText WRITE setPendingText NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList speakerSegments READ speakerSegments WRITE setSpeakerSegments NOTIFY inputsChanged)
    Q_PROPERTY(bool prefersSpeakerLabeledLayout READ prefersSpeakerLabeledLayout WRITE setPrefersSpeakerLabeledLayout
            NOTIFY inputsChanged)
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY inputsChanged)
    Q_PROPERTY(bool hasNotesContent READ hasNotesContent WRITE setHasNotesContent NOTIFY inputsChanged)
    Q_PROPERTY(bool hasBottomAccessory READ hasBottomAccessory WRITE setHasBottomAccessory NOTIFY inputsChanged)
    // What follows from them.
    Q_PROPERTY(bool usesTabbedLayout READ usesTabbedLayout NOTIFY inputsChanged)
    Q_PROPERTY(QString shownTab READ shownTab NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList tabPickerItems READ tabPickerItems NOTIFY inputsChanged)
    Q_PROPERTY(bool hasVisibleTranscriptContent READ hasVisibleTranscriptContent NOTIFY inputsChanged)
    Q_PROPERTY(bool showsBottomBar READ showsBottomBar NOTIFY inputsChanged)
    Q_PROPERTY(bool showsComposer READ showsComposer NOTIFY inputsChanged)
    Q_PROPERTY(double accessoryBottomInset READ accessoryBottomInset NOTIFY inputsChanged)
    // The panel's own state.
    Q_PROPERTY(bool transcriptIsNearBottom READ transcriptIsNearBottom NOTIFY scrollStateChanged)
    Q_PROPERTY(bool transcriptAutoFollowStreaming READ transcriptAutoFollowStreaming NOTIFY scrollStateChanged)
    Q_PROPERTY(bool transcriptUserIsDraggingScroll READ transcriptUserIsDraggingScroll NOTIFY scrollStateChanged)
    Q_PROPERTY(bool showsJumpToLatest READ showsJumpToLatest NOTIFY scrollStateChanged)
    Q_PROPERTY(bool showsTranscriptScrollIndicators READ showsTranscriptScrollIndicators NOTIFY scrollStateChanged)
    Q_PROPERTY(bool showsAIChatScrollIndicators READ showsAIChatScrollIndicators NOTIFY scrollStateChanged)
public:
    static constexpr double transcriptNearBottomThreshold = 60;
    static constexpr double transcriptBottomContentPadding = 40;
    static constexpr double transcriptScrollIndicatorGutter = 12;
    static constexpr double scrollIndicatorHideDelaySeconds = 2.0;
    static constexpr double topBarHeight = 44;
    static constexpr double notesWebContentTopInset = 48;

    explicit StreamingTranscriptPreviewPanelModel(QObject* parent = nullptr);
    ~StreamingTranscriptPreviewPanelModel() override;

    // For tests: the clock of the indicators' hide timers (the event loop's timers when none).
    void setClock(TooltipClock* clock) { m_clock = clock; }

    QString confirmedText() const { return m_confirmedText; }
    void setConfirmedText(const QString& text);
    QString pendingText() const { return m_pendingText; }
    void setPendingText(const QString& text);
    QVariantList speakerSegments() const { return m_speakerSegments; }
    void setSpeakerSegments(const QVariantList& segments);
    bool prefersSpeakerLabeledLayout() const { return m_prefersSpeakerLabeledLayout; }
    void setPrefersSpeakerLabeledLayout(bool prefers);
    QString selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString& tab);
    bool hasNotesContent() const { return m_hasNotesContent; }
    void setHasNotesContent(bool has);
    bool hasBottomAccessory() const { return m_hasBottomAccessory; }
    void setHasBottomAccessory(bool has);

    bool usesTabbedLayout() const;
    // The layer shown: "transcript" in the plain layout whatever is selected; an unknown name is the transcript.
    QString shownTab() const;
    // {value, title} for the picker: Transcript, Notes (only with notes content), AI Chat.
    QVariantList tabPickerItems() const;
    bool hasVisibleTranscriptContent() const;
    bool showsBottomBar() const;
    bool showsComposer() const;
    double accessoryBottomInset() const;

    bool transcriptIsNearBottom() const { return m_transcript.flags().isNearBottom; }
    bool transcriptAutoFollowStreaming() const { return m_transcript.flags().autoFollowStreaming; }
    bool transcriptUserIsDraggingScroll() const { return m_transcript.flags().userIsDraggingScroll; }
    bool showsJumpToLatest() const { return hasVisibleTranscriptContent() && !transcriptIsNearBottom(); }
    bool showsTranscriptScrollIndicators() const { return m_showsTranscriptIndicators; }
    bool showsAIChatScrollIndicators() const { return m_showsChatIndicators; }

    // The transcript's scroll area.
    Q_INVOKABLE void transcriptAppeared();
    Q_INVOKABLE void transcriptDisappeared();
    Q_INVOKABLE void transcriptGeometryChanged(double contentHeight, double offset, double viewportHeight);
    Q_INVOKABLE void transcriptPhaseChanged(orvix::ScrollPhase::Value phase);
    Q_INVOKABLE void jumpToLatest();
    // The chat's.
    Q_INVOKABLE void chatAppeared();
    Q_INVOKABLE void chatDisappeared();
    // A message came or changed (an answer streaming in): the list shows its end, wherever the user had scrolled.
    Q_INVOKABLE void chatContentChanged();
    Q_INVOKABLE void chatOffsetChanged(double offset);
    Q_INVOKABLE void chatPhaseChanged(orvix::ScrollPhase::Value phase);

signals:
    void inputsChanged();
    void scrollStateChanged();
    void scrollTranscriptToBottom(bool animated);
    void scrollChatToBottom(bool animated);

private:
    TooltipClock& clock() const;
    void followTranscriptChange();
    void transcriptActivity(bool active);
    void chatActivity(bool active);
    // Shows or hides the indicator, then hides it the delay after this report.
    void indicatorActivity(bool active, bool& shows, std::shared_ptr<void>& hideTask);
    void changeFlags(const TranscriptScrollTracking::Flags& before);

    TooltipClock* m_clock = nullptr;
    QString m_confirmedText;
    QString m_pendingText;
    QVariantList m_speakerSegments;
    bool m_prefersSpeakerLabeledLayout = false;
    QString m_selectedTab = QStringLiteral("transcript");
    bool m_hasNotesContent = false;
    bool m_hasBottomAccessory = false;

    TranscriptScrollTracking m_transcript;
    PanelScrollIndicatorTracking m_chat;
    bool m_transcriptInView = false;
    double m_lastContentHeight = -1;
    bool m_chatInView = false;
    bool m_showsTranscriptIndicators = false;
    bool m_showsChatIndicators = false;
    std::shared_ptr<void> m_transcriptHideTask;
    std::shared_ptr<void> m_chatHideTask;
};

} // namespace orvix
