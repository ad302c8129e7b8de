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
public:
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

    void beginSession(bool usesSpeakerLabels);
    void updatePreview(const QString& confirmedText, const QString& pendingText,
        const std::optional<QList<DictationStreamingSpeakerSegment>>& speakerSegments);
    void resetAfterStreamingFailure();
    void endSession();

signals:
    void previewChanged();
    void sessionActiveChanged();

private:
    Window m_window;
    bool m_isSessionActive = false;
    bool m_usesSpeakerLabeledLayout = false;
    QString m_confirmedText;
    QString m_pendingText;
    QList<DictationStreamingSpeakerSegment> m_speakerSegments;
};

} // namespace orvix
