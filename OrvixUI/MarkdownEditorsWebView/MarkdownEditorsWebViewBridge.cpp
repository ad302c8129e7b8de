/*
 * Stands between the QML view and the controller and passes traffic both ways. Host values are
 * stored as they come, gathered by apply() into one configuration and given to the controller,
 * which is created on the first wish to load. The controller answers through the surface functions
 * (createView, load, runScript and so on), which only store what the view should show and signal
 * it. Reports from the view go back to the controller, and are dropped while there is none. No
 * configuration is applied before componentComplete().
 */
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"

#include "MarkdownEditorsWebView/MarkdownEditorsEngine.h"

#include <QMetaObject>

namespace orvix {

MarkdownEditorsChannelObject::MarkdownEditorsChannelObject(MarkdownEditorsWebViewBridge& bridge) : m_bridge(bridge) { }

void MarkdownEditorsChannelObject::post(const QString& name, const QVariant& body)
{
    m_bridge.receivePost(name, body);
}

MarkdownEditorsWebViewBridge::MarkdownEditorsWebViewBridge(QObject* parent)
    : QObject(parent)
    , m_channelObject(*this) { }

MarkdownEditorsWebViewBridge::~MarkdownEditorsWebViewBridge()
{
    // The controller drops its view through this object, which must still be whole then.
    m_controller.reset();
}

// Before completion the wish is only stored, and componentComplete() picks it up. An update that
// was already queued may still run after the direct apply(); it then passes on the current values
// once more.
void MarkdownEditorsWebViewBridge::setLoaded(bool loaded)
{
    if (loaded == m_loaded)
        return;
    m_loaded = loaded;
    emit inputsChanged();
    if (!m_completed)
        return;
    // Loading goes at once (the view comes with it); unloading too, so the view and its page go with the wish.
    apply();
}

MarkdownEditorsWebConfiguration MarkdownEditorsWebViewBridge::configuration()
{
    // Stays empty for an empty text, meaning an editor without a kind.
    std::optional<MarkdownEditorsTranscriptKind> kind;
    if (!m_transcriptKind.isEmpty())
        kind = MarkdownEditorsTranscriptKind::fromRawValue(m_transcriptKind);
    // Texts that name no known value fall back to the same defaults the fields start with. A zoom
    // of 0 or below becomes 1, and a scroller inset of -1 becomes "not given", which transcript()
    // replaces by the content inset. The revision loses any fraction: 7.9 becomes 7. The callback
    // holds a plain pointer to this object, so a configuration made here must not have its
    // callback called after the bridge is gone.
    return MarkdownEditorsWebConfiguration::transcript({
        .markdown = m_markdown,
        .colorScheme = m_darkScheme ? ColorScheme::Dark : ColorScheme::Light,
        .preferredEditor = MarkdownEditorsPreferredEditor::fromRawValue(m_preferredEditor)
                               .value_or(MarkdownEditorsPreferredEditor::milkdown),
        .isReadOnly = m_readOnly,
        .pageZoom = m_pageZoom > 0 ? m_pageZoom : 1,
        .topContentInset = m_topContentInset,
        .nativeScrollerTopInset
        = m_nativeScrollerTopInset >= 0 ? std::optional<double>(m_nativeScrollerTopInset) : std::nullopt,
        .contentPadding = MarkdownEditorsContentPadding::fromRawValue(m_contentPadding)
                              .value_or(MarkdownEditorsContentPadding::regular),
        .headingTypography = m_headingTypography == QLatin1String("compactNotes")
            ? std::optional(MarkdownEditorsHeadingTypography::compactNotes())
            : std::nullopt,
        .macOSToolbarMode
        = MarkdownEditorsToolbarMode::fromRawValue(m_toolbarMode).value_or(MarkdownEditorsToolbarMode::full),
        .nativeScrollerVisibility = MarkdownEditorsNativeScrollerVisibility::fromRawValue(m_scrollerVisibility)
                                        .value_or(MarkdownEditorsNativeScrollerVisibility::automatic),
        .transcriptKind = kind,
        .sessionId = m_sessionId.isEmpty() ? std::nullopt : std::optional(m_sessionId),
        .revision = qint64(m_revision),
        .onMarkdownChange
        = [this](MarkdownEditorsTranscriptKind changed, const QString& text, qint64 revision,
              const QString& session) { emit markdownEdited(changed.rawValue(), text, double(revision), session); },
    });
}

void MarkdownEditorsWebViewBridge::componentComplete()
{
    // Set before apply(): from here on, changed values schedule updates of their own.
    m_completed = true;
    apply();
}

void MarkdownEditorsWebViewBridge::scheduleApply()
{
    // A host changes several values together (a new session and its notes): they reach the page as one update.
    if (!m_completed || m_applyScheduled)
        return;
    // With markdown, revision and session set in one handler, the first queues the call and the
    // other two return above. The fields are read only when the call runs, so it sees all three
    // new values.
    m_applyScheduled = true;
    QMetaObject::invokeMethod(this, &MarkdownEditorsWebViewBridge::apply, Qt::QueuedConnection);
}

bool MarkdownEditorsWebViewBridge::runningForPreviews()
{
    // Only the exact value "1" counts; an unset variable or another text means a normal run.
    return qgetenv("XCODE_RUNNING_FOR_PREVIEWS") == "1";
}

void MarkdownEditorsWebViewBridge::apply()
{
    // Cleared first, so a value changed while this runs can queue another update.
    m_applyScheduled = false;
    if (!m_controller) {
        // Leaving here keeps the engine module unloaded; a later setLoaded(true) comes through
        // again.
        if (!m_loaded || runningForPreviews())
            return;
        // Must come before the controller, whose environment needs the result and whose view needs
        // a prepared engine.
        const MarkdownEditorsEnginePreparation& engine = prepareMarkdownEditorsEngine();
        // The surface is a private base, so the conversion is possible in this member function but
        // not inside make_unique.
        MarkdownEditorsWebSurface& surface = *this;
        m_controller = std::make_unique<MarkdownEditorsWebViewController>(surface, configuration(), true,
            MarkdownEditorsWebViewController::Environment{
                .assetRoot = sharedMarkdownEditorsAssetRoot(),
                .schemeServed = engine.handlerInstalled,
                .webChannelScript = engine.webChannelScript,
                .now = {},
            });
        connect(m_controller.get(), &MarkdownEditorsWebViewController::overlayChanged, this,
            &MarkdownEditorsWebViewBridge::overlayChanged);
        // The controller was constructed with the current configuration, so no update follows.
        return;
    }
    // Unloading keeps the controller: it is told to drop the view, still receives new
    // configurations and can load again later.
    m_controller->setWebViewLoaded(m_loaded);
    m_controller->updateConfiguration(configuration());
}

void MarkdownEditorsWebViewBridge::setCurrentUrl(const QUrl& url)
{
    if (url == m_currentUrl)
        return;
    m_currentUrl = url;
    emit currentUrlChanged();
}

bool MarkdownEditorsWebViewBridge::overlayShown() const
{
    // The indicator needs both the controller's consent and a thumb to draw.
    return m_controller && m_controller->overlayIndicatorShown() && m_controller->overlayThumb();
}

double MarkdownEditorsWebViewBridge::thumbTop() const
{
    return m_controller && m_controller->overlayThumb() ? m_controller->overlayThumb()->top : 0;
}

double MarkdownEditorsWebViewBridge::thumbHeight() const
{
    return m_controller && m_controller->overlayThumb() ? m_controller->overlayThumb()->height : 0;
}

double MarkdownEditorsWebViewBridge::overlayTopInset() const
{
    // Once a controller exists, the inset it works with counts, which trails a changed property
    // until the queued update has run. Before that the rule of configuration() is repeated: -1
    // with a content inset of 12 gives 12.
    return m_controller ? m_controller->configuration().nativeScrollerTopInset
                        : (m_nativeScrollerTopInset >= 0 ? m_nativeScrollerTopInset : m_topContentInset);
}

QColor MarkdownEditorsWebViewBridge::thumbColor() const
{
    // Follows the scheme the controller has been given, so the thumb changes together with the
    // configuration.
    const bool dark = m_controller ? m_controller->configuration().colorScheme == ColorScheme::Dark : m_darkScheme;
    return dark ? QColor::fromRgbF(1, 1, 1, 0.52f) : QColor::fromRgbF(0, 0, 0, 0.28f);
}

void MarkdownEditorsWebViewBridge::navigationFinished(const QUrl& url)
{
    if (m_controller)
        m_controller->navigationFinished(url);
}

void MarkdownEditorsWebViewBridge::navigationFailed(const QString& description, bool provisional)
{
    if (m_controller)
        m_controller->navigationFailed(description, provisional);
}

void MarkdownEditorsWebViewBridge::consoleMessage(const QString& level, const QString& message)
{
    if (m_controller)
        m_controller->receiveConsoleMessage(level, message);
}

void MarkdownEditorsWebViewBridge::scriptFinished(int ticket, const QVariant& result)
{
    // Taken out before it is called, so it runs at most once and may itself start another script,
    // which changes this table. An unknown ticket yields an empty function and is ignored.
    const std::function<void(const QVariant&)> done = m_pendingScripts.take(ticket);
    if (done)
        done(result);
}

void MarkdownEditorsWebViewBridge::scrollGeometryChanged(
    double visibleHeight, double documentHeight, double scrollTop, double trackHeight)
{
    if (m_controller)
        m_controller->scrollGeometryChanged(visibleHeight, documentHeight, scrollTop, trackHeight);
}

void MarkdownEditorsWebViewBridge::liveScrollStep()
{
    if (m_controller)
        m_controller->liveScrollStep();
}

void MarkdownEditorsWebViewBridge::layoutChanged()
{
    if (m_controller)
        m_controller->layoutChanged();
}

bool MarkdownEditorsWebViewBridge::acceptNavigation(const QUrl& url, bool isMainFrame, bool userFollowedLink)
{
    // The page's own address passes only in the main frame; the same address in a subframe is
    // refused.
    if (isMainFrame && isMarkdownEditorsPageUrl(url))
        return true;
    // The page that stands in for a missing editor comes as text, without an address of its own.
    if (isMainFrame && !m_pageHtml.isEmpty() && url.scheme() == QLatin1String("data"))
        return true;
    // The link is handed to the host and still refused here, so the editor stays on its page.
    if (userFollowedLink && isMarkdownEditorsExternalLink(url))
        emit linkActivated(url);
    return false;
}

void MarkdownEditorsWebViewBridge::receivePost(const QString& name, const QVariant& body)
{
    // The address comes from what the view last reported as shown, not from the message, so the
    // controller can judge where a post came from.
    if (m_controller)
        m_controller->receiveScriptMessage(name, body, m_currentUrl);
}

void MarkdownEditorsWebViewBridge::createView(const QString& configurationScript, const QString& bridgeScript)
{
    m_configurationScript = configurationScript;
    m_bridgeScript = bridgeScript;
    // The address and text of an earlier view are cleared, so the new one starts empty until
    // load() or loadHtml() is called. A single signal follows once all fields are set, so bindings
    // never see half of the change.
    m_pageUrl = QUrl();
    m_pageHtml.clear();
    m_webViewLoaded = true;
    emit viewChanged();
}

void MarkdownEditorsWebViewBridge::destroyView()
{
    m_webViewLoaded = false;
    m_pageUrl = QUrl();
    m_pageHtml.clear();
    // Callbacks still waiting are dropped without being called. A late answer from the old view
    // finds no entry.
    m_pendingScripts.clear();
    emit viewChanged();
}

void MarkdownEditorsWebViewBridge::load(const QUrl& url)
{
    m_pageUrl = url;
    emit viewChanged();
}

void MarkdownEditorsWebViewBridge::loadHtml(const QString& html)
{
    m_pageHtml = html;
    emit viewChanged();
}

void MarkdownEditorsWebViewBridge::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    // Tickets start at 1 and are not reset with the view, so an old view's answer cannot match a
    // new view's script.
    const int ticket = ++m_nextTicket;
    // Stored before the signal goes out, because a directly connected receiver may answer within
    // the emit. Without a callback nothing is stored, and the answer is ignored.
    if (done)
        m_pendingScripts.insert(ticket, std::move(done));
    emit runScriptRequested(script, ticket);
}

void MarkdownEditorsWebViewBridge::setZoomFactor(double factor)
{
    // The stored factor starts at 1, so asking for 1 first signals nothing.
    if (factor == m_zoomFactor)
        return;
    m_zoomFactor = factor;
    emit viewChanged();
}

void MarkdownEditorsWebViewBridge::setShowScrollBars(bool shown)
{
    if (shown == m_showScrollBars)
        return;
    m_showScrollBars = shown;
    emit viewChanged();
}

} // namespace orvix
