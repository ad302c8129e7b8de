/*
 * Keeps one embedded Markdown editor page in step with its host. Creating the view injects the
 * configuration and the message bridge, then loads the page; once that load finishes, later
 * configurations are pushed into it by script. Edits travel the other way as bridge messages, pass
 * checks on origin, kind, revision and session, and reach the host's callback from the event loop.
 * m_configuration is shared by both directions: the host replaces it, and accepted edits advance
 * its revision. Scroll geometry takes a separate path into a thumb that scrolling shows and a
 * timer hides.
 */
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewController.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QMetaType>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

// The editor's host logs under its own category, beside the application's loggers: its failures are the page's,
// not the application's, and stay out of the crash reports.
Q_LOGGING_CATEGORY(editorHostLog, "MarkdownEditorsDebug")

bool editorScrollerShown(MarkdownEditorsNativeScrollerVisibility visibility)
{
    return visibility == MarkdownEditorsNativeScrollerVisibility::automatic
        || visibility == MarkdownEditorsNativeScrollerVisibility::visible;
}

// Tests the stored type and converts nothing, so the string "5" or a boolean does not count as a
// number even though QVariant could convert it.
bool editorMessageNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<MarkdownEditorsScrollThumb> markdownEditorsScrollThumb(
    double visibleHeight, double documentHeight, double scrollTop, double trackHeight)
{
    // Written as negated comparisons so that a NaN height also ends here. The extra 1 ignores
    // sub-pixel overflow: a document of 500.5 in a view of 500 gets no thumb.
    if (!(visibleHeight > 0) || !(documentHeight > visibleHeight + 1) || !(trackHeight > 0))
        return std::nullopt;
    // A view of 500 on a document of 2000 with a track of 400 gives a height of 100. A document of
    // 50000 would give 4, so the minimum of 36 applies. With the first sizes and a scrollTop of
    // 375, progress is 0.25 and travel 300, which makes y 225 and top 75.
    const double height = std::max(visibleHeight / documentHeight * trackHeight, 36.0);
    const double scrollable = std::max(documentHeight - visibleHeight, 1.0);
    // Clamped because elastic scrolling can report positions before the start or past the end; the
    // thumb then rests at that end of the track.
    const double progress = std::clamp(scrollTop / scrollable, 0.0, 1.0);
    const double travel = std::max(trackHeight - height, 0.0);
    // Measured from the track's bottom as well as from its top: progress 0 puts the thumb at the top.
    const double y = travel - progress * travel;
    return MarkdownEditorsScrollThumb{height, y, trackHeight - y - height};
}

bool isMarkdownEditorsPageUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String(markdownEditorsSchemeName) && url.host() == QLatin1String("local");
}

bool isMarkdownEditorsExternalLink(const QUrl& url)
{
    // QUrl keeps schemes in lower case, so plain comparison is enough. Anything outside these
    // three, such as file or javascript, is refused.
    const QString scheme = url.scheme();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

// The surface is held by reference and is still used in the destructor, so it must outlive this
// object.
MarkdownEditorsWebViewController::MarkdownEditorsWebViewController(MarkdownEditorsWebSurface& surface,
    MarkdownEditorsWebConfiguration configuration, bool isWebViewLoaded, Environment environment, QObject* parent)
    : QObject(parent)
    , m_surface(surface)
    , m_configuration(std::move(configuration))
    , m_environment(std::move(environment))
    , m_isWebViewLoaded(isWebViewLoaded)
{
    // Must precede the install below: loading the page calls this clock, and calling an empty
    // std::function throws.
    if (!m_environment.now)
        m_environment.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(overlayHideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &MarkdownEditorsWebViewController::hideOverlay);
    if (m_isWebViewLoaded)
        installWebViewIfNeeded();
}

MarkdownEditorsWebViewController::~MarkdownEditorsWebViewController()
{
    qCInfo(editorHostLog, "Markdown editors web view controller deinit");
    // The surface may outlive this controller: it stops sending, and whatever it sends later finds no one.
    if (m_hasWebView)
        m_surface.destroyView();
}

void MarkdownEditorsWebViewController::setWebViewLoaded(bool loaded)
{
    // Compared with the last request, so a host that repeats the same wish on each rebuild does
    // not reload the page and lose its state.
    if (loaded == m_isWebViewLoaded)
        return;
    m_isWebViewLoaded = loaded;
    if (!loaded) {
        unloadWebView();
        return;
    }
    qCInfo(editorHostLog, "Reloading markdown editors web view");
    installWebViewIfNeeded();
}

void MarkdownEditorsWebViewController::updateConfiguration(MarkdownEditorsWebConfiguration configuration)
{
    // Equal configurations differ at most in their callbacks: the newest callback is kept (a host that reuses this
    // view for another record must get that record's edits), and nothing reaches the page.
    if (configuration == m_configuration) {
        m_configuration.onMarkdownChange = std::move(configuration.onMarkdownChange);
        return;
    }
    // Worked out before the move below overwrites the old values. The flag covers the top inset as
    // well as the colour scheme, since neither change alters the thumb and so recomputeThumb would
    // not announce it.
    const bool schemeChanged = configuration.colorScheme != m_configuration.colorScheme
        || configuration.nativeScrollerTopInset != m_configuration.nativeScrollerTopInset;
    m_configuration = std::move(configuration);
    if (schemeChanged)
        emit overlayChanged();
    // Zoom and scroll bars belong to the view, so they are applied even while the page is still
    // loading.
    if (m_hasWebView) {
        m_surface.setZoomFactor(m_configuration.pageZoom);
        applyNativeScrollerSettings();
    }
    // Before the load finishes nothing is pushed; navigationFinished sends whatever configuration
    // is current by then, so a change made during loading is not lost.
    if (m_hasLoadedPage)
        pushConfiguration();
}

void MarkdownEditorsWebViewController::installWebViewIfNeeded()
{
    if (m_hasWebView)
        return;
    // Set before the calls below, because applyNativeScrollerSettings and loadEditorPage return at
    // once without it.
    m_hasWebView = true;
    m_surface.createView(
        QStringLiteral("window.__orvixPendingConfig = ") + m_configuration.jsonString() + QLatin1Char(';'),
        bridgeScript(m_environment.webChannelScript));
    m_surface.setZoomFactor(m_configuration.pageZoom);
    applyNativeScrollerSettings();
    loadEditorPage();
}

void MarkdownEditorsWebViewController::unloadWebView()
{
    if (!m_hasWebView)
        return;
    qCInfo(editorHostLog, "Unloading markdown editors web view");
    // Clearing this also disarms the delayed child count check that navigationFinished may have
    // left pending, and stops pushes until another page has loaded.
    m_hasLoadedPage = false;
    m_observing = false;
    m_hideTimer.stop();
    m_surface.destroyView();
    m_hasWebView = false;
    // Last, so that a listener reacting to overlayChanged already finds hasWebView false. The last
    // thumb is kept; only its shown state is cleared.
    hideOverlay();
}

void MarkdownEditorsWebViewController::loadEditorPage()
{
    if (!m_hasWebView)
        return;
    // Without assets the view stays in place and shows a built-in notice, so hasWebView remains
    // true.
    if (!m_environment.assetRoot) {
        qCCritical(editorHostLog, "Markdown editor HTML not found in package bundle");
        m_surface.loadHtml(missingEditorHtml());
        return;
    }
    qCInfo(editorHostLog, "Loading markdown editors from %s",
        qUtf8Printable(QDir(m_environment.assetRoot->basePath).filePath(QStringLiteral("index.html"))));
    // The time in the query gives loads at different milliseconds different addresses, for example
    // ts=5000 and then ts=9000. isMarkdownEditorsPageUrl looks only at scheme and host, so
    // messages from either address are accepted.
    const QUrl url(QStringLiteral("orvix-notes://local/index.html?ts=%1").arg(m_environment.now()));
    if (!url.isValid()) {
        qCCritical(editorHostLog, "Failed to create markdown editor URL request");
        return;
    }
    m_surface.load(url);
}

void MarkdownEditorsWebViewController::navigationFinished(const QUrl& url)
{
    if (!m_hasWebView)
        return;
    qCInfo(editorHostLog, "Markdown editor finished loading: %s",
        url.isEmpty() ? "unknown" : qUtf8Printable(url.toString()));
    // From here on updateConfiguration pushes directly. The push below brings the page up to date
    // with changes made since the document-start script was built.
    m_hasLoadedPage = true;
    applyNativeScrollerSettings();
    pushConfiguration();
    // Only for the log: whether the page came up and mounted its editor.
    m_surface.runScript(QStringLiteral("document.readyState"), [](const QVariant& state) {
        qCInfo(editorHostLog, "Markdown editor readyState: %s",
            state.typeId() == QMetaType::QString ? qUtf8Printable(state.toString()) : "unknown");
    });
    // The delay gives the page time to mount. Using this object as context cancels the call if the
    // controller is destroyed, and the flag covers an unload in the meantime.
    QTimer::singleShot(500, this, [this] {
        if (!m_hasLoadedPage)
            return;
        m_surface.runScript(
            QStringLiteral("document.getElementById('app')?.childElementCount ?? -1"), [](const QVariant& count) {
                qCInfo(editorHostLog, "Markdown editor root child count: %lld",
                    editorMessageNumber(count) ? count.toLongLong() : -1LL);
            });
    });
}

// Changes no state: the view stays, and m_hasLoadedPage keeps its value.
void MarkdownEditorsWebViewController::navigationFailed(const QString& description, bool provisional)
{
    qCCritical(editorHostLog,
        provisional ? "Markdown editor provisional navigation failed: %s" : "Markdown editor navigation failed: %s",
        qUtf8Printable(description));
}

void MarkdownEditorsWebViewController::pushConfiguration()
{
    if (!m_hasWebView)
        return;
    // Sets the same global as the document-start script, then calls the page's update function
    // only if it exists. A page that defines the function later can still read the newest
    // configuration from the global.
    m_surface.runScript(QStringLiteral("window.__orvixPendingConfig = ") + m_configuration.jsonString()
            + QStringLiteral("; if (window.__orvixUpdateContent) { "
                             "window.__orvixUpdateContent(window.__orvixPendingConfig); }"),
        {});
}

void MarkdownEditorsWebViewController::receiveScriptMessage(
    const QString& name, const QVariant& body, const QUrl& mainFrameUrl)
{
    if (!m_hasWebView)
        return;
    // Only the editor's own page speaks for the editor; whatever else the view might show is not heard.
    if (!isMarkdownEditorsPageUrl(mainFrameUrl)) {
        qCWarning(editorHostLog, "Markdown editor message dropped from %s://%s", qUtf8Printable(mainFrameUrl.scheme()),
            qUtf8Printable(mainFrameUrl.host()));
        return;
    }
    // The two names handled here must match the handlers that bridgeScript defines; other names
    // are ignored.
    if (name == QLatin1String("console")) {
        const QVariantMap map = body.toMap();
        const QVariant level = map.value(QStringLiteral("level"));
        const QVariant message = map.value(QStringLiteral("message"));
        if (body.typeId() != QMetaType::QVariantMap || level.typeId() != QMetaType::QString
            || message.typeId() != QMetaType::QString)
            return;
        receiveConsoleMessage(level.toString(), message.toString());
    } else if (name == QLatin1String("markdownUpdate")) {
        if (body.typeId() != QMetaType::QVariantMap)
            return;
        receiveMarkdownUpdate(body.toMap());
    }
}

void MarkdownEditorsWebViewController::receiveConsoleMessage(const QString& level, const QString& message)
{
    // The page's own level appears only in the text: even a plain console.log is written as
    // critical.
    qCCritical(editorHostLog, "Web view console (%s): %s", qUtf8Printable(level), qUtf8Printable(message));
}

// Checks text, kind, revision and session in turn, and drops the whole update at the first
// failure. m_configuration is not touched until all have passed, so a rejected message leaves no
// trace.
void MarkdownEditorsWebViewController::receiveMarkdownUpdate(const QVariantMap& body)
{
    // An empty string is accepted, since clearing the document is an edit too.
    const QVariant markdownValue = body.value(QStringLiteral("markdown"));
    if (markdownValue.typeId() != QMetaType::QString)
        return;
    std::optional<MarkdownEditorsTranscriptKind> kind;
    const QVariant kindValue = body.value(QStringLiteral("kind"));
    if (kindValue.typeId() == QMetaType::QString)
        kind = MarkdownEditorsTranscriptKind::fromRawValue(kindValue.toString());
    // A message without a recognised kind is taken to be of the configured kind.
    if (!kind)
        kind = m_configuration.transcriptKind;
    // With no configured kind, the message's own kind is accepted; with one, the two must agree.
    if (!kind || (m_configuration.transcriptKind && *m_configuration.transcriptKind != *kind))
        return;
    const QVariant revisionValue = body.value(QStringLiteral("revision"));
    // NaN and infinity have no integer value, so they must be refused before the cast below.
    if (!editorMessageNumber(revisionValue) || !std::isfinite(revisionValue.toDouble()))
        return;
    // A double is cut towards zero, so 7.9 counts as revision 7.
    const qint64 revision
        = revisionValue.typeId() == QMetaType::Double ? qint64(revisionValue.toDouble()) : revisionValue.toLongLong();
    // Strictly newer only: at revision 7, a repeated 7 or a late 6 is dropped and 8 is taken.
    if (revision <= m_configuration.revision)
        return;
    const QVariant sessionValue = body.value(QStringLiteral("sessionId"));
    const QString sessionId = sessionValue.typeId() == QMetaType::QString
        ? sessionValue.toString()
        : m_configuration.sessionId.value_or(QString());
    // A message without a session borrowed the configured one above and so passes. With none
    // configured, any session passes and, if not empty, is adopted below; after adopting "a", an
    // edit from "b" is dropped until the host configures otherwise.
    if (m_configuration.sessionId && *m_configuration.sessionId != sessionId)
        return;
    // The page is ahead now; the stored text stays the host's until the host passes the page's text back.
    m_configuration.revision = revision;
    if (!sessionId.isEmpty())
        m_configuration.sessionId = sessionId;
    // Copied into the queued call, because body is only a reference and may be gone when that call
    // runs. Queued calls run in order, so revision 8 is delivered before 9, and they are discarded
    // if the controller is destroyed first.
    const QString markdown = markdownValue.toString();
    // Later, never inside the page's call; the callback is the one stored when it runs.
    QMetaObject::invokeMethod(
        this,
        [this, kind = *kind, markdown, revision, sessionId] {
            if (m_configuration.onMarkdownChange)
                m_configuration.onMarkdownChange(kind, markdown, revision, sessionId);
        },
        Qt::QueuedConnection);
}

void MarkdownEditorsWebViewController::applyNativeScrollerSettings()
{
    if (!m_hasWebView)
        return;
    const MarkdownEditorsNativeScrollerVisibility visibility = m_configuration.nativeScrollerVisibility;
    // Native bars and the overlay exclude each other; a visibility that is neither of the two
    // shown kinds nor panelAutoHidingOverlay gets neither.
    m_surface.setShowScrollBars(editorScrollerShown(visibility));
    m_observing = visibility == MarkdownEditorsNativeScrollerVisibility::panelAutoHidingOverlay;
    if (!m_observing)
        m_hideTimer.stop();
    else
        recomputeThumb();
    // Every application of the settings hides the indicator; only scrolling shows it.
    hideOverlay();
}

void MarkdownEditorsWebViewController::layoutChanged()
{
    applyNativeScrollerSettings();
}

void MarkdownEditorsWebViewController::scrollGeometryChanged(
    double visibleHeight, double documentHeight, double scrollTop, double trackHeight)
{
    // Stored even when the overlay is off, so switching to it later can compute a thumb at once
    // from the latest geometry.
    m_visibleHeight = visibleHeight;
    m_documentHeight = documentHeight;
    m_scrollTop = scrollTop;
    m_trackHeight = trackHeight;
    if (m_observing)
        recomputeThumb();
}

void MarkdownEditorsWebViewController::recomputeThumb()
{
    const std::optional<MarkdownEditorsScrollThumb> thumb
        = markdownEditorsScrollThumb(m_visibleHeight, m_documentHeight, m_scrollTop, m_trackHeight);
    const bool changed = thumb != m_thumb;
    m_thumb = thumb;
    // The document stopped overflowing while the indicator was up. hideOverlay emits the signal
    // itself, so returning here avoids a second one. m_thumb is already updated, so listeners read
    // the new value.
    if (!thumb && m_overlayShown) {
        hideOverlay();
        return;
    }
    if (changed)
        emit overlayChanged();
}

void MarkdownEditorsWebViewController::liveScrollStep()
{
    if (!m_observing || !m_hasWebView)
        return;
    // Refreshed first, so a page that does not overflow never shows the indicator.
    recomputeThumb();
    if (!m_thumb)
        return;
    if (!m_overlayShown) {
        m_overlayShown = true;
        emit overlayChanged();
    }
    // Starting a running timer restarts it: steps at 0 and 1500 ms hide the indicator at 3500 ms.
    m_hideTimer.start();
}

void MarkdownEditorsWebViewController::hideOverlay()
{
    // Makes repeated calls harmless, such as a timeout arriving after a settings change has
    // already hidden the indicator, and limits the signal to real changes.
    if (!m_overlayShown)
        return;
    m_overlayShown = false;
    emit overlayChanged();
}

// The channel's client goes first because connect() needs QWebChannel. window.webkit is defined as
// a fixed property holding frozen objects, so page code cannot replace the handlers. The object
// name is spliced between the two literals, giving channel.objects.orvixEditorHost, and must match
// the name the host object is registered under. When the channel opens, host is set before the
// queue is replayed, so the items are sent in their original order instead of being queued again.
// Without a transport, messages simply stay queued.
QString MarkdownEditorsWebViewController::bridgeScript(const QString& webChannelScript)
{
    // The page posts to window.webkit.messageHandlers.<name>.postMessage(body); here those go over the web channel
    // to the host's object, queued until the channel is up. Console output and uncaught errors go to "console".
    return webChannelScript + QStringLiteral(R"JS(
;(function () {
    var queue = [];
    var host = null;
    function send(name, body) {
        try {
            if (host) host.post(name, body); else queue.push([name, body]);
        } catch (e) {}
    }
    function handler(name) {
        return Object.freeze({ postMessage: function (body) { send(name, body); } });
    }
    var handlers = Object.freeze({ markdownUpdate: handler("markdownUpdate"), console: handler("console") });
    Object.defineProperty(window, "webkit", { value: Object.freeze({ messageHandlers: handlers }) });
    function post(level, args) {
        try {
            send("console", { level: level, message: Array.prototype.map.call(args, String).join(" ") });
        } catch (e) {}
    }
    ["log", "warn", "error"].forEach(function (level) {
        var original = console[level];
        console[level] = function () { post(level, arguments); return original.apply(console, arguments); };
    });
    window.addEventListener("error", function (event) {
        post("error", [event.message || "Unknown error", event.filename || "", event.lineno || 0]);
    });
    window.addEventListener("unhandledrejection", function (event) {
        post("error", [event.reason !== undefined ? String(event.reason) : "Unhandled rejection"]);
    });
    function connect() {
        if (typeof QWebChannel === "undefined" || typeof qt === "undefined" || !qt.webChannelTransport) return;
        new QWebChannel(qt.webChannelTransport, function (channel) {
            host = channel.objects.)JS")
        + QLatin1String(channelObjectName) + QStringLiteral(R"JS(;
            var pending = queue;
            queue = [];
            pending.forEach(function (item) { send(item[0], item[1]); });
        });
    }
    connect();
    post("log", ["Web view console bridge installed"]);
})();
)JS");
}

// Needs no outside styles, scripts or images, as it is shown exactly when the assets are absent.
QString MarkdownEditorsWebViewController::missingEditorHtml()
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                          "<body style=\"font-family: sans-serif; padding: 24px;\">"
                          "<h2>Markdown Editors Missing</h2>"
                          "<p>Expected to find MarkdownEditorsDist/index.html among the program's resources.</p>"
                          "</body></html>");
}

} // namespace orvix
