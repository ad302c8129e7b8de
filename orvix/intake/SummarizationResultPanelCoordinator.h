#pragma once

#include "modes/SummarizerSettings.h"
#include "panels/FloatingPanel.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvix {

class AppState;
class Settings;
class SummarizationResult;

// The floating panels of link summaries, one per result, keyed by the result's id. A new panel goes into
// the left, centre or right column of the preferred screen, as the window-position setting says; every open
// panel moves when the setting changes. A panel going away, however it goes, clears the application's
// current result when that result is the panel's. Installs itself as the application state's summary panels.
// Main thread only.
class SummarizationResultPanelCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr QSizeF defaultPanelSize{520, 660};
    static constexpr QSizeF minimumPanelSize{520, 460};
    static constexpr double columnMargin = 40;

    struct Options {
        // Makes the panel with the result's content.
        std::function<FloatingPanel*(
            SummarizationResult*, const FloatingPanelConfiguration&, const QRectF&, FloatingPanelPresentedBinding)>
            makePanel;
        // The visible frame of the screen new panels go on; none without a screen.
        std::function<std::optional<QRectF>()> presentationScreenFrame;
        // The visible frame of the screen a panel is on, else of the preferred screen.
        std::function<std::optional<QRectF>(const FloatingPanel&)> screenFrameOf;
    };

    SummarizationResultPanelCoordinator(
        AppState& appState, Settings& settings, Options options, QObject* parent = nullptr);
    ~SummarizationResultPanelCoordinator() override;

    // The top-left corner (Qt's coordinates) of a panel of `size` in the column `position` names, centred
    // vertically in `visibleFrame`.
    static QPointF panelOrigin(SummarizerWindowPosition position, const QRectF& visibleFrame, QSizeF size);

    // Shows the result's panel, or brings its open panel forward without moving it. With `activateApp`
    // the panel takes the keyboard focus; without, it comes to the front and leaves the focus where it is. On the
    // compositor's overlay layer it lies above every window: made key it holds the keyboard at once, else from the
    // first click on it, until Escape, a press on another window of ours or its closing gives the keys back.
    void present(SummarizationResult* result, bool activateApp);
    // The result object is the coordinator's from then on, and goes when its panel goes.
    // Removes one result's panel; `panelAlreadyClosed` when the panel itself is closing. A dismissal of an id
    // already being dismissed, or without a panel, does nothing.
    void dismissResult(const QUuid& id, bool panelAlreadyClosed);

    QList<QUuid> panelIds() const { return m_panels.keys(); }
    FloatingPanel* panel(const QUuid& id) const { return m_panels.value(id); }

signals:
    void panelsChanged();

private:
    void replacePanels(SummarizerWindowPosition position);

    AppState& m_appState;
    Settings& m_settings;
    Options m_options;
    QHash<QUuid, QPointer<FloatingPanel>> m_panels;
    // The results whose panels are open; a result goes with its panel (the runs hold them weakly).
    QHash<QUuid, QPointer<SummarizationResult>> m_results;
    QSet<QUuid> m_dismissing;
};

} // namespace orvix
