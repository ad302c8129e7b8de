import QtQuick
import QtWebChannel
import QtWebEngine

// The editor's web view, made and dropped by MarkdownEditorsWebView's loader as its bridge asks: the page comes only
// from the editor's scheme, it may go nowhere else, and its messages reach the bridge over a web channel.
WebEngineView {
    id: view

    required property var bridge
    property string accessibleName

    Accessible.name: accessibleName
    backgroundColor: "transparent"
    zoomFactor: bridge.zoomFactor
    settings.showScrollBars: bridge.showScrollBars
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    settings.pluginsEnabled: false
    settings.errorPageEnabled: false
    settings.localStorageEnabled: false
    // A floating window never takes the focus: the page gets it only from a click.
    settings.focusOnNavigationEnabled: false
    webChannel: channel

    WebChannel {
        id: channel
    }

    function makeScript(name, source) {
        const script = WebEngine.script()
        script.name = name
        script.sourceCode = source
        script.injectionPoint = WebEngineScript.DocumentCreation
        script.worldId = WebEngineScript.MainWorld
        script.runsOnSubFrames = false
        return script
    }

    function reportScrollGeometry() {
        const host = parent ? parent.parent : null
        const trackHeight = host && host.overlayTrackHeight !== undefined ? host.overlayTrackHeight : height
        bridge.scrollGeometryChanged(height, contentsSize.height, scrollPosition.y, trackHeight)
    }

    // What the view was last told to show: the bridge's other changes (zoom, scroll bars) load nothing again.
    property string shownPage: ""

    function showPage() {
        const page = bridge.pageHtml !== "" ? "html:" + bridge.pageHtml : bridge.pageUrl.toString()
        if (page === "" || page === shownPage)
            return
        shownPage = page
        if (bridge.pageHtml !== "")
            loadHtml(bridge.pageHtml)
        else
            url = bridge.pageUrl
    }

    Component.onCompleted: {
        channel.registerObject(bridge.channelObjectName, bridge.channelObject)
        userScripts.insert(makeScript("orvixPendingConfig", bridge.configurationScript))
        userScripts.insert(makeScript("orvixBridge", bridge.bridgeScript))
        showPage()
    }

    onUrlChanged: bridge.currentUrl = url
    onContentsSizeChanged: reportScrollGeometry()
    onScrollPositionChanged: {
        reportScrollGeometry()
        bridge.liveScrollStep()
    }

    // The view shows the editor's page only. The engine calls every page-made navigation a link click, so none is
    // taken for one: the page opens a clicked link as a new window, which comes with the user's gesture.
    onNavigationRequested: request => {
        if (bridge.acceptNavigation(request.url, request.isMainFrame, false))
            request.accept()
        else
            request.reject()
    }
    // No new windows: one the user asked for by a click on a link to the web or to mail goes to the desktop.
    onNewWindowRequested: request => bridge.acceptNavigation(request.requestedUrl, false, request.userInitiated)
    onLoadingChanged: info => {
        if (info.status === WebEngineView.LoadSucceededStatus)
            bridge.navigationFinished(info.url)
        else if (info.status === WebEngineView.LoadFailedStatus)
            bridge.navigationFailed(info.errorString, true)
    }
    onJavaScriptConsoleMessage: (level, message, lineNumber, sourceID) => {
        const names = ["log", "warn", "error"]
        bridge.consoleMessage(names[level] || "log", message + " (" + sourceID + ":" + lineNumber + ")")
    }

    Connections {
        target: view.bridge
        function onViewChanged() {
            if (view.bridge.webViewLoaded)
                view.showPage()
        }
        function onRunScriptRequested(script, ticket) {
            view.runJavaScript(script, result => view.bridge.scriptFinished(ticket, result))
        }
    }
}
