#pragma once

#include "MarkdownEditorsWebView/MarkdownEditorsAssetStore.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebConfiguration.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

namespace orvix {

// What the controller drives: one web view, made and dropped on request. The QML web view implements it; tests use
// a fake, so the controller runs without Chromium.
class MarkdownEditorsWebSurface {
public:
    virtual ~MarkdownEditorsWebSurface() = default;
    // Makes the web view with two scripts run at document start in the page's main world and main frame: the
    // configuration global, then the bridge that posts the page's messages.
    virtual void createView(const QString& configurationScript, const QString& bridgeScript) = 0;
    // Drops the view, its scripts and whatever it was showing.
    virtual void destroyView() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void loadHtml(const QString& html) = 0;
    // Runs a script in the page's main world; `done` (when given) gets its result.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    virtual void setZoomFactor(double factor) = 0;
    virtual void setShowScrollBars(bool shown) = 0;
};

// The thumb of the overlay scroll indicator in a track of the given height: its height, and its distance from the
// track's bottom (`y`) and from its top (`top`). None when the document does not overflow or there is no track.
struct MarkdownEditorsScrollThumb {
    double height = 0;
    double y = 0;
    double top = 0;
    bool operator==(const MarkdownEditorsScrollThumb&) const = default;
};
std::optional<MarkdownEditorsScrollThumb> markdownEditorsScrollThumb(
    double visibleHeight, double documentHeight, double scrollTop, double trackHeight);

// Whether a URL is the editor page's own (orvix-notes://local/…): only there do script messages count, and only
// there may the view navigate.
bool isMarkdownEditorsPageUrl(const QUrl& url);
// The links a click may hand to the desktop.
bool isMarkdownEditorsExternalLink(const QUrl& url);

// The host of one embedded Markdown editor: it makes and drops the web view when asked, hands the page its
// configuration, takes edits back by revision, kind and session, and keeps the overlay scroll indicator.
class MarkdownEditorsWebViewController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        std::optional<MarkdownEditorsAssetRoot> assetRoot;
        // Whether the scheme's handler serves the assets (none without an asset store).
        bool schemeServed = false;
        // The web channel's client script, which the bridge script starts with.
        QString webChannelScript;
        // Milliseconds since 1970, for the page's address.
        std::function<qint64()> now;
    };
    // The page's name for this host's object on the web channel.
    static constexpr char channelObjectName[] = "orvixEditorHost";

    MarkdownEditorsWebViewController(MarkdownEditorsWebSurface& surface, MarkdownEditorsWebConfiguration configuration,
        bool isWebViewLoaded, Environment environment, QObject* parent = nullptr);
    ~MarkdownEditorsWebViewController() override;

    const MarkdownEditorsWebConfiguration& configuration() const { return m_configuration; }
    bool hasWebView() const { return m_hasWebView; }
    bool hasLoadedPage() const { return m_hasLoadedPage; }
    bool isWebViewLoaded() const { return m_isWebViewLoaded; }

    // The host's wishes, as often as it rebuilds: equal configurations change nothing.
    void setWebViewLoaded(bool loaded);
    void updateConfiguration(MarkdownEditorsWebConfiguration configuration);

    // What the web view reports.
    void navigationFinished(const QUrl& url);
    void navigationFailed(const QString& description, bool provisional);
    // A message the page posted, with the address its main frame shows at that moment.
    void receiveScriptMessage(const QString& name, const QVariant& body, const QUrl& mainFrameUrl);
    void receiveConsoleMessage(const QString& level, const QString& message);

    // The overlay indicator: geometry from the view, each scroll change a live-scroll step.
    void scrollGeometryChanged(double visibleHeight, double documentHeight, double scrollTop, double trackHeight);
    void liveScrollStep();
    // A layout pass: the scroller's settings again.
    void layoutChanged();
    bool overlayIndicatorShown() const { return m_overlayShown; }
    std::optional<MarkdownEditorsScrollThumb> overlayThumb() const { return m_thumb; }
    // Whether the overlay follows the scroll position (panelAutoHidingOverlay).
    bool observesScrolling() const { return m_observing; }

    // Milliseconds the indicator stays after the last scroll.
    static constexpr int overlayHideDelayMs = 2000;
    // The bridge script (the web channel's client and the page's message handlers).
    static QString bridgeScript(const QString& webChannelScript);
    static QString missingEditorHtml();

signals:
    void overlayChanged();

private:
    void installWebViewIfNeeded();
    void unloadWebView();
    void loadEditorPage();
    void pushConfiguration();
    void applyNativeScrollerSettings();
    void hideOverlay();
    void recomputeThumb();
    void receiveMarkdownUpdate(const QVariantMap& body);

    MarkdownEditorsWebSurface& m_surface;
    MarkdownEditorsWebConfiguration m_configuration;
    Environment m_environment;
    bool m_isWebViewLoaded = false;
    bool m_hasWebView = false;
    bool m_hasLoadedPage = false;
    bool m_observing = false;
    bool m_overlayShown = false;
    std::optional<MarkdownEditorsScrollThumb> m_thumb;
    double m_visibleHeight = 0;
    double m_documentHeight = 0;
    double m_scrollTop = 0;
    double m_trackHeight = 0;
    QTimer m_hideTimer;
};

} // namespace orvix
