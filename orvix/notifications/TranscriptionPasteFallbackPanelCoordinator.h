#pragma once

#include "panels/FloatingPanel.h"
#include "shell/AppState.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <QWindow>

#include <functional>
#include <optional>

namespace orvix {

// Offers a transcript whose paste failed in a small floating panel beside the mini recorder: its text and
// a Copy button. A newer fallback replaces the content of the open panel; a dismissal names the fallback
// it means, so an older one never closes a panel that shows a newer one. The application state's fallback
// follows: it is cleared when its panel goes. Main thread only.
class TranscriptionPasteFallbackPanelCoordinator : public QObject {
    Q_OBJECT
public:
    // The size until the content has measured itself.
    static constexpr QSizeF defaultPanelSize{340, 220};
    static constexpr double panelMargin = 12;

    struct Options {
        // Makes the floating panel with its content, which has the property "text" and the signals
        // copyRequested() and dismissRequested() (its close button).
        std::function<FloatingPanel*(const FloatingPanelConfiguration&, const QRectF&, FloatingPanelPresentedBinding)>
            makePanel;
        // The mini recorder's frame, when it has a window.
        std::function<std::optional<QRectF>()> miniRecorderFrame;
        // The visible area of the screen the panel goes on without a mini recorder.
        std::function<std::optional<QRectF>()> toastScreenFrame;
        // Puts the text on the clipboard.
        std::function<void(const QString&)> copyText;
    };

    // Installs itself as the application state's fallback panel.
    TranscriptionPasteFallbackPanelCoordinator(AppState& appState, Options options, QObject* parent = nullptr);
    ~TranscriptionPasteFallbackPanelCoordinator() override;

    void showFallback(const TranscriptionPasteFallback& fallback);
    void dismissFallback(const QUuid& id);
    void dismissPanel(bool panelIsClosing);

    // Where a panel of this size goes: under the mini recorder, else above it, else as near as fits;
    // centred on the screen without a recorder.
    QRectF panelFrame(QSizeF size) const;
    static QRectF panelFrame(QSizeF size, const std::optional<QRectF>& anchor, const QRectF& visibleFrame);

    FloatingPanel* panel() const { return m_panel; }
    // The panel's content (its text and buttons), none without a panel.
    QObject* panelContent() const;
    // The size the content asks for with its text, else the default.
    QSizeF contentSize() const;
    std::optional<QUuid> currentFallbackID() const { return m_currentFallbackID; }

private slots:
    void onPanelCopyRequested();
    void onPanelDismissRequested();

private:
    void createPanel(const TranscriptionPasteFallback& fallback);
    void updateContent(const TranscriptionPasteFallback& fallback);

    AppState& m_appState;
    Options m_options;
    QPointer<FloatingPanel> m_panel;
    std::optional<QUuid> m_currentFallbackID;
    QString m_currentText;
};

} // namespace orvix
