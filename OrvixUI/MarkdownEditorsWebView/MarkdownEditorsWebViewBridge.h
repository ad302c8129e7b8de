/*
 * Declares the QML-facing editor object and the small object the page talks to over the web
 * channel. QML writes the host's values as properties; changed values are collected and applied as
 * one configuration to the controller, which drives the view through the privately inherited
 * surface. That surface writes the view properties, which QML reads back to build and steer the
 * real web view. The view reports through the invokable functions, and accepted edits and outside
 * links leave as signals. The properties in each group share one notify signal, so a single change
 * makes QML read the group again.
 */
#pragma once

#include "MarkdownEditorsWebView/MarkdownEditorsWebViewController.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

// Declared ahead because the two classes need each other: the channel object refers to the bridge,
// and the bridge holds the channel object by value.
class MarkdownEditorsWebViewBridge;

// The host's object on the page's web channel: what the page posts arrives here.
class MarkdownEditorsChannelObject : public QObject {
    Q_OBJECT
public:
    // Gets no QObject parent, since the bridge owns it as a member.
    explicit MarkdownEditorsChannelObject(MarkdownEditorsWebViewBridge& bridge);
    // Must stay invokable: the web channel reaches methods through Qt's meta-object. It adds
    // nothing of its own and passes the message to receivePost().
    Q_INVOKABLE void post(const QString& name, const QVariant& body);

private:
    // Cannot dangle, because the channel object is a member of the bridge it refers to.
    MarkdownEditorsWebViewBridge& m_bridge;
};

// The editor's configuration as QML binds it, and the web view as the controller drives it: MarkdownEditorsWebView.qml
// binds a host's values here and shows the view this asks for. The controller is made with the first load, so an
// editor that never loads never starts the web engine.
class MarkdownEditorsWebViewBridge : public QObject, public QQmlParserStatus, private MarkdownEditorsWebSurface {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The host's values.
    Q_PROPERTY(bool loaded READ loaded WRITE setLoaded NOTIFY inputsChanged)
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY inputsChanged)
    Q_PROPERTY(double revision READ revision WRITE setRevision NOTIFY inputsChanged)
    // Empty: none.
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY inputsChanged)
    Q_PROPERTY(QString transcriptKind READ transcriptKind WRITE setTranscriptKind NOTIFY inputsChanged)
    Q_PROPERTY(bool darkScheme READ darkScheme WRITE setDarkScheme NOTIFY inputsChanged)
    Q_PROPERTY(QString preferredEditor READ preferredEditor WRITE setPreferredEditor NOTIFY inputsChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY inputsChanged)
    Q_PROPERTY(double pageZoom READ pageZoom WRITE setPageZoom NOTIFY inputsChanged)
    Q_PROPERTY(double topContentInset READ topContentInset WRITE setTopContentInset NOTIFY inputsChanged)
    // Negative: the content inset.
    Q_PROPERTY(
        double nativeScrollerTopInset READ nativeScrollerTopInset WRITE setNativeScrollerTopInset NOTIFY inputsChanged)
    Q_PROPERTY(QString contentPadding READ contentPadding WRITE setContentPadding NOTIFY inputsChanged)
    // "compactNotes", or empty for the page's own headings.
    Q_PROPERTY(QString headingTypography READ headingTypography WRITE setHeadingTypography NOTIFY inputsChanged)
    Q_PROPERTY(QString toolbarMode READ toolbarMode WRITE setToolbarMode NOTIFY inputsChanged)
    Q_PROPERTY(QString scrollerVisibility READ scrollerVisibility WRITE setScrollerVisibility NOTIFY inputsChanged)
    // The web view, as the controller wants it.
    Q_PROPERTY(bool webViewLoaded READ webViewLoaded NOTIFY viewChanged)
    Q_PROPERTY(QString configurationScript READ configurationScript NOTIFY viewChanged)
    Q_PROPERTY(QString bridgeScript READ bridgeScriptSource NOTIFY viewChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY viewChanged)
    Q_PROPERTY(QString pageHtml READ pageHtml NOTIFY viewChanged)
    Q_PROPERTY(double zoomFactor READ zoomFactor NOTIFY viewChanged)
    Q_PROPERTY(bool showScrollBars READ showScrollBars NOTIFY viewChanged)
    Q_PROPERTY(QObject* channelObject READ channelObject CONSTANT)
    Q_PROPERTY(QString channelObjectName READ channelObjectName CONSTANT)
    // What the view's main frame shows (bound by the view).
    Q_PROPERTY(QUrl currentUrl READ currentUrl WRITE setCurrentUrl NOTIFY currentUrlChanged)
    // The overlay scroll indicator.
    Q_PROPERTY(bool overlayShown READ overlayShown NOTIFY overlayChanged)
    Q_PROPERTY(double thumbTop READ thumbTop NOTIFY overlayChanged)
    Q_PROPERTY(double thumbHeight READ thumbHeight NOTIFY overlayChanged)
    Q_PROPERTY(double overlayTopInset READ overlayTopInset NOTIFY overlayChanged)
    Q_PROPERTY(QColor thumbColor READ thumbColor NOTIFY overlayChanged)
    // Under design-time previews (XCODE_RUNNING_FOR_PREVIEWS=1, as the design tools set it) no web view is made:
    // MarkdownEditorsWebView.qml shows its plain fallback instead.
    Q_PROPERTY(bool runningForPreviews READ runningForPreviews CONSTANT)
public:
    explicit MarkdownEditorsWebViewBridge(QObject* parent = nullptr);
    ~MarkdownEditorsWebViewBridge() override;

    bool loaded() const { return m_loaded; }
    // Does not go through setInput(): a changed wish to load is applied at once, not with the next
    // queued update.
    void setLoaded(bool loaded);
    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString& value) { setInput(m_markdown, value); }
    double revision() const { return m_revision; }
    // A double because that is QML's number type for large values; configuration() turns it into a
    // 64-bit integer. Whole numbers are exact up to 2^53.
    void setRevision(double value) { setInput(m_revision, value); }
    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString& value) { setInput(m_sessionId, value); }
    QString transcriptKind() const { return m_transcriptKind; }
    // Kept as plain text and translated only in configuration(), so reading the property gives
    // back what the host wrote, even if it names no known kind.
    void setTranscriptKind(const QString& value) { setInput(m_transcriptKind, value); }
    bool darkScheme() const { return m_darkScheme; }
    void setDarkScheme(bool value) { setInput(m_darkScheme, value); }
    QString preferredEditor() const { return m_preferredEditor; }
    void setPreferredEditor(const QString& value) { setInput(m_preferredEditor, value); }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool value) { setInput(m_readOnly, value); }
    double pageZoom() const { return m_pageZoom; }
    // Stored unchecked; a factor of 0 or below is replaced by 1 when the configuration is made.
    void setPageZoom(double value) { setInput(m_pageZoom, value); }
    double topContentInset() const { return m_topContentInset; }
    void setTopContentInset(double value) { setInput(m_topContentInset, value); }
    double nativeScrollerTopInset() const { return m_nativeScrollerTopInset; }
    void setNativeScrollerTopInset(double value) { setInput(m_nativeScrollerTopInset, value); }
    QString contentPadding() const { return m_contentPadding; }
    void setContentPadding(const QString& value) { setInput(m_contentPadding, value); }
    QString headingTypography() const { return m_headingTypography; }
    void setHeadingTypography(const QString& value) { setInput(m_headingTypography, value); }
    QString toolbarMode() const { return m_toolbarMode; }
    void setToolbarMode(const QString& value) { setInput(m_toolbarMode, value); }
    QString scrollerVisibility() const { return m_scrollerVisibility; }
    void setScrollerVisibility(const QString& value) { setInput(m_scrollerVisibility, value); }

    // These have no public setters: the values change only through the surface functions the
    // controller calls.
    bool webViewLoaded() const { return m_webViewLoaded; }
    QString configurationScript() const { return m_configurationScript; }
    QString bridgeScriptSource() const { return m_bridgeScript; }
    QUrl pageUrl() const { return m_pageUrl; }
    QString pageHtml() const { return m_pageHtml; }
    double zoomFactor() const { return m_zoomFactor; }
    bool showScrollBars() const { return m_showScrollBars; }
    // Points to a member, so it is valid exactly as long as the bridge, and no receiver may delete
    // it.
    QObject* channelObject() { return &m_channelObject; }
    QString channelObjectName() const
    {
        return QString::fromLatin1(MarkdownEditorsWebViewController::channelObjectName);
    }
    QUrl currentUrl() const { return m_currentUrl; }
    // Written by the view. Keep it bound: the controller gets this address along with every post
    // of the page.
    void setCurrentUrl(const QUrl& url);

    static bool runningForPreviews();
    bool overlayShown() const;
    double thumbTop() const;
    double thumbHeight() const;
    double overlayTopInset() const;
    QColor thumbColor() const;

    // The configuration these values make (its callback emits markdownEdited).
    MarkdownEditorsWebConfiguration configuration();
    // Null until the first load has been applied. The bridge keeps ownership.
    MarkdownEditorsWebViewController* controller() const { return m_controller.get(); }

    // What the view reports.
    Q_INVOKABLE void navigationFinished(const QUrl& url);
    Q_INVOKABLE void navigationFailed(const QString& description, bool provisional);
    Q_INVOKABLE void consoleMessage(const QString& level, const QString& message);
    // The view must pass back the ticket it got with runScriptRequested; with another number the
    // waiting callback is not found.
    Q_INVOKABLE void scriptFinished(int ticket, const QVariant& result);
    Q_INVOKABLE void scrollGeometryChanged(
        double visibleHeight, double documentHeight, double scrollTop, double trackHeight);
    Q_INVOKABLE void liveScrollStep();
    Q_INVOKABLE void layoutChanged();
    // Whether the view may go to `url`. The editor's own page only; a link the user followed to the web or to mail
    // is handed to the host (linkActivated) instead.
    Q_INVOKABLE bool acceptNavigation(const QUrl& url, bool isMainFrame, bool userFollowedLink);

    // Required by the parser status interface. Nothing happens here because the property values
    // have not been set yet.
    void classBegin() override { }
    void componentComplete() override;

    // Public only because the channel object, a separate class, calls it.
    void receivePost(const QString& name, const QVariant& body);

signals:
    void inputsChanged();
    // Covers every property the controller sets on the view, so one emit can announce several
    // changes.
    void viewChanged();
    void currentUrlChanged();
    void overlayChanged();
    // Asks the view to run a script and to answer through scriptFinished(), even when nobody waits
    // for the result.
    void runScriptRequested(const QString& script, int ticket);
    // An accepted edit, for the host's record.
    void markdownEdited(const QString& kind, const QString& markdown, double revision, const QString& sessionId);
    // A link to open outside (http, https, mailto).
    void linkActivated(const QUrl& url);

private:
    // The common path of the host's values except `loaded`. Writing the value a field already has
    // does nothing: "regular" as the first content padding causes neither a signal nor an update.
    template <class T>
    void setInput(T& field, const T& value)
    {
        if (field == value)
            return;
        // Stored before the signal, so handlers read the new value. Should a handler change
        // further values, they join the same queued update.
        field = value;
        emit inputsChanged();
        scheduleApply();
    }
    // Queues apply() at most once at a time, and not at all before completion.
    void scheduleApply();
    // The one place that creates the controller, and the way configurations reach it afterwards.
    void apply();

    // Private, so they are called through the surface reference that apply() gives the controller
    // and not by users of the bridge.
    void createView(const QString& configurationScript, const QString& bridgeScript) override;
    void destroyView() override;
    void load(const QUrl& url) override;
    void loadHtml(const QString& html) override;
    // `done` may be empty. Otherwise it is called once with the result, or never if the view is
    // destroyed first.
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    void setZoomFactor(double factor) override;
    void setShowScrollBars(bool shown) override;

    // False while QML is still setting the initial values, so they are applied together in
    // componentComplete().
    bool m_completed = false;
    // True from queueing an update until apply() starts.
    bool m_applyScheduled = false;
    // What the host wishes; m_webViewLoaded says what the controller has asked of the view. The
    // two differ, for example, under previews, where the wish is kept but no view is made.
    bool m_loaded = false;
    QString m_markdown;
    double m_revision = 0;
    // Empty becomes "no session" in the configuration, not a session with an empty name.
    QString m_sessionId;
    QString m_transcriptKind;
    bool m_darkScheme = false;
    QString m_preferredEditor = QStringLiteral("milkdown");
    bool m_readOnly = false;
    double m_pageZoom = 1;
    double m_topContentInset = 0;
    // Any negative value means "use the content inset", so 0 remains usable as a real inset.
    double m_nativeScrollerTopInset = -1;
    QString m_contentPadding = QStringLiteral("regular");
    QString m_headingTypography;
    QString m_toolbarMode = QStringLiteral("full");
    QString m_scrollerVisibility = QStringLiteral("automatic");

    bool m_webViewLoaded = false;
    // Both scripts are set by createView() and stay after destroyView(), until the next view
    // replaces them.
    QString m_configurationScript;
    QString m_bridgeScript;
    QUrl m_pageUrl;
    // While not empty, it also lets the main frame open a data: address, which acceptNavigation()
    // otherwise refuses.
    QString m_pageHtml;
    double m_zoomFactor = 1;
    bool m_showScrollBars = true;
    QUrl m_currentUrl;
    // Only counts up, across all views of this bridge.
    int m_nextTicket = 0;
    // Callbacks by ticket, for scripts that have one. An entry leaves when its answer arrives or
    // when the view is destroyed.
    QHash<int, std::function<void(const QVariant&)>> m_pendingScripts;
    MarkdownEditorsChannelObject m_channelObject;
    // Made on the first load and kept until the bridge's destructor, which resets it explicitly.
    // It refers back to this object as its surface and so must not outlive it.
    std::unique_ptr<MarkdownEditorsWebViewController> m_controller;
};

} // namespace orvix
