#pragma once

#include "DictationStreaming.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace orvix {

// The live preview of a streaming dictation: the confirmed and pending text and the speaker segments of the
// latest snapshot, and the preview window shown while a session runs. Main thread only.
class DictationPreviewDisplay : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString confirmedPreviewText READ confirmedPreviewText NOTIFY previewChanged)
    Q_PROPERTY(QString pendingPreviewText READ pendingPreviewText NOTIFY previewChanged)
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged)
    Q_PROPERTY(bool usesSpeakerLabeledLayout READ usesSpeakerLabeledLayout NOTIFY previewChanged)
    Q_PROPERTY(QString selectedTab READ selectedTabName WRITE setSelectedTabName NOTIFY selectedTabChanged)
    Q_PROPERTY(bool isWindowVisible READ isWindowVisible NOTIFY windowVisibleChanged)
public:
    // The tabs of the live transcript panel.
    enum class Tab { transcript, notes, aiChat };

    struct Window {
        std::function<void()> show = {};
        std::function<void()> hide = {};
    };
    explicit DictationPreviewDisplay(Window window, QObject* parent = nullptr);

    bool isSessionActive() const { return m_isSessionActive; }
    bool usesSpeakerLabeledLayout() const { return m_usesSpeakerLabeledLayout; }
    QString confirmedPreviewText() const { return m_confirmedText; }
    QString pendingPreviewText() const { return m_pendingText; }
    QString previewText() const;
    QList<DictationStreamingSpeakerSegment> speakerPreviewSegments() const { return m_speakerSegments; }

    Tab selectedTab() const { return m_selectedTab; }
    // Observers hear only of a real change.
    void setSelectedTab(Tab tab);
    QString selectedTabName() const;
    void setSelectedTabName(const QString& name);
    bool isWindowVisible() const { return m_isWindowVisible; }

    void beginSession(bool usesSpeakerLabels);
    void updatePreview(const QString& confirmedText, const QString& pendingText,
        const std::optional<QList<DictationStreamingSpeakerSegment>>& speakerSegments);
    void resetAfterStreamingFailure();
    void endSession();
    // Hides the live preview without ending its session.
    Q_INVOKABLE void hideWindow();

signals:
    void previewChanged();
    void sessionActiveChanged();
    void selectedTabChanged();
    // The window opened (true) or closed (false): the mini recorder steps aside while it shows.
    void windowVisibleChanged(bool visible);

private:
    Window m_window;
    void setWindowVisible(bool visible);

    bool m_isSessionActive = false;
    bool m_isWindowVisible = false;
    Tab m_selectedTab = Tab::transcript;
    bool m_usesSpeakerLabeledLayout = false;
    QString m_confirmedText;
    QString m_pendingText;
    QList<DictationStreamingSpeakerSegment> m_speakerSegments;
};

} // namespace orvix
